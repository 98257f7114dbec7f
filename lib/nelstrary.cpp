#include "nelstrary.h"

#include <cstdlib>
#include <cstring>

#include "nelarystore.h"
#include "nelbuffer.h"

namespace {

// Appends the n bytes at p as a new element: one copy, which the array takes over.
void AddPiece(CNelStrAry& ary, const char* p, size_t n)
{
    CNelString str(p, (unsigned int)n);
    nelarystore::PutAt(ary, ary.nCount, str);
}

// The first occurrence of the pattern from p up to pEnd (the text's end), or
// null; the search of an empty pattern finds nothing at the end.
const char* FindAfter(const char* p, const char* pEnd, const char* pszPattern, size_t nPattern)
{
    return p < pEnd ? CNelBuffer::Search(p, pEnd - p, pszPattern, nPattern) : nullptr;
}

}  // namespace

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
    if (&ary != this) nelarystore::CopyFrom(*this, ary);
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
    nelarystore::PutAt(*this, nIndex, str);
}

void CNelStrAry::InsertAt(int nIndex, const char* psz)
{
    if (nIndex < 0) return;
    CNelString str(psz);
    nelarystore::InsertAt(*this, nIndex, str);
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
    nelarystore::CloseGap(*this, nIndex).Free();
}

void CNelStrAry::RemoveAll() { nelarystore::Release(*this); }

void CNelStrAry::SetSize(int nSize, bool bKeep)
{
    nelarystore::SetSize(*this, nSize, bKeep);
}

void CNelStrAry::Assign(CNelStrAry*& pAry) { nelarystore::TakeOver(*this, pAry); }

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

// The tokenizers walk the text once with their own position: each piece is
// copied once, straight into the array.

int CNelStrAry::SetToken(const char* pszText, const char* pszSep)
{
    // Copy first: the source may be one of our own elements.
    CNelString strSrc(pszText);
    RemoveAll();
    if (!pszText) return 0;
    size_t nSep = pszSep ? strlen(pszSep) : 0;
    const char* p = strSrc.pszText;
    const char* pEnd = p + strlen(p);
    // An empty separator never advances: the whole text is one piece.
    for (const char* a; nSep > 0 && (a = FindAfter(p, pEnd, pszSep, nSep)) != nullptr; p = a + nSep)
        AddPiece(*this, p, a - p);
    AddPiece(*this, p, pEnd - p);
    return nCount;
}

int CNelStrAry::SetToken(const char* pszText, const char* pszStart, const char* pszEnd)
{
    CNelString strSrc(pszText);
    RemoveAll();
    if (!pszText || !pszStart || !pszEnd) return 0;
    size_t nStart = strlen(pszStart);
    size_t nEnd = strlen(pszEnd);
    if (nStart == 0 && nEnd == 0) return 0;
    const char* p = strSrc.pszText;
    const char* pTextEnd = p + strlen(p);
    for (;;) {
        const char* a = FindAfter(p, pTextEnd, pszStart, nStart);
        if (!a) break;
        const char* b = FindAfter(a + nStart, pTextEnd, pszEnd, nEnd);
        if (!b) break;
        AddPiece(*this, a + nStart, b - (a + nStart));
        p = b + nEnd;
    }
    return nCount;
}

int CNelStrAry::SetTokenOneOf(const char* pszText, const char* pszSet)
{
    CNelString strSrc(pszText);
    RemoveAll();
    if (!pszText) return 0;
    const char* p = strSrc.pszText;
    for (const char* a; pszSet && *p && (a = strpbrk(p, pszSet)) != nullptr; p = a + 1)
        AddPiece(*this, p, a - p);
    AddPiece(*this, p, strlen(p));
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
    size_t nMarker = strlen(pszMarker);
    const char* p = strSrc.pszText;
    const char* pEnd = p + strlen(p);
    for (;;) {
        const char* a = FindAfter(p, pEnd, pszMarker, nMarker);
        if (!a) break;
        const char* pFrom = a + nMarker;
        const char* j = pFrom;
        while (*j && !bEnding((unsigned char)*j)) j++;
        if (!*j) {
            if (bEnding(0)) AddPiece(ary, pFrom, j - pFrom);
            break;
        }
        AddPiece(ary, pFrom, j - pFrom);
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
