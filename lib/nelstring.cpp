#include "nelstring.h"

#include "nelbuffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

const char* Text(const char* psz) { return psz ? psz : ""; }

// The block every empty text shares: an empty string costs no allocation,
// however many spare slots an array holds. It is never written (Alloc and
// ReAlloc give a string a block of its own to write into) and never released.
const char kEmptyText[1] = {'\0'};

// A new block holding the first n bytes of p (p may be null when n is 0).
char* NewBlock(const char* p, size_t n)
{
    if (n == 0) return const_cast<char*>(kEmptyText);
    char* pNew = new char[n + 1];
    if (n) memcpy(pNew, p, n);
    pNew[n] = '\0';
    return pNew;
}

// The text becomes a followed by b; either may be null (no text) or lie in
// the old block, which is released only after the new one is filled.
void Join(CNelString& str, const char* pszA, const char* pszB)
{
    size_t nA = pszA ? strlen(pszA) : 0;
    size_t nB = pszB ? strlen(pszB) : 0;
    char* pNew = new char[nA + nB + 1];
    if (nA) memcpy(pNew, pszA, nA);
    if (nB) memcpy(pNew + nA, pszB, nB);
    pNew[nA + nB] = '\0';
    str._Free();
    str.pszText = pNew;
}

// Whether the text holds more than n bytes, found without measuring all of it.
bool Exceeds(const char* psz, size_t n) { return strnlen(psz, n + 1) > n; }

