#include "nelstrary.h"

#include <cstdlib>
#include <cstring>
#include <utility>

CNelStrAry::CNelStrAry(int nSize, int nGrowBy)
    : pItems(nullptr), nCount(0), nCapacity(0), nGrowStep(nGrowBy)
{
    SetSize(nSize, false);
}

CNelStrAry::CNelStrAry(const CNelStrAry& ary)
    : pItems(nullptr), nCount(0), nCapacity(0), nGrowStep(ary.nGrowStep)
{
    *this = ary;
}

CNelStrAry::~CNelStrAry() { RemoveAll(); }

CNelStrAry& CNelStrAry::operator=(const CNelStrAry& ary)
{
    if (&ary == this) return *this;
    nGrowStep = ary.nGrowStep;
    SetSize(ary.nCount, false);
    for (int i = 0; i < ary.nCount; i++) pItems[i] = ary.pItems[i];
    return *this;
}

CNelString* CNelStrAry::GetAt(int nIndex) const
{
    return nIndex >= 0 && nIndex < nCount ? &pItems[nIndex] : nullptr;
}

// The argument is copied before the array changes: it may be one of our own texts.
void CNelStrAry::SetAt(int nIndex, const char* psz)
{
    if (nIndex < 0) return;
    CNelString str(psz);
    if (nIndex >= nCount) SetSize(nIndex + 1, true);
    std::swap(pItems[nIndex].pszText, str.pszText);
}

void CNelStrAry::InsertAt(int nIndex, const char* psz)
{
    if (nIndex < 0) return;
    if (nIndex >= nCount) {
        SetAt(nIndex, psz);
        return;
    }
    CNelString str(psz);
    SetSize(nCount + 1, true);
    for (int i = nCount - 1; i > nIndex; i--) pItems[i] = pItems[i - 1];
    std::swap(pItems[nIndex].pszText, str.pszText);
}

int CNelStrAry::Add(const char* psz)
{
    int nIndex = nCount;
    SetAt(nIndex, psz);
    return nIndex;
}

void CNelStrAry::RemoveAt(int nIndex)
{
    if (nIndex < 0 || nIndex >= nCount) return;
    for (int i = nIndex; i < nCount - 1; i++) pItems[i] = pItems[i + 1];
    pItems[nCount - 1].Free();
    nCount--;
}

void CNelStrAry::RemoveAll()
{
    delete[] pItems;
    pItems = nullptr;
    nCount = 0;
    nCapacity = 0;
}

void CNelStrAry::SetSize(int nSize, bool bKeep)
{
    if (nSize <= 0) {
        RemoveAll();
        return;
    }
    if (nSize >= nCount && nSize <= nCapacity) {
        nCount = nSize;
        return;
    }
    if (!bKeep) RemoveAll();
    int nNewCapacity = nSize + (nGrowStep > 0 ? nGrowStep : 0);
    CNelString* pNew = new CNelString[nNewCapacity];
    int nKeep = nSize < nCount ? nSize : nCount;
    // Kept texts change owner without being copied.
    for (int i = 0; i < nKeep; i++) std::swap(pNew[i].pszText, pItems[i].pszText);
    delete[] pItems;
    pItems = pNew;
    nCapacity = nNewCapacity;
    nCount = nSize;
}

void CNelStrAry::Assign(CNelStrAry*& pAry)
{
    if (pAry == this) return;
    RemoveAll();
    if (!pAry) return;
    pItems = pAry->pItems;
    nCount = pAry->nCount;
    nCapacity = pAry->nCapacity;
    nGrowStep = pAry->nGrowStep;
    pAry->pItems = nullptr;
    pAry->nCount = 0;
    pAry->nCapacity = 0;
    delete pAry;
    pAry = nullptr;
}

// ---- sorting ----------------------------------------------------------------

// qsort works on the text pointers, never on the string objects themselves.
int CNelStrAry::_compare_str0(const void* p1, const void* p2)
{
    return strcmp(*(const char* const*)p1, *(const char* const*)p2);
}

int CNelStrAry::_compare_str1(const void* p1, const void* p2)
{
    return strcmp(*(const char* const*)p2, *(const char* const*)p1);
}

