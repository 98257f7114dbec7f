// Unicode for the Japanese codes: UTF-8, the Windows-31J table, pairs,
// half-width katakana, ISO-2022-JP's repertoire, numeric references.
#include "nelunicode.h"

#include <cstring>
#include <string>

#include "neljistable.h"

namespace {

// 94 rows of 94 cells make 8836 pointers, so the last one EUC-JP can write is 8835, row 0x7E and
// cell 0x7E. UnicodeToPair refuses larger ones when bEuc is set.
const int kEucPointers = 94 * 94;  // rows 0x21..0x7E
// These 63 code points correspond one to one to the cells 0x21..0x5F of the pairs with c2 = 2 and
// to the entries of aFullKana, so both conversions are a plain offset from kKanaFirst.
const int kKanaFirst = 0xFF61, kKanaLast = 0xFF9F;
const int kVoicedMark = 0xFF9E, kSemiVoicedMark = 0xFF9F;

// Full-width forms of U+FF61..U+FF9F, the marks as the spacing ゛ ゜ that
// JIS X 0208 has.
const unsigned short aFullKana[kKanaLast - kKanaFirst + 1] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
    0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
    0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
    0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
};

// A pointer is row * 94 + cell, both counted from 0. Negative input is allowed and gives -1, so
// the result of PairPointer can be passed in unchecked.
int PointerToUnicode(int nPointer)
{
    if (nPointer < 0 || nPointer >= neljistable::kPointers)
        return -1;
    // The user-defined rows are computed, not looked up: the first pointer gives U+E000 and the
    // rest follow in order. UnicodeToPointer holds the inverse, and the two must agree.
    if (nPointer >= neljistable::kUserFirst && nPointer <= neljistable::kUserLast)
        return 0xE000 + nPointer - neljistable::kUserFirst;
    // aToUnicode holds just the rows that have characters; aRowStart says where a row begins in
    // it, and a negative start marks a row without any.
    int nStart = neljistable::aRowStart[nPointer / 94];
    if (nStart < 0)
        return -1;
    // Within a stored row, 0 marks an empty cell.
    int cp = neljistable::aToUnicode[nStart + nPointer % 94];
    return cp != 0 ? cp : -1;
}

int PairPointer(int c2, int c1)
{
    // The lead pairs of other kinds, such as c2 = 4, are below 0x21 and end here as -1.
    if (c2 < 0x21 || c2 >= 0x21 + neljistable::kRows || c1 < 0x21 || c1 > 0x7E)
        return -1;
    // For GETA's pair 0x22, 0x2E this is 1 * 94 + 13 = 107.
    return (c2 - 0x21) * 94 + (c1 - 0x21);
}

// The pointer of cp in a table sorted by code point, or -1.
int FindPointer(const CNelJisEntry* pTable, int nCount, int cp)
{
    // A binary search, which depends on the table's order. An empty table makes nHigh -1, so the
    // loop is not entered.
    int nLow = 0, nHigh = nCount - 1;
    while (nLow <= nHigh) {
        int nMid = (nLow + nHigh) / 2;
        if (pTable[nMid].nUnicode == cp)
            return pTable[nMid].nPointer;
        if (pTable[nMid].nUnicode < cp)
            nLow = nMid + 1;
        else
            nHigh = nMid - 1;
    }
    return -1;
}

int UnicodeToPointer(int cp, bool bEuc)
{
    // Private use code points are settled before the tables are searched. EUC-JP has no form for
    // them, hence -1 with bEuc.
    if (cp >= 0xE000 && cp <= 0xE000 + neljistable::kUserLast - neljistable::kUserFirst)
        return bEuc ? -1 : neljistable::kUserFirst + cp - 0xE000;
    if (cp < 0x80 || cp > 0xFFFF)
        return -1;
    // The first table that knows cp wins. The EUC table comes first because it holds the choices
    // that differ from the shared table, which serves as its fallback.
    int nPointer = bEuc ? FindPointer(neljistable::aEucFromUnicode, neljistable::nEucFromUnicode, cp) : -1;
    if (nPointer < 0)
        nPointer = FindPointer(neljistable::aFromUnicode, neljistable::nFromUnicode, cp);
    // The standard's variants come last, so they add code points the other tables lack and cannot
    // override an entry there.
    if (nPointer < 0)
        nPointer = FindPointer(neljistable::aJisVariants, neljistable::nJisVariants, cp);
    return nPointer;
}