bool IsSpaceByte(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// ---- construction, destruction, assignment ---------------------------------

CNelString::CNelString() : pszText(NewBlock(nullptr, 0)) {}

CNelString::CNelString(const char* psz) : pszText(NewBlock(psz, psz ? strlen(psz) : 0)) {}

CNelString::CNelString(const CNelString& str)
    : pszText(NewBlock(str.pszText, str.pszText ? strlen(str.pszText) : 0)) {}

CNelString::CNelString(const char* p, unsigned int n) : pszText(NewBlock(p, p ? n : 0)) {}

CNelString::CNelString(CNelString&& str) noexcept : pszText(str.pszText)
{
    str.pszText = NewBlock(nullptr, 0);
}

CNelString::CNelString(const unsigned short& n) : pszText(nullptr) { Format("%u", n); }
CNelString::CNelString(const short& n) : pszText(nullptr) { Format("%d", n); }
CNelString::CNelString(const unsigned int& n) : pszText(nullptr) { Format("%u", n); }
CNelString::CNelString(const int& n) : pszText(nullptr) { Format("%d", n); }
CNelString::CNelString(const unsigned long& n) : pszText(nullptr) { Format("%lu", n); }
CNelString::CNelString(const long& n) : pszText(nullptr) { Format("%ld", n); }

CNelString::~CNelString() { _Free(); }

CNelString& CNelString::operator=(const char* psz)
{
    // The new block is filled first: psz may point into the old one.
    char* pNew = NewBlock(psz, psz ? strlen(psz) : 0);
    _Free();
    pszText = pNew;
    return *this;
}

CNelString& CNelString::operator=(const CNelString& str) { return *this = str.pszText; }

CNelString& CNelString::operator=(CNelString&& str) noexcept
{
    Swap(str);
    return *this;
}
CNelString& CNelString::operator=(const unsigned short& n) { return Format("%u", n); }
CNelString& CNelString::operator=(const short& n) { return Format("%d", n); }
CNelString& CNelString::operator=(const unsigned int& n) { return Format("%u", n); }
CNelString& CNelString::operator=(const int& n) { return Format("%d", n); }
CNelString& CNelString::operator=(const unsigned long& n) { return Format("%lu", n); }
CNelString& CNelString::operator=(const long& n) { return Format("%ld", n); }

// ---- storage ----------------------------------------------------------------

char* CNelString::Alloc(unsigned int n)
{
    char* pNew = new char[n + 1]();
    _Free();
    pszText = pNew;
    return pszText;
}

char* CNelString::ReAlloc(unsigned int n)
{
    char* pNew = new char[n + 1]();
    size_t nKeep = pszText ? strlen(pszText) : 0;
    if (nKeep > n) nKeep = n;
    if (nKeep) memcpy(pNew, pszText, nKeep);
    _Free();
    pszText = pNew;
    return pszText;
}

void CNelString::Free()
{
    if (!pszText) return;
    _Free();
    pszText = NewBlock(nullptr, 0);
}

void CNelString::_Free()
{
    if (pszText != kEmptyText) delete[] pszText;
    pszText = nullptr;
}

void CNelString::Swap(CNelString& str) noexcept
{
    char* p = pszText;
    pszText = str.pszText;
    str.pszText = p;
}

// ---- numeric conversion -----------------------------------------------------

CNelString::operator long() const { return pszText ? strtol(pszText, nullptr, 10) : 0; }
CNelString::operator unsigned short() const { return (unsigned short)(long)*this; }
CNelString::operator short() const { return (short)(long)*this; }
CNelString::operator unsigned int() const { return (unsigned int)(long)*this; }
CNelString::operator int() const { return (int)(long)*this; }
CNelString::operator unsigned long() const { return (unsigned long)(long)*this; }

// ---- concatenation, insertion, deletion -------------------------------------

CNelString& CNelString::operator+=(const char* psz)
{
    if (psz) Join(*this, pszText, psz);
    return *this;
}

CNelString& CNelString::operator+=(const CNelString& str) { return *this += str.pszText; }

CNelString CNelString::operator+(const char* psz) const
{
    CNelString str;
    Join(str, pszText, psz);
    return str;
}

CNelString CNelString::operator+(const CNelString& str) const { return *this + str.pszText; }

CNelString& CNelString::Insert(const char* psz)
{
    if (psz) Join(*this, psz, pszText);
    return *this;
}

CNelString& CNelString::Insert(const CNelString& str) { return Insert(str.pszText); }

void CNelString::Delete(int nPos)
{
    if (!pszText || nPos < 0) return;
    if (nPos == 0) {
        Free();
        return;
    }
    if (!Exceeds(pszText, nPos)) return;
    ReAlloc(nPos);
}

void CNelString::Delete(int nPos, int nCount)
{
    if (!pszText || nPos < 0 || nCount <= 0) return;
    size_t nLen = strlen(pszText);
    if ((size_t)nPos >= nLen) return;
    size_t nEnd = (size_t)nPos + nCount;
    if (nEnd > nLen) nEnd = nLen;
    memmove(pszText + nPos, pszText + nEnd, nLen - nEnd + 1);
    ReAlloc((unsigned int)(nLen - (nEnd - nPos)));
}

// ---- comparison -------------------------------------------------------------

int CNelString::Compare(const char* psz, int bNoCase) const
{
    return bNoCase ? strcasecmp(Text(pszText), Text(psz)) : strcmp(Text(pszText), Text(psz));
}

int CNelString::operator==(const char* psz) const { return Compare(psz) == 0; }
int CNelString::operator!=(const char* psz) const { return Compare(psz) != 0; }
int CNelString::operator<(const char* psz) const { return Compare(psz) < 0; }
int CNelString::operator>(const char* psz) const { return Compare(psz) > 0; }
int CNelString::operator<=(const char* psz) const { return Compare(psz) <= 0; }
int CNelString::operator>=(const char* psz) const { return Compare(psz) >= 0; }
int CNelString::operator==(const CNelString& str) const { return Compare(str.pszText) == 0; }
int CNelString::operator!=(const CNelString& str) const { return Compare(str.pszText) != 0; }
int CNelString::operator<(const CNelString& str) const { return Compare(str.pszText) < 0; }
int CNelString::operator>(const CNelString& str) const { return Compare(str.pszText) > 0; }
int CNelString::operator<=(const CNelString& str) const { return Compare(str.pszText) <= 0; }
int CNelString::operator>=(const CNelString& str) const { return Compare(str.pszText) >= 0; }

// ---- search -----------------------------------------------------------------

int CNelString::Find(const char* pszPattern, int nStart) const
{
    if (!pszText || !pszPattern || nStart < 0 || !Exceeds(pszText, nStart)) return -1;
    const char* p = strstr(pszText + nStart, pszPattern);
    return p ? (int)(p - pszText) : -1;
}

int CNelString::FindNoCase(const char* pszPattern, int nStart) const
{
    if (!pszText || !pszPattern || nStart < 0 || !Exceeds(pszText, nStart)) return -1;
    size_t nPat = strlen(pszPattern);
    for (const char* p = pszText + nStart; *p; p++) {
        if (strncasecmp(p, pszPattern, nPat) == 0) return (int)(p - pszText);
    }
    return -1;
}

int CNelString::FindOneOf(const char* pszSet, int nStart) const
{
    if (!pszText || !pszSet || nStart < 0 || !Exceeds(pszText, nStart)) return -1;
    const char* p = strpbrk(pszText + nStart, pszSet);
    return p ? (int)(p - pszText) : -1;
}

// ---- substrings and tokens --------------------------------------------------

CNelString CNelString::Mid(int nPos) const
{
    if (!pszText || nPos < 0 || !Exceeds(pszText, nPos)) return CNelString();
    return CNelString(pszText + nPos);
}

CNelString CNelString::Mid(int nPos, int nCount) const
{
    if (!pszText || nPos < 0 || nCount <= 0 || !Exceeds(pszText, nPos)) return CNelString();
    const char* p = pszText + nPos;
    return CNelString(p, (unsigned int)strnlen(p, nCount));
}

CNelString CNelString::Left(int nCount) const { return Mid(0, nCount); }

CNelString CNelString::Right(int nCount) const
{
    if (!pszText || nCount <= 0) return CNelString();
    size_t nLen = strlen(pszText);
    return CNelString(pszText + ((size_t)nCount >= nLen ? 0 : nLen - nCount));
}

CNelString CNelString::GetToken(const char* pszStart, const char* pszEnd) const
{
    int a = Find(pszStart, 0);
    if (a < 0) return CNelString();
    int nFrom = a + (int)strlen(pszStart);
    int b = Find(pszEnd, nFrom);
    if (b < 0) return CNelString();
    return Mid(nFrom, b - nFrom);
}

CNelString CNelString::GetToken(const char* pszSep, bool bWhole) const
{
    int a = Find(pszSep, 0);
    if (a < 0) return bWhole ? CNelString(*this) : CNelString();
    return Left(a);
}

CNelString CNelString::GetTokenOneOf(const char* pszSet, bool bWhole) const
{
    int a = FindOneOf(pszSet, 0);
    if (a < 0) return bWhole ? CNelString(*this) : CNelString();
    return Left(a);
}

// ---- replacement ------------------------------------------------------------

namespace {

// Find and FindNoCase on a text whose length is known: the scan keeps its
// position instead of measuring the text again for every match.
int FindFrom(const char* psz, size_t nLen, const char* pszPattern, size_t nPattern,
             size_t nStart, bool bNoCase)
{
    if (nStart >= nLen) return -1;
    if (!bNoCase) {
        const char* p = CNelBuffer::Search(psz + nStart, nLen - nStart, pszPattern, nPattern);
        return p ? (int)(p - psz) : -1;
    }
    for (size_t i = nStart; i < nLen; i++) {
        if (strncasecmp(psz + i, pszPattern, nPattern) == 0) return (int)i;
    }
    return -1;
}

// Where a replacement goes: bytes are copied to pOut, or only counted while
// pOut is null.
struct CNelReplaceOut {
    char* pOut;
    size_t n;
    void Put(const char* p, size_t nBytes)
    {
        if (pOut) memcpy(pOut + n, p, nBytes);
        n += nBytes;
    }
};

// One pass of ReplaceScan over the text psz of nLen bytes; returns the number of matches.
int ReplacePass(const char* psz, size_t nLen, bool bNoCase, const char* pszOld, size_t nOld,
                const char* pszEnd, size_t nEnd, const char* pszNew, const char* pszNewEnd,
                bool bAll, CNelReplaceOut& out)
{
    size_t nNew = strlen(pszNew);
    size_t nNewEnd = pszNewEnd ? strlen(pszNewEnd) : 0;
    size_t p = 0;
    int nDone = 0;
    for (;;) {
        int a = FindFrom(psz, nLen, pszOld, nOld, p, bNoCase);
        if (a < 0) break;
        int b = a;
        if (pszEnd) {
            b = FindFrom(psz, nLen, pszEnd, nEnd, a + nOld, bNoCase);
            if (b < 0) break;
        }
        out.Put(psz + p, a - p);
        out.Put(pszNew, nNew);
        if (pszNewEnd) {
            out.Put(psz + a + nOld, b - (a + nOld));
            out.Put(pszNewEnd, nNewEnd);
        }
        p = pszEnd ? b + nEnd : a + nOld;
        nDone++;
        if (!bAll) break;
    }
    out.Put(psz + p, nLen - p);
    return nDone;
}

// One scan shared by the six replace forms, run twice: to measure the result,
// then to fill a block of that size. pszEnd null: one-text form. pszNewEnd
// null: span form (pszNew replaces the whole span); otherwise the four-text
// form, whose callers pass a null new end marker as "": the markers are
// replaced by pszNew and pszNewEnd and the text between remains.
int ReplaceScan(CNelString& str, bool bNoCase, const char* pszOld, const char* pszEnd,
                const char* pszNew, const char* pszNewEnd, bool bAll)
{
    if (!str.pszText || !pszOld) return 0;
    size_t nOld = strlen(pszOld);
    size_t nEnd = pszEnd ? strlen(pszEnd) : 0;
    // An empty search text would never advance the scan.
    if (nOld == 0 && nEnd == 0) return 0;
    pszNew = Text(pszNew);
    const char* psz = str.pszText;
    size_t nLen = strlen(psz);

    CNelReplaceOut count = {nullptr, 0};
    int nDone = ReplacePass(psz, nLen, bNoCase, pszOld, nOld, pszEnd, nEnd, pszNew, pszNewEnd,
                            bAll, count);
    if (nDone == 0) return 0;
    // The new texts may lie in the old block: it is released last.
    CNelReplaceOut fill = {new char[count.n + 1], 0};
    ReplacePass(psz, nLen, bNoCase, pszOld, nOld, pszEnd, nEnd, pszNew, pszNewEnd, bAll, fill);
    fill.pOut[fill.n] = '\0';
    str._Free();
    str.pszText = fill.pOut;
    return nDone;
}

}  // namespace

int CNelString::Replace(const char* pszOld, const char* pszNew, bool bAll)
{
    return ReplaceScan(*this, false, pszOld, nullptr, pszNew, nullptr, bAll);
}

int CNelString::Replace(const char* pszStart, const char* pszEnd, const char* pszNew, bool bAll)
{
    if (!pszEnd) return 0;
    return ReplaceScan(*this, false, pszStart, pszEnd, pszNew, nullptr, bAll);
}

int CNelString::Replace(const char* pszStart, const char* pszEnd, const char* pszNewStart,
                        const char* pszNewEnd, bool bAll)
{
    if (!pszEnd) return 0;
    return ReplaceScan(*this, false, pszStart, pszEnd, pszNewStart, Text(pszNewEnd), bAll);
}

int CNelString::ReplaceNoCase(const char* pszOld, const char* pszNew, bool bAll)
{
    return ReplaceScan(*this, true, pszOld, nullptr, pszNew, nullptr, bAll);
}

int CNelString::ReplaceNoCase(const char* pszStart, const char* pszEnd, const char* pszNew,
                              bool bAll)
{
    if (!pszEnd) return 0;
    return ReplaceScan(*this, true, pszStart, pszEnd, pszNew, nullptr, bAll);
}

int CNelString::ReplaceNoCase(const char* pszStart, const char* pszEnd, const char* pszNewStart,
                              const char* pszNewEnd, bool bAll)
{
    if (!pszEnd) return 0;
    return ReplaceScan(*this, true, pszStart, pszEnd, pszNewStart, Text(pszNewEnd), bAll);
}

// ---- trimming ---------------------------------------------------------------

CNelString& CNelString::TrimLeft()
{
    if (!pszText) return *this;
    const char* p = pszText;
    while (IsSpaceByte((unsigned char)*p)) p++;
    if (p != pszText) *this = p;
    return *this;
}

CNelString& CNelString::TrimRight()
{
    if (!pszText || !*pszText) return *this;
    // In Shift_JIS a trail byte may look like anything; walk by characters.
    bool bSjis = IsCode() == 2;
    const unsigned char* s = (const unsigned char*)pszText;
    size_t nLen = strlen(pszText);
    size_t nRun = nLen;  // where the open run of white space began; nLen: none
    size_t i = 0;
    while (i < nLen) {
        unsigned char c = s[i];
        size_t nStep = 1;
        if (bSjis && c >= 0x80 && !(c >= 0xA1 && c <= 0xDF)) {
            // A lead byte cut off at the end is still no white space: keep it.
            if (i + 1 >= nLen) {
                nRun = nLen;
                break;
            }
            nStep = 2;
        }
        if (IsSpaceByte(c)) {
            if (nRun == nLen) nRun = i;
        } else {
            nRun = nLen;
        }
        i += nStep;
    }
    if (nRun < nLen) ReAlloc((unsigned int)nRun);
    return *this;
}

CNelString& CNelString::Trim()
{
    TrimLeft();
    return TrimRight();
}

// ---- encoding detection -----------------------------------------------------

int CNelString::IsCode(const char* psz)
{
    if (!psz) return 0;
    const unsigned char* s = (const unsigned char*)psz;
    bool bAmbiguous = false;
    size_t i = 0;
    while (s[i]) {
        unsigned char c = s[i];
        unsigned char n = s[i + 1];  // the terminator when c is the last byte
        if (c == 0x1B && n == 0x24) return 3;
        if (c < 0x80) {
            i++;
        } else if (c == 0x8E) {
            if (n < 0xA1 || n > 0xDF) return 2;
            bAmbiguous = true;
            i += 2;
        } else if (c <= 0x9F) {
            return 2;
        } else if (c <= 0xDF) {
            return n > 0xA0 ? 1 : 2;
        } else if (c <= 0xFC) {
            if (n == 0) break;
            if (n <= 0xA0) return 2;
            bAmbiguous = true;
            i += 2;
        } else {
            return 1;
        }
    }
    return bAmbiguous ? 2 : 0;
}

int CNelString::IsCode() const { return IsCode(Text(pszText)); }

// ---- formatting -------------------------------------------------------------

CNelString& CNelString::Format(const char* pszFormat, ...)
{
    va_list ap;
    va_start(ap, pszFormat);
    FormatV(pszFormat, ap);
    va_end(ap);
    return *this;
}

CNelString& CNelString::FormatV(const char* pszFormat, va_list args)
{
    char sz[4096];
    int n = vsnprintf(sz, sizeof sz, pszFormat, args);
    if (n < 0) sz[0] = '\0';
    // Formatted before release: the arguments may refer to our own text.
    *this = sz;
    return *this;
}

// ---- percent and hex codecs -------------------------------------------------

const char CNelString::HEX[17] = "0123456789ABCDEF";

int CNelString::HexValue(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

namespace {

bool IsKept(unsigned char c, bool bSlash)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           c == '*' || c == '-' || c == '.' || c == '_' || (bSlash && c == '/');
}

void AppendHex(std::string& s, unsigned char c)
{
    s += CNelString::HEX[c >> 4];
    s += CNelString::HEX[c & 0x0F];
}

// nKeep: 0 keep nothing, 1 the kept set, 2 the kept set and '/'.
CNelString PerHexEncode(const char* psz, int nKeep)
{
    std::string s;
    for (const unsigned char* p = (const unsigned char*)Text(psz); *p; p++) {
        if (*p == ' ') {
            s += '+';
        } else if (nKeep && IsKept(*p, nKeep == 2)) {
            s += (char)*p;
        } else {
            s += '%';
            AppendHex(s, *p);
        }
    }
    return CNelString(s.c_str());
}

// A zero byte ends the text: c_str() stops there.
CNelString FromDecoded(const std::string& s) { return CNelString(s.c_str()); }

// The pass of Decode: writes the text into pOut, or only counts it when
// pOut is null. A "%" takes the two bytes after it even where they are no
// hex digits; digits cut off by the end count as 0.
size_t DecodeInto(const char* p, const char* pEnd, bool bPerHex, bool bLines, char* pOut)
{
    size_t n = 0;
    char cLast = '\0';
    while (p < pEnd) {
        char c = *p;
        size_t nStep = 1;
        if (bPerHex && c == '%') {
            int h = pEnd - p > 1 ? CNelString::HexValue(p[1]) : 0;
            int l = pEnd - p > 2 ? CNelString::HexValue(p[2]) : 0;
            c = (char)(h * 16 + l);
            nStep = pEnd - p > 3 ? 3 : pEnd - p;
        } else if (bPerHex && c == '+') {
            c = ' ';
        }
        if (c == '\0') break;
        if (bLines && c == '\n' && cLast == '\r') n--;  // the CR becomes the LF
        if (pOut) pOut[n] = c;
        n++;
        cLast = c;
        p += nStep;
    }
    return n;
}

// Converts ASCII letters, stepping over double-byte characters as a whole.
CNelString ConvertCase(const CNelString& src, bool bUpper)
{
    CNelString str(src.pszText);
    int nCode = str.IsCode();
    unsigned char* s = (unsigned char*)str.pszText;
    size_t nLen = strlen(str.pszText);
    for (size_t i = 0; i < nLen;) {
        unsigned char c = s[i];
        bool bDouble = (nCode == 1 && c >= 0x80) ||
                       (nCode == 2 && c >= 0x80 && !(c >= 0xA1 && c <= 0xDF));
        if (bDouble) {
            if (i + 1 >= nLen) break;
            i += 2;
            continue;
        }
        if (bUpper && c >= 'a' && c <= 'z') s[i] = (unsigned char)(c - 'a' + 'A');
        if (!bUpper && c >= 'A' && c <= 'Z') s[i] = (unsigned char)(c - 'A' + 'a');
        i++;
    }
    return str;
}

}  // namespace

CNelString CNelString::CharToPerHexAll() const { return PerHexEncode(pszText, 0); }
CNelString CNelString::CharToPerHexWithoutSlash() const { return PerHexEncode(pszText, 2); }
CNelString CNelString::CharToPerHex() const { return PerHexEncode(pszText, 1); }

CNelString CNelString::CharToHex() const
{
    std::string s;
    for (const unsigned char* p = (const unsigned char*)Text(pszText); *p; p++) AppendHex(s, *p);
    return CNelString(s.c_str());
}

CNelString CNelString::PerHexToChar() const
{
    const char* psz = Text(pszText);
    return Decode(psz, (unsigned int)strlen(psz), true, false);
}

CNelString CNelString::Decode(const char* p, unsigned int n, bool bPerHex, bool bLines)
{
    CNelString str;
    if (!p || n == 0) return str;
    size_t nText = DecodeInto(p, p + n, bPerHex, bLines, nullptr);
    str.Alloc((unsigned int)nText);
    DecodeInto(p, p + n, bPerHex, bLines, str.pszText);
    return str;
}

CNelString CNelString::HexToChar() const
{
    const unsigned char* s = (const unsigned char*)Text(pszText);
    size_t nLen = strlen((const char*)s);
    std::string sOut;
    for (size_t i = 0; i < nLen; i += 2) {
        int l = i + 1 < nLen ? HexValue(s[i + 1]) : 0;
        sOut += (char)(HexValue(s[i]) * 16 + l);
    }
    return FromDecoded(sOut);
}

CNelString CNelString::ToLower() const { return ConvertCase(*this, false); }
CNelString CNelString::ToUpper() const { return ConvertCase(*this, true); }
