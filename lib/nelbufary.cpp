#include "nelbufary.h"

#include <utility>

#include "nelarystore.h"

namespace {

// Kept buffers change owner without being copied.
void SwapBuffer(CNelBuffer& a, CNelBuffer& b)
{
    std::swap(a.pData, b.pData);
    std::swap(a.nLength, b.nLength);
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
    if (&ary != this) nelarystore::CopyFrom(*this, ary, SwapBuffer);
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
    if (nIndex >= nCount) SetSize(nIndex + 1, true);
    SwapBuffer(pItems[nIndex], bufCopy);
}

void CNelBufAry::SetAt(int nIndex, const char* p, unsigned int n)
{
    SetAt(nIndex, CNelBuffer(p, n));
}

void CNelBufAry::InsertAt(int nIndex, const CNelBuffer& buf)
{
    if (nIndex < 0) return;
    if (nIndex >= nCount) {
        SetAt(nIndex, buf);
        return;
    }
    CNelBuffer bufCopy(buf);
    SwapBuffer(nelarystore::OpenGap(*this, nIndex, SwapBuffer), bufCopy);
}

void CNelBufAry::InsertAt(int nIndex, const char* p, unsigned int n)
{
    InsertAt(nIndex, CNelBuffer(p, n));
}

int CNelBufAry::Add(const CNelBuffer& buf)
{
    int nIndex = nCount;
    SetAt(nIndex, buf);
    return nIndex;
}

int CNelBufAry::Add(const char* p, unsigned int n) { return Add(CNelBuffer(p, n)); }

void CNelBufAry::RemoveAt(int nIndex)
{
    if (nIndex < 0 || nIndex >= nCount) return;
    nelarystore::CloseGap(*this, nIndex).Free();
}

void CNelBufAry::RemoveAll() { nelarystore::Release(*this); }

void CNelBufAry::SetSize(int nSize, bool bKeep)
{
    nelarystore::SetSize(*this, nSize, bKeep, SwapBuffer);
}

void CNelBufAry::Assign(CNelBufAry*& pAry) { nelarystore::TakeOver(*this, pAry); }

// ---- tokenizers ---------------------------------------------------------------

int CNelBufAry::SetToken(const char* pData, unsigned int nLength, const char* pSep,
                         int nSepLength)
{
    // Copy first: the source may be one of our own elements.
    CNelBuffer bufSrc(pData ? pData : "", pData ? nLength : 0);
    RemoveAll();
    if (!pData) return 0;
    int p = 0;
    // An empty separator never advances: the whole block is one piece.
    for (int a; nSepLength > 0 && (a = bufSrc.Find(pSep, nSepLength, p)) >= 0;
         p = a + nSepLength)
        Add(bufSrc.Mid(p, a - p));
    Add(bufSrc.Mid(p));
    return nCount;
}

int CNelBufAry::SetToken(const char* pData, unsigned int nLength, const char* pStart,
                         int nStartLength, const char* pEnd, int nEndLength)
{
    CNelBuffer bufSrc(pData ? pData : "", pData ? nLength : 0);
    RemoveAll();
    if (!pData || !pStart || !pEnd || nStartLength < 0 || nEndLength < 0) return 0;
    if (nStartLength == 0 && nEndLength == 0) return 0;
    int p = 0;
    for (;;) {
        int a = bufSrc.Find(pStart, nStartLength, p);
        if (a < 0) break;
        int b = bufSrc.Find(pEnd, nEndLength, a + nStartLength);
        if (b < 0) break;
        Add(bufSrc.Mid(a + nStartLength, b - a - nStartLength));
        p = b + nEndLength;
    }
    return nCount;
}
