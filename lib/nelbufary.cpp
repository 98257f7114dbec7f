#include "nelbufary.h"

#include <cstring>
#include <functional>

#include "nelarystore.h"

namespace {

// Whether p lies in one of the array's own blocks, which RemoveAll releases.
bool PointsIntoItems(const CNelBufAry& ary, const char* p)
{
    std::less_equal<const char*> le;
    for (int i = 0; i < ary.nCount; i++) {
        const CNelBuffer& buf = ary.pItems[i];
        if (buf.pData && le(buf.pData, p) && le(p, buf.pData + buf.nLength))
            return true;
    }
    return false;
}

// The source as the tokenizer reads it once RemoveAll has run: a large body
// is cut where it lies; only bytes inside our own elements are first copied
// into bufKeep.
const char* KeptSource(const CNelBufAry& ary, const char* p, unsigned int n, CNelBuffer& bufKeep)
{
    if (!p || !PointsIntoItems(ary, p)) return p;
    if (n == 0) return "";  // an empty copy has no block, but the source is not null
    bufKeep = CNelBuffer(p, n);
    return bufKeep.pData;
}

// Index of the first occurrence of the pattern at or after nStart; -1 if none.
int FindIn(const char* p, int n, const char* pPat, int nPat, int nStart)
{
    if (nStart >= n || nPat > n - nStart) return -1;
    const char* pHit = CNelBuffer::Search(p + nStart, n - nStart, pPat, nPat);
    return pHit ? static_cast<int>(pHit - p) : -1;
}

}  // namespace

CNelBufAry::CNelBufAry(int nSize, int nGrowBy)
    : pItems(nullptr), nCount(0), nCapacity(0), nGrowStep(nGrowBy)
{
    SetSize(nSize, false);
}

CNelBufAry::CNelBufAry(const CNelBufAry& ary)
    : pItems(nullptr), nCount(0), nCapacity(0), nGrowStep(ary.nGrowStep)
{
    *this = ary;
}

CNelBufAry::~CNelBufAry() { RemoveAll(); }

CNelBufAry& CNelBufAry::operator=(const CNelBufAry& ary)
{
    if (&ary != this) nelarystore::CopyFrom(*this, ary);
    return *this;
}

CNelBuffer* CNelBufAry::GetAt(int nIndex) const
{
    return nIndex >= 0 && nIndex < nCount ? &pItems[nIndex] : nullptr;
}

// The argument is copied before the array changes: it may be one of our own buffers.
void CNelBufAry::SetAt(int nIndex, const CNelBuffer& buf)
{
    if (nIndex < 0) return;
    CNelBuffer bufCopy(buf);
    nelarystore::PutAt(*this, nIndex, bufCopy);
}

void CNelBufAry::SetAt(int nIndex, const char* p, unsigned int n)
{
    if (nIndex < 0) return;
    CNelBuffer bufCopy(p, n);
    nelarystore::PutAt(*this, nIndex, bufCopy);
}

void CNelBufAry::InsertAt(int nIndex, const CNelBuffer& buf)
{
    if (nIndex < 0) return;
    CNelBuffer bufCopy(buf);
    nelarystore::InsertAt(*this, nIndex, bufCopy);
}

void CNelBufAry::InsertAt(int nIndex, const char* p, unsigned int n)
{
    if (nIndex < 0) return;
    CNelBuffer bufCopy(p, n);
    nelarystore::InsertAt(*this, nIndex, bufCopy);
}

int CNelBufAry::Add(const CNelBuffer& buf)
{
    int nIndex = nCount;
    SetAt(nIndex, buf);
    return nIndex;
}

int CNelBufAry::Add(const char* p, unsigned int n)
{
    int nIndex = nCount;
    SetAt(nIndex, p, n);
    return nIndex;
}

void CNelBufAry::RemoveAt(int nIndex)
{
    if (nIndex < 0 || nIndex >= nCount) return;
    nelarystore::CloseGap(*this, nIndex).Free();
}

void CNelBufAry::RemoveAll() { nelarystore::Release(*this); }

void CNelBufAry::SetSize(int nSize, bool bKeep)
{
    nelarystore::SetSize(*this, nSize, bKeep);
}

void CNelBufAry::Assign(CNelBufAry*& pAry) { nelarystore::TakeOver(*this, pAry); }

// ---- tokenizers ---------------------------------------------------------------

int CNelBufAry::SetToken(const char* pData, unsigned int nLength, const char* pSep,
                         int nSepLength)
{
    CNelBuffer bufKeep;
    pData = KeptSource(*this, pData, nLength, bufKeep);
    RemoveAll();
    if (!pData) return 0;
    int n = static_cast<int>(nLength);
    int p = 0;
    // An empty separator never advances: the whole block is one piece.
    for (int a; nSepLength > 0 && (a = FindIn(pData, n, pSep, nSepLength, p)) >= 0;
         p = a + nSepLength)
        Add(pData + p, a - p);
    Add(pData + p, n - p);
    return nCount;
}

int CNelBufAry::SetToken(const char* pData, unsigned int nLength, const char* pStart,
                         int nStartLength, const char* pEnd, int nEndLength)
{
    CNelBuffer bufKeep;
    pData = KeptSource(*this, pData, nLength, bufKeep);
    RemoveAll();
    if (!pData || !pStart || !pEnd || nStartLength < 0 || nEndLength < 0) return 0;
    if (nStartLength == 0 && nEndLength == 0) return 0;
    int n = static_cast<int>(nLength);
    int p = 0;
    for (;;) {
        int a = FindIn(pData, n, pStart, nStartLength, p);
        if (a < 0) break;
        int b = FindIn(pData, n, pEnd, nEndLength, a + nStartLength);
        if (b < 0) break;
        Add(pData + a + nStartLength, b - a - nStartLength);
        p = b + nEndLength;
    }
    return nCount;
}