void CNelStrAry::Sort(int bDescending)
{
    if (nCount < 2) return;
    char** ppText = new char*[nCount];
    for (int i = 0; i < nCount; i++) {
        if (!pItems[i].pszText) pItems[i] = "";
        ppText[i] = pItems[i].pszText;
    }
    qsort(ppText, nCount, sizeof(char*), bDescending ? _compare_str1 : _compare_str0);
    for (int i = 0; i < nCount; i++) pItems[i].pszText = ppText[i];
    delete[] ppText;
}

// ---- tokenizers ---------------------------------------------------------------

int CNelStrAry::SetToken(const char* pszText, const char* pszSep)
{
    // Copy first: the source may be one of our own elements.
    CNelString strSrc(pszText);
    RemoveAll();
    if (!pszText) return 0;
    int nSep = pszSep ? (int)strlen(pszSep) : 0;
    int p = 0;
    // An empty separator never advances: the whole text is one piece.
    for (int a; nSep > 0 && (a = strSrc.Find(pszSep, p)) >= 0; p = a + nSep)
        Add(strSrc.Mid(p, a - p).pszText);
    Add(strSrc.Mid(p).pszText);
    return nCount;
}

int CNelStrAry::SetToken(const char* pszText, const char* pszStart, const char* pszEnd)
{
    CNelString strSrc(pszText);
    RemoveAll();
    if (!pszText || !pszStart || !pszEnd) return 0;
    int nStart = (int)strlen(pszStart);
    int nEnd = (int)strlen(pszEnd);
    if (nStart == 0 && nEnd == 0) return 0;
    int p = 0;
    for (;;) {
        int a = strSrc.Find(pszStart, p);
        if (a < 0) break;
        int b = strSrc.Find(pszEnd, a + nStart);
        if (b < 0) break;
        Add(strSrc.Mid(a + nStart, b - a - nStart).pszText);
        p = b + nEnd;
    }
    return nCount;
}

int CNelStrAry::SetTokenOneOf(const char* pszText, const char* pszSet)
{
    CNelString strSrc(pszText);
    RemoveAll();
    if (!pszText) return 0;
    int p = 0;
    for (int a; pszSet && (a = strSrc.FindOneOf(pszSet, p)) >= 0; p = a + 1)
        Add(strSrc.Mid(p, a - p).pszText);
    Add(strSrc.Mid(p).pszText);
    return nCount;
}

namespace {

// After each marker, the bytes up to the first ending byte; the terminator
// counts as a byte of value 0 for the last token.
int TokenToRange(CNelStrAry& ary, const char* pszText, const char* pszMarker, unsigned int nLow,
                 unsigned int nHigh, bool bEndInside)
{
    CNelString strSrc(pszText);
    ary.RemoveAll();
    if (!pszText || !pszMarker) return 0;
    auto bEnding = [&](unsigned int c) { return (c >= nLow && c <= nHigh) == bEndInside; };
    const unsigned char* s = (const unsigned char*)strSrc.pszText;
    int nLen = (int)strlen(strSrc.pszText);
    int nMarker = (int)strlen(pszMarker);
    int p = 0;
    for (;;) {
        int a = strSrc.Find(pszMarker, p);
        if (a < 0) break;
        int nFrom = a + nMarker;
        int j = nFrom;
        while (j < nLen && !bEnding(s[j])) j++;
        if (j >= nLen) {
            if (bEnding(0)) ary.Add(strSrc.Mid(nFrom).pszText);
            break;
        }
        ary.Add(strSrc.Mid(nFrom, j - nFrom).pszText);
        p = j + 1;
    }
    return ary.nCount;
}

}  // namespace

int CNelStrAry::SetTokenToCode(const char* pszText, const char* pszMarker, unsigned int nLow,
                               unsigned int nHigh)
{
    return TokenToRange(*this, pszText, pszMarker, nLow, nHigh, true);
}

int CNelStrAry::SetTokenToNotCode(const char* pszText, const char* pszMarker, unsigned int nLow,
                                  unsigned int nHigh)
{
    return TokenToRange(*this, pszText, pszMarker, nLow, nHigh, false);
}