// The start of a UTF-8 sequence: how many continuation bytes follow, the
// bits of the lead and the range the first continuation byte must lie in
// (which rules out overlong forms, surrogates and code points past U+10FFFF).
bool Utf8Lead(int b, int& nNeeded, int& nBits, int& nLower, int& nUpper)
{
    nLower = 0x80;
    nUpper = 0xBF;
    // Leads 0xC0 and 0xC1 are left out because they could only spell code points below 0x80, which
    // one byte already holds.
    if (b >= 0xC2 && b <= 0xDF) {
        nNeeded = 1;
        nBits = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        nNeeded = 2;
        nBits = b & 0x0F;
        // E0 9F BF would be U+07FF, which fits two bytes, and ED A0 80 would be the surrogate
        // U+D800; the narrowed range refuses both at the second byte.
        nLower = b == 0xE0 ? 0xA0 : 0x80;
        nUpper = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        nNeeded = 3;
        nBits = b & 0x07;
        // F0 8F BF BF would be U+FFFF, which fits three bytes, and F4 90 80 80 would be U+110000,
        // past the last code point.
        nLower = b == 0xF0 ? 0x90 : 0x80;
        nUpper = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        // nNeeded and nBits are left as they were. PutUtf8 relies on that: its nNeeded has to stay
        // 0 after a bad lead.
        return false;
    }
    return true;
}

// One character at p: its length, and cp = -1 for an invalid sequence (the
// length is then that of its maximal valid prefix, at least 1).
int DecodeOne(const unsigned char* p, int n, int& cp)
{
    cp = -1;
    // p[0] is read without looking at n, so callers must have at least one byte left.
    if (p[0] < 0x80) {
        cp = p[0];
        return 1;
    }
    int nNeeded, nBits, nLower, nUpper;
    if (!Utf8Lead(p[0], nNeeded, nBits, nLower, nUpper))
        return 1;
    for (int i = 1; i <= nNeeded; i++) {
        // i is the number of bytes accepted so far, lead included. E3 81 41 returns 2, and the
        // caller goes on at 0x41.
        if (i >= n || p[i] < nLower || p[i] > nUpper)
            return i;
        // The narrowed range applies to the first continuation byte alone; later ones may be
        // anything in 0x80..0xBF.
        nLower = 0x80;
        nUpper = 0xBF;
        // Six bits are added per byte: E3 81 82 goes 0x3, 0xC1, 0x3042.
        nBits = (nBits << 6) | (p[i] & 0x3F);
    }
    cp = nBits;
    return nNeeded + 1;
}

// EncodeUtf8 returns 0 for a value that is no scalar value, and then nothing is appended.
void AppendUtf8(std::string& str, int cp)
{
    char buf[4];
    str.append(buf, CNelUnicode::EncodeUtf8(cp, buf));
}

}  // namespace

int CNelUnicode::EncodeUtf8(int cp, char* p)
{
    if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    if (cp < 0x80) {
        p[0] = static_cast<char>(cp);
        return 1;
    }
    int n = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    static const unsigned char aLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    // Filled from the last byte backwards, so that what is left of cp at the end are the lead's
    // bits. U+3042 writes 0x82, then 0x81, and leaves 3 for the lead 0xE3.
    for (int i = n - 1; i > 0; i--, cp >>= 6)
        p[i] = static_cast<char>(0x80 | (cp & 0x3F));
    p[0] = static_cast<char>(aLead[n] | cp);
    return n;
}

// After this call an invalid sequence looks the same as a genuine U+FFFD in the text. IsUtf8 has
// to tell them apart and therefore uses DecodeOne.
int CNelUnicode::DecodeUtf8(const char* p, int n, int& cp)
{
    int nLength = DecodeOne(reinterpret_cast<const unsigned char*>(p), n, cp);
    if (cp < 0)
        cp = REPLACEMENT;
    return nLength;
}

int CNelUnicode::IsUtf8(const char* p, int n)
{
    int nResult = 0;
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(p);
    for (int i = 0, cp; i < n;) {
        // DecodeOne returns at least 1, so the loop ends. A NUL among the n bytes counts as ASCII.
        i += DecodeOne(pb + i, n - i, cp);
        if (cp < 0)
            return -1;
        if (cp >= 0x80)
            nResult = 1;
    }
    return nResult;
}

