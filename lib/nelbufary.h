// CNelBufAry: a growable array of CNelBuffer with byte tokenizers.
#ifndef NELBUFARY_H
#define NELBUFARY_H

#include "nelbuffer.h"

class CNelBufAry {
public:
    CNelBuffer* pItems;  // nCapacity slots, or null when nothing is held
    int nCount;          // slots in use
    int nCapacity;       // slots allocated
    int nGrowStep;       // spare slots added by each reallocation

    CNelBufAry(int nSize = 0, int nGrowBy = 10);
    CNelBufAry(const CNelBufAry& ary);
    virtual ~CNelBufAry();
    CNelBufAry& operator=(const CNelBufAry& ary);

    CNelBuffer* GetAt(int nIndex) const;  // null outside the elements
    void SetAt(int nIndex, const CNelBuffer& buf);
    void SetAt(int nIndex, const char* p, unsigned int n);
    void InsertAt(int nIndex, const CNelBuffer& buf);
    void InsertAt(int nIndex, const char* p, unsigned int n);
    int Add(const CNelBuffer& buf);
    int Add(const char* p, unsigned int n);
    void RemoveAt(int nIndex);
    void RemoveAll();
    void SetSize(int nSize, bool bKeep);
    void Assign(CNelBufAry*& pAry);  // takes over a heap array and deletes it

    // Tokenizers: replace the content, return nCount
    int SetToken(const char* pData, unsigned int nLength, const char* pSep, int nSepLength);
    int SetToken(const char* pData, unsigned int nLength, const char* pStart, int nStartLength,
                 const char* pEnd, int nEndLength);
};

#endif
