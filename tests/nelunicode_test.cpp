// CNelUnicode and CNelUnicodeDecoder: UTF-8, the Windows-31J table in both
// directions, WHATWG decoding of Shift_JIS, EUC-JP and UTF-8, half-width
// katakana, ISO-2022-JP's repertoire and numeric references. The table is
// checked whole against Python's cp932 codec, the katakana against the
// converter's own "-j" path.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "nelkanji.h"
#include "nelunicode.h"
#include "oraclerun.h"

namespace {

std::string Utf8(int cp)
{
    char buf[4];
    return std::string(buf, CNelUnicode::EncodeUtf8(cp, buf));
}

std::vector<int> Decode(int nCode, const std::string& strIn, int* pnReplaced = nullptr)
{
    CNelUnicodeDecoder decoder(nCode);
    std::vector<int> cps;
    int aOut[2];
    for (size_t i = 0; i <= strIn.size(); i++) {
        int n = decoder.Put(i < strIn.size() ? (unsigned char)strIn[i] : -1, aOut);
        cps.insert(cps.end(), aOut, aOut + n);
    }
    if (pnReplaced != nullptr)
        *pnReplaced = decoder.nReplaced;
    return cps;
}

// Shift_JIS bytes of a converter pair (the arithmetic of the converter's
// Shift_JIS writer, extended to the rows past 0x7E).
std::string SjisOfPair(int c2, int c1)
{
    int nPointer = (c2 - 0x21) * 94 + (c1 - 0x21);
    int nLead = nPointer / 188, nTrail = nPointer % 188;
    nLead += nLead < 0x1F ? 0x81 : 0xC1;
    nTrail += nTrail < 0x3F ? 0x40 : 0x41;
    return std::string{(char)nLead, (char)nTrail};
}

const int R = CNelUnicode::REPLACEMENT;

TEST(Utf8, EncodeAndDecodeEveryScalarValue)
{
    struct {
        int cp;
        std::string strBytes;
    } cases[] = {
        {0, std::string(1, '\0')}, {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"}, {0x65E5, "\xE6\x97\xA5"}, {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"}, {0x1F600, "\xF0\x9F\x98\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, ""}, {0xDFFF, ""}, {0x110000, ""}, {-1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8(c.cp), c.strBytes) << std::hex << c.cp;
    int nBad = 0;
    for (int cp = 0; cp <= 0x10FFFF; cp++) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        std::string s = Utf8(cp);
        int cpBack = -2;
        int n = CNelUnicode::DecodeUtf8(s.data(), (int)s.size(), cpBack);
        if ((n != (int)s.size() || cpBack != cp) && nBad++ < 5)
            ADD_FAILURE() << std::hex << cp;
    }
    EXPECT_EQ(nBad, 0);
}

TEST(Utf8, ValidityAndDetection)
{
    struct {
        std::string strIn;
        int nWant;
    } cases[] = {
        {"", 0}, {"plain ASCII\r\n", 0}, {"\xE6\x97\xA5\xE6\x9C\xAC", 1}, {"a\xC3\xA9", 1},
        {"\xF0\x9F\x98\x80", 1}, {"\xEF\xBF\xBD", 1},
        {"\xC0\x80", -1}, {"\xC1\xBF", -1}, {"\xE0\x80\x80", -1}, {"\xE0\x9F\xBF", -1},  // overlong
        {"\xED\xA0\x80", -1}, {"\xED\xBF\xBF", -1},                                      // surrogates
        {"\xF4\x90\x80\x80", -1}, {"\xF5\x80\x80\x80", -1},                              // past U+10FFFF
        {"\xE6\x97", -1}, {"\xE6\x97x", -1}, {"\x80", -1}, {"\xFF", -1}, {"\xFE\xFF", -1},
        {"\x93\xFA\x96\x7B", -1},  // Shift_JIS 日本
        {"\xC6\xFC\xCB\xDC", -1},  // EUC-JP 日本
        {"\x82\xA0\x82\xA2", -1},  // Shift_JIS あい
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CNelUnicode::IsUtf8(c.strIn.data(), (int)c.strIn.size()), c.nWant)
            << oraclerun::Hex(c.strIn);
        if (c.strIn.find('\0') == std::string::npos) {
            EXPECT_EQ(CNelUnicode::IsUtf8(c.strIn.c_str()), c.nWant);
        }
    }
    EXPECT_EQ(CNelUnicode::IsUtf8(nullptr), 0);
    // Only the given bytes count: a sequence cut by the length is invalid.
    EXPECT_EQ(CNelUnicode::IsUtf8("\xE6\x97\xA5", 2), -1);
}

// WHATWG decoding: each invalid sequence is one U+FFFD, and a byte that
// cannot continue a character is read again as the start of the next one.
TEST(UnicodeDecoder, InvalidSequencesAreReplacedAndNothingIsLost)
{
    using C = CNelUnicode;
    struct {
        int nCode;
        std::string strIn;
        std::vector<int> want;
    } cases[] = {
        {C::CODE_SJIS, "\x93\xFA\x82\n", {0x65E5, R, '\n'}},  // a lone lead byte before a line feed
        {C::CODE_SJIS, "a\x93\xFA\x82", {'a', 0x65E5, R}},    // ... and at the end
        {C::CODE_SJIS, "\x81\x39", {R, '9'}},
        {C::CODE_SJIS, "\x81\x7F", {R, 0x7F}},
        {C::CODE_SJIS, "\x85\x40", {R, '@'}},  // an empty cell with an ASCII trail byte
        {C::CODE_SJIS, "\x85\x9F", {R}},
        {C::CODE_SJIS, "\x81\x81\x40", {0xFF1D, '@'}},
        {C::CODE_SJIS, "\xA0\xFD\xFE\xFF", {R, R, R, R}},
        {C::CODE_SJIS, "\x80\xB1\xDF", {0x80, 0xFF71, 0xFF9F}},
        {C::CODE_SJIS, "\x87\x40\xED\x40\xFA\x40\xFB\xFC\xF0\x40\xF9\xFC",
         {0x2460, 0x7E8A, 0x2170, 0x9AD9, 0xE000, 0xE757}},
        {C::CODE_EUCJP, "\xC6\xFC\x8E\xB1\xAD\xA1\xFC\xF1", {0x65E5, 0xFF71, 0x2460, 0x2170}},
        {C::CODE_EUCJP, "\xC6\n", {R, '\n'}},
        {C::CODE_EUCJP, "\xC6", {R}},
        {C::CODE_EUCJP, "\x8E\x41", {R, 'A'}},
        {C::CODE_EUCJP, "\x8E\xE0", {R}},
        {C::CODE_EUCJP, "\xA1\x20", {R, ' '}},
        {C::CODE_EUCJP, "\x8F\xB0\xA1x", {R, 'x'}},  // JIS X 0212: one character, not in the table
        {C::CODE_EUCJP, "\x8F\xB0", {R}},
        {C::CODE_EUCJP, "\x80\xA0\xFF\xA9\xA1", {R, R, R, R}},
        {C::CODE_UTF8, "\xE6\x97\n", {R, '\n'}},
        {C::CODE_UTF8, "\xE3\xE3\x81\x82", {R, 0x3042}},
        {C::CODE_UTF8, "\xF0\x80\x80\x80", {R, R, R, R}},
        {C::CODE_UTF8, "\xED\xA0\x80", {R, R, R}},
        {C::CODE_UTF8, "\xF0\x9F\x98", {R}},
        {C::CODE_UTF8, "\xF0\x9F\x98\x80\xC3", {0x1F600, R}},
        {C::CODE_UTF8, "\xE3\xFF", {R, R}},
    };
    for (const auto& c : cases) {
        int nReplaced = 0;
        EXPECT_EQ(Decode(c.nCode, c.strIn, &nReplaced), c.want) << c.nCode << " " << oraclerun::Hex(c.strIn);
        int nWant = 0;
        for (int cp : c.want)
            nWant += cp == R;
        EXPECT_EQ(nReplaced, nWant) << oraclerun::Hex(c.strIn);
    }
}

TEST(UnicodeDecoder, WholeTextsToUtf8)
{
    int nReplaced = -1;
    CNelString str = CNelUnicode::ToUtf8(CNelUnicode::CODE_SJIS, "\x93\xFA\x96\x7B \x82", 6, &nReplaced);
    EXPECT_STREQ(str.pszText, "\xE6\x97\xA5\xE6\x9C\xAC \xEF\xBF\xBD");
    EXPECT_EQ(nReplaced, 1);
    str = CNelUnicode::ToUtf8(CNelUnicode::CODE_EUCJP, "\xC6\xFC\xCB\xDC", 4);
    EXPECT_STREQ(str.pszText, "\xE6\x97\xA5\xE6\x9C\xAC");
    str = CNelUnicode::ToUtf8(CNelUnicode::CODE_UTF8, "ok\xC0", 3, &nReplaced);
    EXPECT_STREQ(str.pszText, "ok\xEF\xBF\xBD");
    EXPECT_EQ(nReplaced, 1);
}

TEST(UnicodeTable, PairsAndCodePoints)
{
    struct {
        int c2, c1, cp;
    } pairs[] = {
        {0x46, 0x7C, 0x65E5},  // 日
        {0x21, 0x41, 0xFF5E},  // ～ as Windows reads 0x2141
        {0x2D, 0x21, 0x2460},  // ①, NEC row 13
        {0x93, 0x21, 0x2170},  // ⅰ, IBM extension (Shift_JIS 0xFA40)
        {0x79, 0x21, 0x7E8A},  // 纊, NEC-selected IBM extension (0xED40)
        {0x7F, 0x21, 0xE000},  // user-defined (0xF040)
        {0x92, 0x7E, 0xE757},  // user-defined (0xF9FC)
        {0, 'A', 'A'}, {2, 0x31, 0xFF71}, {8, 0x69, 0xE9},
        {0x29, 0x21, -1}, {0x22, 0x2F, -1}, {0x98, 0x21, -1}, {0x99, 0x21, -1}, {0x46, 0x7F, -1},
        {-1, 0, -1}, {2, 0x60, -1},
    };
    for (const auto& p : pairs)
        EXPECT_EQ(CNelUnicode::PairToUnicode(p.c2, p.c1), p.cp) << std::hex << p.c2 << " " << p.c1;

    struct {
        int cp;
        bool bEuc;
        int c2, c1;  // 0, 0: no pair
    } back[] = {
        {0x65E5, false, 0x46, 0x7C}, {0x65E5, true, 0x46, 0x7C},
        {0x2170, false, 0x93, 0x21},   // ⅰ: the IBM row, as browsers write Shift_JIS
        {0x2170, true, 0x7C, 0x71},    // ... and the NEC-selected row in EUC-JP (0xFCF1)
        {0x2460, false, 0x2D, 0x21},   // ①: row 13 before the IBM rows
        {0xFFE2, false, 0x22, 0x4C},   // ￢: row 2 before both extension copies
        {0x2235, false, 0x22, 0x68},   // ∵
        {0xFF5E, false, 0x21, 0x41}, {0x301C, false, 0x21, 0x41},  // ～ and WAVE DASH
        {0x2016, false, 0x21, 0x42}, {0x2212, false, 0x21, 0x5D}, {0x00A2, false, 0x21, 0x71},
        {0x00A3, false, 0x21, 0x72}, {0x00AC, false, 0x22, 0x4C},
        {0xE000, false, 0x7F, 0x21}, {0xE000, true, 0, 0}, {0xE758, false, 0, 0},
        {'A', false, 0, 'A'}, {0xFF71, true, 2, 0x31},
        {0x00A5, false, 0, 0}, {0x203E, false, 0, 0}, {0x1F600, false, 0, 0}, {0x20BB7, false, 0, 0},
        {0x00E9, false, 0, 0}, {0x80, false, 0, 0}, {-1, false, 0, 0},
    };
    for (const auto& b : back) {
        int c2 = 0, c1 = 0;
        bool bOk = CNelUnicode::UnicodeToPair(b.cp, c2, c1, b.bEuc);
        EXPECT_EQ(bOk, b.c2 != 0 || b.c1 != 0) << std::hex << b.cp;
        if (bOk) {
            EXPECT_TRUE(c2 == b.c2 && c1 == b.c1) << std::hex << b.cp << ": " << c2 << " " << c1;
        }
    }
}

// Every character of the table goes back to a pair of its own code point,
// also where EUC-JP takes another pair; EUC-JP's pairs are rows up to 0x7E.
TEST(UnicodeTable, EveryCharacterRoundTrips)
{
    int nChars = 0, nBad = 0, nEucElsewhere = 0;
    for (int c2 = 0x21; c2 <= 0x98; c2++) {
        for (int c1 = 0x21; c1 <= 0x7E; c1++) {
            int cp = CNelUnicode::PairToUnicode(c2, c1);
            if (cp < 0)
                continue;
            nChars++;
            int s2, s1, e2, e1;
            bool bSjis = CNelUnicode::UnicodeToPair(cp, s2, s1);
            bool bEuc = CNelUnicode::UnicodeToPair(cp, e2, e1, true);
            bool bPrivate = cp >= 0xE000 && cp <= 0xE757;
            bool bOk = bSjis && CNelUnicode::PairToUnicode(s2, s1) == cp &&
                       (bPrivate ? !bEuc : bEuc && e2 <= 0x7E && CNelUnicode::PairToUnicode(e2, e1) == cp);
            nEucElsewhere += bEuc && c2 == s2 && c1 == s1 && (e2 != s2 || e1 != s1);
            if (!bOk && nBad++ < 5)
                ADD_FAILURE() << std::hex << c2 << " " << c1 << " U+" << cp;
        }
    }
    EXPECT_EQ(nBad, 0);
    EXPECT_EQ(nChars, 7724 + 1880);  // the repertoire and the user-defined area
    EXPECT_EQ(nEucElsewhere, 373);   // IBM extensions, which EUC-JP writes in the NEC-selected rows
}

TEST(UnicodeTable, JisX0208AndIso2022Jp)
{
    struct {
        int c2, c1;
        bool bJis;
    } pairs[] = {
        {0x46, 0x7C, true}, {0x21, 0x21, true}, {0x74, 0x26, true}, {0x74, 0x27, false},
        {0x22, 0x2F, false}, {0x2D, 0x21, false}, {0x79, 0x21, false}, {0x93, 0x21, false},
        {0x7F, 0x21, false}, {0, 'A', false}, {2, 0x31, false},
    };
    for (const auto& p : pairs)
        EXPECT_EQ(CNelUnicode::IsJisX0208(p.c2, p.c1), p.bJis) << std::hex << p.c2 << " " << p.c1;
    int nJis = 0;
    for (int c2 = 0; c2 < 0x100; c2++)
        for (int c1 = 0; c1 < 0x100; c1++)
            nJis += CNelUnicode::IsJisX0208(c2, c1);
    EXPECT_EQ(nJis, 6879);

    struct {
        std::string strText;
        bool bCarries;
    } texts[] = {
        {"", true}, {"Taro\t1\r\n", true}, {"\xE6\x97\xA5\xE6\x9C\xAC", true},  // 日本
        {"\xEF\xBD\x9E\xE3\x80\x9C", true},                                      // ～〜
        {"\xEF\xBD\xB6\xEF\xBE\x9E", true},                                      // ｶﾞ
        {"\xE2\x91\xA0", false},                                                 // ①
        {"\xE2\x85\xB0", false},                                                 // ⅰ
        {"\xE9\xAB\x99", false},                                                 // 髙
        {"\xC2\xA5", false},                                                     // ¥
        {"\xE2\x82\xAC", false},                                                 // €
        {"\xF0\x9F\x98\x80", false},                                             // 😀
        {"\xEE\x80\x80", false},                                                 // user-defined
        {"a\x1b$B", false}, {"\x0e", false}, {"\x93\xFA", false},
    };
    for (const auto& t : texts)
        EXPECT_EQ(CNelUnicode::Iso2022JpCarries(t.strText.c_str()), t.bCarries) << oraclerun::Hex(t.strText);
}

// Half-width katakana with and without a following mark give what the
// converter's "-j" path writes for the same Shift_JIS text.
TEST(UnicodeKana, FullWidthAsTheConverterWritesIt)
{
    int nBad = 0;
    for (int k = 0xFF61; k <= 0xFF9F; k++) {
        for (int cpNext : {-1, 0xFF9E, 0xFF9F, int('a'), 0xFF71}) {
            std::vector<int> text = {k};
            if (cpNext >= 0)
                text.push_back(cpNext);
            std::string strSjis, strJis;
            std::vector<int> full;
            for (int cp : text) {
                int c2, c1;
                CNelUnicode::UnicodeToPair(cp, c2, c1);
                strSjis += (char)(c2 == 2 ? c1 | 0x80 : c1);
            }
            for (size_t i = 0; i < text.size(); i++) {
                bool bJoined;
                full.push_back(CNelUnicode::FullWidthKana(text[i], i + 1 < text.size() ? text[i + 1] : -1, bJoined));
                i += bJoined;
            }
            bool bKanji = false;
            for (int cp : full) {
                int c2, c1;
                CNelUnicode::UnicodeToPair(cp, c2, c1);
                if ((c2 != 0) != bKanji)
                    strJis += c2 != 0 ? "\x1b$B" : "\x1b(B";
                bKanji = c2 != 0;
                if (bKanji)
                    strJis += (char)c2;
                strJis += (char)c1;
            }
            if (bKanji)
                strJis += "\x1b(B";
            CNelString strConv = kanji_main("-jS", strSjis.data(), (int)strSjis.size());
            if (strJis != strConv.pszText && nBad++ < 5)
                ADD_FAILURE() << "U+" << std::hex << k << " then " << cpNext << ": "
                              << oraclerun::Hex(strJis) << " vs " << oraclerun::Hex(strConv.pszText);
        }
    }
    EXPECT_EQ(nBad, 0);
    bool bJoined = true;
    EXPECT_EQ(CNelUnicode::FullWidthKana('A', 0xFF9E, bJoined), 'A');
    EXPECT_FALSE(bJoined);
    EXPECT_EQ(CNelUnicode::FullWidthKana(0xFF73, 0xFF9E, bJoined), 0x30F4);  // ｳﾞ → ヴ
    EXPECT_TRUE(bJoined);
}

TEST(UnicodeReferences, OnlyValidReferencesBecomeCharacters)
{
    struct {
        const char* pszIn;
        std::string strOut;
        int nCount;
    } cases[] = {
        {"&#128512;", Utf8(0x1F600), 1},
        {"&#x1F600;&#X1f600;", Utf8(0x1F600) + Utf8(0x1F600), 2},
        {"a&#20316;b &#169;", "a" + Utf8(0x4F5C) + "b " + Utf8(0xA9), 2},
        {"&#0000160;&&#160;", Utf8(0xA0) + "&" + Utf8(0xA0), 2},
        {"&#1114111;", Utf8(0x10FFFF), 1},
        {"&#65;&#x3C;&#27;&#x85;&#0;", "&#65;&#x3C;&#27;&#x85;&#0;", 0},  // ASCII and controls
        {"&#xD800;&#57343;&#1114112;&#99999999999999999999;", "&#xD800;&#57343;&#1114112;&#99999999999999999999;", 0},
        {"&#128512 &#;&#x;&#xG1;&# 1;&#12a;", "&#128512 &#;&#x;&#xG1;&# 1;&#12a;", 0},
        {"&amp;#128512; &#x26;", "&amp;#128512; &#x26;", 0},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        int nCount = -1;
        EXPECT_EQ(std::string(CNelUnicode::DecodeReferences(c.pszIn, &nCount).pszText), c.strOut) << c.pszIn;
        EXPECT_EQ(nCount, c.nCount) << c.pszIn;
    }
    EXPECT_STREQ(CNelUnicode::DecodeReferences(nullptr).pszText, "");
}

// Inputs far beyond any form: quadratic work could not finish in the
// test's time, linear work takes a fraction of a second.
TEST(UnicodeDecoder, LargeTextsInLinearTime)
{
    std::string strSjis;
    for (int i = 0; i < 1000000; i++)
        strSjis += "\x93\xFA" "a";
    CNelString str = CNelUnicode::ToUtf8(CNelUnicode::CODE_SJIS, strSjis.data(), (int)strSjis.size());
    EXPECT_EQ(std::strlen(str.pszText), 4000000u);
    std::string strRefs;
    for (int i = 0; i < 300000; i++)
        strRefs += "&#20316;&#";
    strRefs += std::string(1000000, '0');
    int nDecoded = 0;
    str = CNelUnicode::DecodeReferences(strRefs.c_str(), &nDecoded);
    EXPECT_EQ(nDecoded, 300000);
    EXPECT_EQ(CNelUnicode::IsUtf8(str.pszText), 1);
}

// --- Against Python's codecs -------------------------------------------

// Lines: code ("s" Shift_JIS, "e" EUC-JP), input bytes, our UTF-8.
// Shift_JIS is compared with cp932 directly. Python's euc_jp codec lacks
// NEC row 13 and the NEC-selected IBM extensions (and maps 0xA1C1 to WAVE
// DASH), so an EUC-JP pair's expected character is found through its
// pointer: the cp932 character of the Shift_JIS pair with the same pointer.
// Where cp932 rejects a pair, one U+FFFD is expected, then the trail byte
// when it is ASCII. The single bytes 0xA0 and 0xFD..0xFF, which cp932 reads
// as U+F8F0..U+F8F3, are errors for WHATWG (and here).
const char* const DECODE_SCRIPT = R"PY(
import sys
def sjis_of_pointer(p):
    lead, trail = divmod(p, 188)
    return bytes([lead + (0x81 if lead < 0x1f else 0xc1), trail + (0x40 if trail < 0x3f else 0x41)])
def cp932(b, trail):
    try:
        return b.decode('cp932')
    except UnicodeDecodeError:
        return '\ufffd' + (chr(trail) if trail < 0x80 else '')
n = bad = 0
for line in open(sys.argv[1]):
    code, i, o = (bytes.fromhex(f) if f != '-' else b'' for f in line.split())
    n += 1
    if code == b's' and len(i) == 1:
        want = '\ufffd' if i[0] in (0xa0, 0xfd, 0xfe, 0xff) or 0x81 <= i[0] <= 0x9f or i[0] >= 0xe0 else i.decode('cp932')
    elif code == b's':
        want = cp932(i, i[1])
    elif i[0] == 0x8e:
        want = cp932(i[1:], 0x80)
    else:
        want = cp932(sjis_of_pointer((i[0] - 0xa1) * 94 + i[1] - 0xa1), 0x80)
    if o.decode('utf-8') != want:
        bad += 1
        if bad <= 10:
            print('mismatch', code, i.hex(), repr(o.decode('utf-8')), repr(want))
print('checked', n, 'bad', bad)
)PY";