int CNelUnicode::IsUtf8(const char* psz)
{
    return psz != nullptr ? IsUtf8(psz, static_cast<int>(std::strlen(psz))) : 0;
}

int CNelUnicode::PairToUnicode(int c2, int c1)
{
    switch (c2) {
    case 0:
        return c1 >= 0 && c1 < 0x80 ? c1 : -1;
    case 2:
        // 0x21 gives U+FF61 and 0x5F gives U+FF9F.
        return c1 >= 0x21 && c1 <= 0x5F ? kKanaFirst + c1 - 0x21 : -1;
    case 8:
        return c1 >= 0 && c1 < 0x80 ? 0x80 | c1 : -1;
    default:
        return PointerToUnicode(PairPointer(c2, c1));
    }
}

bool CNelUnicode::UnicodeToPair(int cp, int& c2, int& c1, bool bEuc)
{
    if (cp >= 0 && cp < 0x80) {
        c2 = 0;
        c1 = cp;
        return true;
    }
    if (cp >= kKanaFirst && cp <= kKanaLast) {
        c2 = 2;
        c1 = cp - kKanaFirst + 0x21;
        return true;
    }
    int nPointer = UnicodeToPointer(cp, bEuc);
    // Without bEuc the pointer may lie in the rows above 0x7E, which Shift_JIS can write and
    // EUC-JP cannot.
    if (nPointer < 0 || (bEuc && nPointer >= kEucPointers))
        return false;
    // The inverse of PairPointer: 107 gives row 0x22 and cell 0x2E.
    c2 = 0x21 + nPointer / 94;
    c1 = 0x21 + nPointer % 94;
    return true;
}

bool CNelUnicode::IsJisX0208(int c2, int c1)
{
    // The row test is needed besides the table lookup, because the table also has characters in
    // rows outside the standard, such as row 13 (0x2D).
    bool bRow = (c2 >= 0x21 && c2 <= 0x28) || (c2 >= 0x30 && c2 <= 0x74);
    return bRow && PointerToUnicode(PairPointer(c2, c1)) >= 0;
}

bool CNelUnicode::Iso2022JpCarries(int cp)
{
    // ESC, SO and SI switch character sets in ISO-2022 text, so as plain characters they would
    // change how the following bytes are read.
    if (cp >= 0 && cp < 0x80)
        return cp != 0x1B && cp != 0x0E && cp != 0x0F;
    if (cp >= kKanaFirst && cp <= kKanaLast)
        return true;
    int c2, c1;
    // A cp of -1 finds no pair here, which is how the text version below rejects invalid UTF-8.
    return UnicodeToPair(cp, c2, c1) && IsJisX0208(c2, c1);
}

bool CNelUnicode::Iso2022JpCarries(const char* pszUtf8)
{
    if (pszUtf8 == nullptr)
        return true;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pszUtf8);
    int n = static_cast<int>(std::strlen(pszUtf8));
    for (int i = 0, cp; i < n;) {
        i += DecodeOne(p + i, n - i, cp);
        if (!Iso2022JpCarries(cp))
            return false;
    }
    return true;
}

int CNelUnicode::FullWidthKana(int cp, int cpNext, bool& bJoined)
{
    bJoined = false;
    if (cp < kKanaFirst || cp > kKanaLast)
        return cp;
    int nFull = aFullKana[cp - kKanaFirst];
    bool bKaToTo = cp >= 0xFF76 && cp <= 0xFF84;  // ｶ..ﾄ
    bool bHaToHo = cp >= 0xFF8A && cp <= 0xFF8E;  // ﾊ..ﾎ
    if (cpNext == kVoicedMark && (bKaToTo || bHaToHo || cp == 0xFF73)) {
        bJoined = true;
        // A voiced letter directly follows its plain one: ｶ gives U+30AB, plus 1 is ガ U+30AC.
        // After ウ U+30A6 comes small ェ, so ヴ needs its own value.
        return cp == 0xFF73 ? 0x30F4 : nFull + 1;  // ｳﾞ is ヴ
    }
    if (cpNext == kSemiVoicedMark && bHaToHo) {
        bJoined = true;
        // The ハ row goes plain, voiced, semi-voiced: ハ U+30CF, バ U+30D0, パ U+30D1.
        return nFull + 2;
    }
    return nFull;
}

