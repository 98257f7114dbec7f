#include "nelstrary.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "nelarystore.h"

namespace {

// Texts change owner without being copied.
void SwapText(CNelString& a, CNelString& b) { std::swap(a.pszText, b.pszText); }

// Appends a piece the array takes over as it is: no second copy.
void AddPiece(CNelStrAry& ary, CNelString str)
{
    nelarystore::PutAt(ary, ary.nCount, str, SwapText);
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
    if (&ary != this) nelarystore::CopyFrom(*this, ary, SwapText);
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
    nelarystore::PutAt(*this, nIndex, str, SwapText);
}

void CNelStrAry::InsertAt(int nIndex, const char* psz)
{
    if (nIndex < 0) return;
    CNelString str(psz);
    nelarystore::InsertAt(*this, nIndex, str, SwapText);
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
    nelarystore::SetSize(*this, nSize, bKeep, SwapText);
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
        AddPiece(*this, strSrc.Mid(p, a - p));
    AddPiece(*this, strSrc.Mid(p));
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
        AddPiece(*this, strSrc.Mid(a + nStart, b - a - nStart));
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
        AddPiece(*this, strSrc.Mid(p, a - p));
    AddPiece(*this, strSrc.Mid(p));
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
            if (bEnding(0)) AddPiece(ary, strSrc.Mid(nFrom));
            break;
        }
        AddPiece(ary, strSrc.Mid(nFrom, j - nFrom));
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