TEST(UnicodeOracle, EveryShiftJisAndEucJpCharacterAsCp932ReadsIt)
{
    std::string strData;
    size_t nLines = 0;
    auto add = [&](const char* pszCode, int nCode, const std::string& strIn) {
        CNelString str = CNelUnicode::ToUtf8(nCode, strIn.data(), (int)strIn.size());
        strData += oraclerun::Line({pszCode, strIn, str.pszText});
        nLines++;
    };
    for (int b = 1; b < 0x100; b++)
        add("s", CNelUnicode::CODE_SJIS, std::string(1, (char)b));
    for (int nLead = 0x81; nLead <= 0xFC; nLead++) {
        if (nLead >= 0xA0 && nLead < 0xE0)
            continue;
        for (int nTrail = 1; nTrail < 0x100; nTrail++)
            add("s", CNelUnicode::CODE_SJIS, std::string{(char)nLead, (char)nTrail});
    }
    for (int nLead = 0xA1; nLead <= 0xFE; nLead++)
        for (int nTrail = 0xA1; nTrail <= 0xFE; nTrail++)
            add("e", CNelUnicode::CODE_EUCJP, std::string{(char)nLead, (char)nTrail});
    for (int nTrail = 0xA1; nTrail <= 0xDF; nTrail++)
        add("e", CNelUnicode::CODE_EUCJP, std::string{'\x8E', (char)nTrail});
    std::string strOut = oraclerun::Run("python3", DECODE_SCRIPT, strData);
    EXPECT_NE(strOut.find(oraclerun::Clean(nLines)), std::string::npos) << strOut;
}