CNelString CNelUnicode::ToUtf8(int nCode, const char* p, int n, int* pnReplaced)
{
    std::string str;
    CNelUnicodeDecoder decoder(nCode);
    int aOut[2];
    // The extra round with i == n sends -1, which turns a character cut off at the end into
    // U+FFFD. The cast to unsigned char keeps the byte 0xFF from looking like that -1.
    for (int i = 0; i <= n; i++) {
        int nOut = decoder.Put(i < n ? static_cast<unsigned char>(p[i]) : -1, aOut);
        for (int k = 0; k < nOut; k++)
            AppendUtf8(str, aOut[k]);
    }
    if (pnReplaced != nullptr)
        *pnReplaced = decoder.nReplaced;
    return CNelString(str.c_str());
}

// A reference "&#NNNN;" or "&#xHHHH;" at p: its length and code point, or 0.
int CNelUnicode::ReferenceAt(const char* p, int& cp)
{
    // The characters are tested in order, so a NUL stops the test before anything behind it is
    // read.
    if (p[0] != '&' || p[1] != '#')
        return 0;
    bool bHex = p[2] == 'x' || p[2] == 'X';
    int i = bHex ? 3 : 2, nStart = i;
    long nValue = 0;
    for (;; i++) {
        char c = p[i];
        int nDigit = c >= '0' && c <= '9'                   ? c - '0'
                     : bHex && c >= 'a' && c <= 'f'         ? c - 'a' + 10
                     : bHex && c >= 'A' && c <= 'F'         ? c - 'A' + 10
                                                            : -1;
        if (nDigit < 0)
            break;
        nValue = nValue * (bHex ? 16 : 10) + nDigit;
        // Checked after each digit, which keeps nValue small enough that a long run of digits
        // cannot overflow it.
        if (nValue > 0x10FFFF)
            return 0;
    }
    // i == nStart means there was no digit. "&#12354;" passes with 0x3042 and returns 8, its
    // length with the semicolon.
    if (i == nStart || p[i] != ';' || nValue < 0xA0 || (nValue >= 0xD800 && nValue <= 0xDFFF))
        return 0;
    cp = static_cast<int>(nValue);
    return i + 1;
}

CNelString CNelUnicode::DecodeReferences(const char* psz, int* pnDecoded)
{
    std::string str;
    int nDecoded = 0;
    for (const char* p = psz != nullptr ? psz : ""; *p != '\0';) {
        int cp, nLength = ReferenceAt(p, cp);
        if (nLength > 0) {
            // The scan continues behind the reference, so decoded text is not searched again.
            AppendUtf8(str, cp);
            p += nLength;
            nDecoded++;
        } else {
            // Just one byte is copied, so in "&&#12354;" the reference starting at the second & is
            // still found.
            str += *p++;
        }
    }
    if (pnDecoded != nullptr)
        *pnDecoded = nDecoded;
    return CNelString(str.c_str());
}

// ---------------------------------------------------------------------------
// Byte-at-a-time decoding

CNelUnicodeDecoder::CNelUnicodeDecoder(int nCodeIn)
    : nCode(nCodeIn), nReplaced(0), nLead(0), bJis0212(false), nCodePoint(0), nNeeded(0),
      nSeen(0), nLower(0x80), nUpper(0xBF)
{
}

// Any nCode other than the two Japanese ones is decoded as UTF-8.
int CNelUnicodeDecoder::Put(int c, int aOut[2])
{
    switch (nCode) {
    case CNelUnicode::CODE_SJIS:
        return PutSjis(c, aOut);
    case CNelUnicode::CODE_EUCJP:
        return PutEucJp(c, aOut);
    default:
        return PutUtf8(c, aOut);
    }
}

// One U+FFFD; then the byte c again when it is ASCII (it cannot belong to
// the broken character, and must not be lost with it).
int CNelUnicodeDecoder::Fail(int c, int aOut[2])
{
    nReplaced++;
    aOut[0] = CNelUnicode::REPLACEMENT;
    // -1 stands for the end of the input and also for a caller that has no byte to hand back.
    if (c < 0 || c >= 0x80)
        return 1;
    aOut[1] = c;
    return 2;
}

