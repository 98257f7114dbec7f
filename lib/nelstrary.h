// CNelStrAry: a growable array of CNelString with separator and marker tokenizers.
#ifndef NELSTRARY_H
#define NELSTRARY_H

#include "nelstring.h"

class CNelStrAry {
public:
    CNelString* pItems;  // nCapacity slots, or null when nothing is held
    int nCount;          // slots in use
    int nCapacity;       // slots allocated
    int nGrowStep;       // spare slots added by each reallocation

    CNelStrAry(int nSize = 0, int nGrowBy = 10);
    CNelStrAry(const CNelStrAry& ary);
    virtual ~CNelStrAry();
    CNelStrAry& operator=(const CNelStrAry& ary);

    CNelString* GetAt(int nIndex) const;  // null outside the elements
    void SetAt(int nIndex, const char* psz);
    void InsertAt(int nIndex, const char* psz);
    int Add(const char* psz);
    void RemoveAt(int nIndex);
    void RemoveAll();
    void SetSize(int nSize, bool bKeep);
    void Assign(CNelStrAry*& pAry);  // takes over a heap array and deletes it

    void Sort(int bDescending);
    static int _compare_str0(const void* p1, const void* p2);
    static int _compare_str1(const void* p1, const void* p2);

    // Tokenizers: replace the content, return nCount
    int SetToken(const char* pszText, const char* pszSep);
    int SetToken(const char* pszText, const char* pszStart, const char* pszEnd);
    int SetTokenOneOf(const char* pszText, const char* pszSet);
    int SetTokenToCode(const char* pszText, const char* pszMarker,
                       unsigned int nLow, unsigned int nHigh);
    int SetTokenToNotCode(const char* pszText, const char* pszMarker,
                          unsigned int nLow, unsigned int nHigh);
};

#endif