// One line per BMP code point but NUL and the surrogates: the character in
// UTF-8, and what fn says of it.
const size_t kBmpLines = 0xFFFF - 0x800;
std::string BmpLines(const std::function<std::string(int)>& fn)
{
    std::string strData;
    for (int cp = 1; cp <= 0xFFFF; cp++)
        if (cp < 0xD800 || cp > 0xDFFF)
            strData += oraclerun::Line({Utf8(cp), fn(cp)});
    return strData;
}

// Lines: a BMP code point in UTF-8, the Shift_JIS bytes of our pair for it
// ("-" when there is none). Python's cp932 encoder writes the NEC-selected
// rows (0xED, 0xEE) where browsers, and we, write the IBM rows (0xFA..0xFC)
// for the same character; and it also writes U+0080 and U+F8F0..U+F8F3 as
// single bytes, which no browser does. Anything else must agree exactly,
// including the JIS X 0208 standard's variants (U+301C and the like), which
// both write on the Windows cells.
const char* const REVERSE_SCRIPT = R"PY(
import sys
n = bad = ibm = 0
python_only = []
for line in open(sys.argv[1]):
    c, o = line.split()
    n += 1
    ch = bytes.fromhex(c).decode('utf-8')
    ours = bytes.fromhex(o) if o != '-' else None
    try:
        py = ch.encode('cp932')
    except UnicodeEncodeError:
        py = None
    if ours == py:
        continue
    if ours and py and len(ours) == 2 and 0xfa <= ours[0] <= 0xfc and py[0] in (0xed, 0xee) \
            and ours.decode('cp932') == py.decode('cp932') == ch:
        ibm += 1
    elif ours is None and py is not None:
        python_only.append('%04X' % ord(ch))
    else:
        bad += 1
        if bad <= 10:
            print('mismatch U+%04X' % ord(ch), o, py.hex() if py else '-')