// The character cp completed by the byte c, or the failure (-1).
int CNelUnicodeDecoder::Give(int cp, int c, int aOut[2])
{
    if (cp < 0)
        return Fail(c, aOut);
    aOut[0] = cp;
    return 1;
}

int CNelUnicodeDecoder::PutSjis(int c, int aOut[2])
{
    if (nLead != 0) {
        int nLeadByte = nLead;
        // Cleared before the trail is judged, so that no outcome leaves a lead pending.
        nLead = 0;
        bool bTrail = (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
        int cp = -1;
        if (bTrail) {
            // Each lead covers 188 trails, two rows of 94; the offsets close the gaps at 0x7F and
            // between 0x9F and 0xE0. 82 A0 gives 188 + 95 = 283, row 3 and cell 1, which is the
            // pair 0x24, 0x22 (あ).
            int nPointer = (nLeadByte - (nLeadByte < 0xA0 ? 0x81 : 0xC1)) * 188 + c - (c < 0x7F ? 0x40 : 0x41);
            cp = CNelUnicode::PairToUnicode(0x21 + nPointer / 94, 0x21 + nPointer % 94);
        }
        return Give(cp, c, aOut);
    }
    if (c < 0)
        return 0;
    // 0x80 passes through as U+0080, like the ASCII bytes.
    if (c <= 0x80)
        return Give(c, c, aOut);
    if (c >= 0xA1 && c <= 0xDF)
        return Give(kKanaFirst + c - 0xA1, c, aOut);
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
        nLead = c;
        return 0;
    }
    // Left are 0xA0 and 0xFD..0xFF, which start nothing; each is replaced on its own.
    return Fail(-1, aOut);
}

int CNelUnicodeDecoder::PutEucJp(int c, int aOut[2])
{
    if (nLead == 0x8E && c >= 0xA1 && c <= 0xDF) {
        nLead = 0;
        return Give(kKanaFirst + c - 0xA1, c, aOut);
    }
    // The second byte of a three-byte character becomes the lead and the flag records the 0x8F
    // before it. The third byte then ends in one U+FFFD for the whole character.
    if (nLead == 0x8F && c >= 0xA1 && c <= 0xFE) {
        bJis0212 = true;
        nLead = c;
        return 0;
    }
    if (nLead != 0) {
        int nLeadByte = nLead;
        bool bJis0212Char = bJis0212;
        nLead = 0;
        bJis0212 = false;
        int cp = -1;
        // A4 A2 becomes the pair 0x24, 0x22. A lead of 0x8E or 0x8F that gets this far had an
        // unsuitable second byte and keeps cp at -1.
        if (nLeadByte >= 0xA1 && nLeadByte <= 0xFE && c >= 0xA1 && c <= 0xFE && !bJis0212Char)
            cp = CNelUnicode::PairToUnicode(nLeadByte - 0x80, c - 0x80);
        return Give(cp, c, aOut);
    }
    if (c < 0)
        return 0;
    if (c < 0x80)
        return Give(c, c, aOut);
    if (c == 0x8E || c == 0x8F || (c >= 0xA1 && c <= 0xFE)) {
        nLead = c;
        return 0;
    }
    return Fail(-1, aOut);
}

int CNelUnicodeDecoder::PutUtf8(int c, int aOut[2])
{
    if (nNeeded == 0) {
        if (c < 0)
            return 0;
        if (c < 0x80)
            return Give(c, c, aOut);
        if (!Utf8Lead(c, nNeeded, nCodePoint, nLower, nUpper))
            return Fail(-1, aOut);
        nSeen = 0;
        return 0;
    }
    // -1 is below any nLower, so an end in mid-character is handled here too.
    if (c < nLower || c > nUpper) {  // also the end of the input
        nNeeded = 0;
        nReplaced++;
        aOut[0] = CNelUnicode::REPLACEMENT;
        // The byte is tried again as the start of a character, since it may be a new lead: E3 E3
        // 81 82 gives U+FFFD and あ. nNeeded is already 0, so the call goes one level deep and adds
        // at most one code point.
        return c < 0 ? 1 : 1 + PutUtf8(c, aOut + 1);
    }
    nLower = 0x80;
    nUpper = 0xBF;
    nCodePoint = (nCodePoint << 6) | (c & 0x3F);
    if (++nSeen < nNeeded)
        return 0;
    nNeeded = 0;
    return Give(nCodePoint, c, aOut);
}
