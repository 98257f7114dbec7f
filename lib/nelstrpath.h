// CNelStrPath: a path string that splits into directories, file name, base and extension.
#ifndef NELSTRPATH_H
#define NELSTRPATH_H

#include "nelstrary.h"
#include "nelstring.h"

class CNelStrPath : public CNelString {
public:
    CNelStrAry aryDirectory;  // directory components, first to last ('' first if absolute)
    CNelString strFileName;   // after the last separator
    CNelString strBaseName;   // file name without the extension
    CNelString strExtension;  // from the file name's last '.', or empty

    CNelStrPath();
    CNelStrPath(const char* psz);
    CNelStrPath(const CNelStrPath& path);
    virtual ~CNelStrPath();

    CNelStrPath& operator=(const char* psz);  // the path text only; parts keep their values
    CNelStrPath& operator=(const CNelStrPath& path);

    CNelStrPath& Split(const char* psz = nullptr);  // null: split the current text again
    CNelString Directory(const char* pszSep) const;
    CNelString FullPath(const char* pszSep) const;
};

#endif
