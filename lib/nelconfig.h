// A string map that reads itself from and writes itself to a settings file:
// one "key=value" line per entry, optionally percent-encoded.
#ifndef NELCONFIG_H
#define NELCONFIG_H

#include "nelstrmap.h"

class CNelConfig : public CNelStrMap {
public:
    bool bPerHex;  // keys and values are percent-encoded in the file

    CNelConfig() : bPerHex(false) {}

    // Entries read (>= 0); -1 the file cannot be opened; -2 lock not taken.
    int ReadFile(const char* pszPath, bool bLock = false, const char* pszLockFile = nullptr);
    // Characters written; -1 open or write failed; -2 lock not taken.
    int WriteFile(const char* pszPath, bool bLock = false, const char* pszLockFile = nullptr);

    // Applies the line rules to one line read from a file; adds the entry
    // unless the line is a comment, blank, has no "=" or repeats a key.
    void ParseLine(CNelString& strLine);
};

#endif
