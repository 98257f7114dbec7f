/*
 * Looks up and stores string values by key or index. Adding and setting both start with Find: a
 * negative index leads to Append, while a key already present is refused by Add and overwritten by
 * SetAt. The formatting variants build the value first and hand it to the plain ones. The readers
 * that take a key turn it into an index and share the index versions, where Data gives null if
 * there is no entry.
 */
#include "nelstrmap.h"

#include <cstdarg>

namespace {

// The formatted value is cut to 4,095 characters, as every Format is.
CNelString FormatValue(const char* pszFormat, va_list args)
{
    CNelString str;
    // A null format gives an empty value, so the entry is still stored.
    if (pszFormat != nullptr)
        str.FormatV(pszFormat, args);
    return str;
}

}  // namespace

int CNelStrMap::Add(const char* pszKey, const char* pszValue)
{
    if (Find(pszKey) >= 0)
        return -1;
    return Append(pszKey, CNelString(pszValue));
}

int CNelStrMap::AddFormat(const char* pszKey, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    CNelString strValue = FormatValue(pszFormat, args);
    va_end(args);
    return Add(pszKey, strValue.pszText);
}

int CNelStrMap::SetAt(const char* pszKey, const char* pszValue)
{
    int nIndex = Find(pszKey);
    if (nIndex < 0)
        return Append(pszKey, CNelString(pszValue));
    // Overwriting in place keeps the entry's position in the order.
    pItems[nIndex].data = pszValue;
    return nIndex;
}

int CNelStrMap::SetAtFormat(const char* pszKey, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    CNelString strValue = FormatValue(pszFormat, args);
    va_end(args);
    return SetAt(pszKey, strValue.pszText);
}

CNelString CNelStrMap::Value(const char* pszKey)
{
    return Value(Find(pszKey));
}

CNelString CNelStrMap::Value(int nIndex)
{
    CNelTagDat<CNelString>* pItem = Data(nIndex);
    return pItem ? pItem->data : CNelString();
}

int CNelStrMap::Values(const char* pszKey, const char* pszSeparator, CNelStrAry& ary)
{
    return Values(Find(pszKey), pszSeparator, ary);
}

int CNelStrMap::Values(int nIndex, const char* pszSeparator, CNelStrAry& ary)
{
    // Emptied before the lookup, so a missing entry leaves no old tokens behind.
    ary.RemoveAll();
    CNelTagDat<CNelString>* pItem = Data(nIndex);
    if (pItem != nullptr && pszSeparator != nullptr)
        ary.SetToken(pItem->data.pszText, pszSeparator);
    return ary.nCount;
}