print('ibm', ibm)
print('python-only', ' '.join(python_only))
print('checked', n, 'bad', bad)
)PY";

TEST(UnicodeOracle, ReverseMapAgainstCp932Encoder)
{
    std::string strOut = oraclerun::Run("python3", REVERSE_SCRIPT, BmpLines([](int cp) {
        int c2, c1;
        if (!CNelUnicode::UnicodeToPair(cp, c2, c1))
            return std::string();
        return c2 == 0 ? std::string(1, (char)c1) : c2 == 2 ? std::string(1, (char)(c1 | 0x80)) : SjisOfPair(c2, c1);
    }));
    EXPECT_NE(strOut.find(oraclerun::Clean(kBmpLines)), std::string::npos) << strOut;
    EXPECT_NE(strOut.find("ibm 373\n"), std::string::npos) << strOut;
    EXPECT_NE(strOut.find("python-only 0080 F8F0 F8F1 F8F2 F8F3\n"), std::string::npos) << strOut;
}

// Lines: a BMP code point in UTF-8, "1" when we say ISO-2022-JP carries it.
// Python's view: ASCII but ESC, SO, SI; half-width katakana (made full
// width); JIS X 0208 characters (oraclerun::PY_JIS_X0208).
const std::string CARRIES_SCRIPT = std::string(oraclerun::PY_JIS_X0208) + R"PY(
import sys
def carries(ch):
    o = ord(ch)
    if o < 0x80:
        return o not in (0x1b, 0x0e, 0x0f)
    return 0xff61 <= o <= 0xff9f or jis_x0208(ch)
n = bad = 0
for line in open(sys.argv[1]):
    c, f = (bytes.fromhex(x) for x in line.split())
    n += 1
    ch = c.decode('utf-8')
    if carries(ch) != (f == b'1'):
        bad += 1
        if bad <= 10:
            print('mismatch U+%04X' % ord(ch), f)
print('checked', n, 'bad', bad)
)PY";

TEST(UnicodeOracle, Iso2022JpRepertoire)
{
    std::string strOut = oraclerun::Run("python3", CARRIES_SCRIPT, BmpLines([](int cp) {
        return std::string(CNelUnicode::Iso2022JpCarries(cp) ? "1" : "0");
    }));
    EXPECT_NE(strOut.find(oraclerun::Clean(kBmpLines)), std::string::npos) << strOut;
}

}  // namespace
