// Ordered string-to-string map: entries keep insertion order, first key wins.
#ifndef NELSTRMAP_H
#define NELSTRMAP_H

#include "nelform.h"
#include "nelstrary.h"
#include "nelstring.h"

// Adds text handling to the tagged map it derives from: values can be given as plain or formatted
// text, and read back whole or cut into tokens at a separator.
class CNelStrMap : public CNelTagMap<CNelString> {
public:
    // Null keys and values are stored as empty strings.
    int Add(const char* pszKey, const char* pszValue);
    int AddFormat(const char* pszKey, const char* pszFormat, ...)
        __attribute__((format(printf, 3, 4)));
    int SetAt(const char* pszKey, const char* pszValue);
    int SetAtFormat(const char* pszKey, const char* pszFormat, ...)
        __attribute__((format(printf, 3, 4)));

    CNelString Value(const char* pszKey);
    // Without this overload a CNelString key would convert through operator int() and be taken as
    // an index: the key "12" would read entry 12.
    CNelString Value(const CNelString& strKey) { return Value(strKey.pszText); }
    CNelString Value(int nIndex);
    int Values(const char* pszKey, const char* pszSeparator, CNelStrAry& ary);
    int Values(const CNelString& strKey, const char* pszSeparator, CNelStrAry& ary)
    {
        return Values(strKey.pszText, pszSeparator, ary);
    }
    int Values(int nIndex, const char* pszSeparator, CNelStrAry& ary);
};

#endif
