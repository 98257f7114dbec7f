// Byte-exact behaviour of the kanji code converter: the front end and option
// parser, detection and escapes, encoded-word decoding, the ISO-2022-JP and
// header writers and the other output stages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "nelkanji.h"
#include "testutil.h"

namespace {

using testutil::Base64;
using testutil::Hex;

const std::string KI = "\x1b$B";  // into JIS X 0208
const std::string KO = "\x1b(B";  // back to ASCII
const std::string JP_B = "=?ISO-2022-JP?B?";

std::string Conv(const char* pszOpt, const std::string& strIn)
{
    CNelString str = kanji_main(pszOpt, strIn.data(), (int)strIn.size());
    return str.pszText;
}

std::string Rep(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

struct Case {
    const char* pszOpt;
    std::string strIn;
    std::string strOut;
};

void ExpectCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        std::string strGot = Conv(c.pszOpt, c.strIn);
        EXPECT_EQ(strGot, c.strOut) << "options '" << c.pszOpt << "' input " << Hex(c.strIn)
                                    << "\n  got      " << Hex(strGot) << "\n  expected "
                                    << Hex(c.strOut);
    }
}

// Shift_JIS 0x93FA 0x967B 0x8CEA, JIS 0x467C 0x4B5C 0x386C
const std::string NICHI = "\x93\xFA", HON = "\x96\x7B", GO = "\x8C\xEA";
const std::string W_NIHON = "=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=";
const std::string W_GO = "=?ISO-2022-JP?B?GyRCOGwbKEI=?=";

TEST(KanjiFrontEnd, EmptyNullAndDefaults)
{
    for (const char* pszOpt : {"-j", "-jM", "-t", "", "-MB", "-ef72c", "--mac"})
        EXPECT_EQ(Conv(pszOpt, ""), "") << pszOpt;
    EXPECT_EQ(Conv(nullptr, "abc"), "");
    CNelString str = kanji_main("-j", nullptr, 3);
    EXPECT_STREQ(str.pszText, "");
    // Only the given number of bytes is read; the input need not end in NUL.
    EXPECT_EQ(std::string(kanji_main("-j", "abcdef", 3).pszText), "abc");
    EXPECT_EQ(std::string(kanji_main("-j", "abc", -5).pszText), "");

    ExpectCases({
        {"-j", "Plain ASCII, spaces\tand tabs.\r\nSecond line\n", "Plain ASCII, spaces\tand tabs.\r\nSecond line\n"},
        // Without a leading '-' nothing is parsed: Shift_JIS output.
        {"", "\xC6\xFC", NICHI},
        {"j", "\xC6\xFC", NICHI},
        {"--", "\xC6\xFC", NICHI},
        {"-t", W_NIHON + "\xA4\xA2\x1b$B\x8E", W_NIHON + "\xA4\xA2\x1b$B\x8E"},
        {"-jq", "\xC6\xFC", KI + "F|" + KO},
        {"-j-", "\xC6\xFC", KI + "F|" + KO},
        {"--euc", NICHI, "\xC6\xFC"},
        {"--eucx", NICHI, NICHI},
        // Forced EUC-JP input reads 0xE0 0x40 as EUC, detection as Shift_JIS.
        {"--euc-input", "\xE0\x40", "\xE0\xBE"},
        {"-s", "\xE0\x40", "\xE0\x40"},
        // A decoded 0 byte ends the result.
        {"-j", "ab=?ISO-8859-1?Q?x=00y?=cd", "abx"},
    });
}

TEST(KanjiFrontEnd, KanjiConvMembers)
{
    CNelString str(NICHI.c_str());
    EXPECT_STREQ(str.KanjiConv("-j").pszText, (KI + "F|" + KO).c_str());
    EXPECT_STREQ(str.pszText, (KI + "F|" + KO).c_str());
    EXPECT_STREQ(CNelString::KanjiConv("-e", NICHI.c_str()).pszText, "\xC6\xFC");
    EXPECT_STREQ(CNelString::KanjiConv("-e", nullptr).pszText, "");
    CNelString strNone;
    strNone._Free();
    EXPECT_STREQ(strNone.KanjiConv("-j").pszText, "");
}

TEST(KanjiFrontEnd, StreamsAndGrowth)
{
    using namespace nelkanji;
    unsigned char ab[] = {'a', 'b'};
    VFILE f = {ab, 2, 0};
    EXPECT_EQ(std_ungetc('x', &f), EOF);  // nothing read yet
    EXPECT_EQ(std_getc(&f), 'a');
    EXPECT_EQ(std_getc(&f), 'b');
    EXPECT_EQ(std_getc(&f), EOF);
    EXPECT_EQ(std_ungetc(EOF, &f), EOF);  // pushing back the end changes nothing
    EXPECT_EQ(f.pos, 2);
    EXPECT_EQ(std_ungetc('b', &f), 'b');
    EXPECT_EQ(std_getc(&f), 'b');

    fout.buf = (unsigned char*)malloc(11);
    fout.size = 10;
    fout.pos = 0;
    for (int i = 0; i < 1500; i++)
        std_putc('A' + i % 26);
    EXPECT_EQ(fout.pos, 1500);
    EXPECT_GE(fout.size, 1500);
    for (int i = 0; i < 1500; i++)
        ASSERT_EQ(fout.buf[i], 'A' + i % 26) << i;

    // A full block grows by half at least, so a long output is copied a
    // bounded number of times; a reservation makes room for all it asks.
    fout.buf = (unsigned char*)realloc(fout.buf, 100001);
    fout.size = fout.pos = 100000;
    std_putc('x');
    EXPECT_GE(fout.size, 150000);
    EXPECT_EQ(fout.buf[100000], 'x');
    EXPECT_EQ(fout.buf[1499], 'A' + 1499 % 26);
    fout_reserve(1 << 20);
    EXPECT_GE(fout.size - fout.pos, 1 << 20);
    free(fout.buf);
    fout.buf = nullptr;
    fout.size = fout.pos = 0;
}

TEST(KanjiFrontEnd, UnassembledLinkEndsTheProcess)
{
    EXPECT_EXIT(nelkanji::no_connection(0, 'a'), ::testing::ExitedWithCode(1),
                "^Module connection faileur\\.\n$");
}

TEST(KanjiFrontEnd, EveryCallStartsAfresh)
{
    // Conversions that end with state still set: an open header word, an
    // unfinished Base64 group, an unclosed encoded-word, hold mode, JIS mode,
    // a pending half-width katakana, a waiting CR, folding.
    const std::vector<Case> dirty = {
        {"-jM", NICHI, ""},
        {"-MB", "ab", ""},
        {"-j", "=?ISO-2022-JP?B?GyRC", ""},
        {"-ju", "=?ISO-2022-JP?B?GyRC", ""},
        {"-j", "\xE0\xA1\xE0", ""},
        {"-j", "\x1b$BF", ""},
        {"-jS", "\xB6", ""},
        {"-jc", "a\r", ""},
        {"-jf10", "aaaaaaaa bbbbbbb", ""},
        {"-jmN", "=?x?Q?a", ""},
        {"-jB", "$", ""},
        {"-jZ2l", "\xA1", ""},
    };
    const std::vector<Case> reference = {
        {"-jM", NICHI + HON + "\n", JP_B + "GyRCRnxLXBsoQg==?= \n"},
        {"-j", "a\r\nb" + W_NIHON, "a\r\nb" + KI + "F|K\\" + KO},
        {"-j", "\xB1\xB2", KI + "12" + KO},
        {"-j", "\xA1\xA1", KI + "!!" + KO},
        {"-MB", "abcd", "YWJjZA=="},
        {"", "\xC6\xFC", NICHI},
    };
    for (const Case& d : dirty) {
        for (const Case& r : reference) {
            Conv(d.pszOpt, d.strIn);
            EXPECT_EQ(Conv(r.pszOpt, r.strIn), r.strOut) << "after '" << d.pszOpt << "' " << Hex(d.strIn);
        }
    }
}

// The option parser: each row lists the variables it sets; all others must
// keep their start values.
TEST(KanjiOptions, LettersAndLongOptions)
{
    using namespace nelkanji;
    struct Row {
        const char* pszOpt;
        conv_t out;  // expected output_conv
        std::vector<std::pair<int*, int>> set;
    };
    const std::vector<Row> rows = {
        {"-j", j_oconv, {}},
        {"-n", j_oconv, {}},
        {"-js", s_oconv, {}},
        {"-e", e_oconv, {}},
        {"-J", s_oconv, {{&input_f, 4}}},
        {"-E", s_oconv, {{&input_f, 4}}},
        {"-S", s_oconv, {{&input_f, 5}, {&x0201_f, 1}}},
        {"-xS", s_oconv, {{&input_f, 5}, {&x0201_f, 0}}},
        {"-Sx", s_oconv, {{&input_f, 5}, {&x0201_f, 0}}},
        {"-l", s_oconv, {{&input_f, 6}, {&iso8859_f, 1}}},
        {"-X", s_oconv, {{&x0201_f, 1}}},
        {"-Z", s_oconv, {{&alpha_f, 1}}},
        {"-Z2", s_oconv, {{&alpha_f, 4}}},
        {"-Z1Z2", s_oconv, {{&alpha_f, 6}}},
        {"-B", s_oconv, {{&broken_f, 1}}},
        {"-B1B2", s_oconv, {{&broken_f, 6}}},
        {"-M", s_oconv, {{&mimeout_f, 1}}},
        {"-MB", s_oconv, {{&mimeout_f, 7}, {&mimeout_mode, 'B'}}},
        {"-MQ", s_oconv, {{&mimeout_f, 7}, {&mimeout_mode, 'Q'}}},
        {"-mB", s_oconv, {{&mimebuf_f, 7}, {&mime_decode_mode, 'B'}}},
        {"-mQ", s_oconv, {{&mimebuf_f, 7}, {&mime_decode_mode, 'Q'}}},
        {"-mN", s_oconv, {{&mime_f, 1}}},
        {"-m0mS", s_oconv, {}},
        {"-m0", s_oconv, {{&mime_f, 0}}},
        {"-m", s_oconv, {}},
        {"-u", s_oconv, {{&unbuf_f, 1}}},
        {"-ub", s_oconv, {}},
        {"-t", s_oconv, {{&nop_f, 1}}},
        {"-r", s_oconv, {{&rot_f, 1}}},
        {"-c", s_oconv, {{&crmode_f, 1}}},
        {"-d", s_oconv, {{&crmode_f, 10}}},
        {"-Lu", s_oconv, {{&crmode_f, 10}}},
        {"-Lm", s_oconv, {{&crmode_f, 13}}},
        {"-Lw", s_oconv, {{&crmode_f, 1}}},
        {"-cL0", s_oconv, {}},
        {"-Lx", s_oconv, {{&x0201_f, 0}}},  // 'x' is read as an option of its own
        {"-f", s_oconv, {{&fold_f, 1}, {&fold_len, 60}}},
        {"-f0", s_oconv, {{&fold_f, 1}, {&fold_len, 60}}},
        {"-f9000", s_oconv, {{&fold_f, 1}, {&fold_len, 60}}},
        {"-f99999999999999999999", s_oconv, {{&fold_f, 1}, {&fold_len, 60}}},
        {"-f8191", s_oconv, {{&fold_f, 1}, {&fold_len, 8191}}},
        {"-f72j", j_oconv, {{&fold_f, 1}, {&fold_len, 72}}},
        {"-i@", s_oconv, {{&kanji_intro, '@'}}},
        {"-oJ", s_oconv, {{&ascii_intro, 'J'}}},
        {"-oH", s_oconv, {{&ascii_intro, 'H'}}},
        {"-jq7#", j_oconv, {}},
        {"-j-", j_oconv, {}},
        {"--", s_oconv, {}},
        {"--base64", j_oconv, {{&mimeout_f, 7}, {&mimeout_mode, 'B'}}},
        {"--euc", e_oconv, {}},
        {"--euc-input", s_oconv, {{&input_f, 4}}},
        {"--fj", j_oconv, {}},
        {"--help", s_oconv, {}},
        {"--jis", j_oconv, {}},
        {"--jis-input", s_oconv, {{&input_f, 4}}},
        {"--mac", s_oconv, {{&crmode_f, 13}}},
        {"--mime", j_oconv, {{&mimeout_f, 1}}},
        {"--mime-input", s_oconv, {}},
        {"--msdos", s_oconv, {{&crmode_f, 1}}},
        {"--sjis", s_oconv, {}},
        {"--sjis-input", s_oconv, {{&input_f, 5}, {&x0201_f, 1}}},
        {"--unix", e_oconv, {{&crmode_f, 10}}},
        {"--version", s_oconv, {}},
        {"--windows", s_oconv, {{&crmode_f, 1}}},
        {"--eucx", s_oconv, {}},
        {"-c--eucx", s_oconv, {{&crmode_f, 1}}},   // letters before stay in force
        {"--jis" "x", s_oconv, {}},
    };
    int* apAll[] = {&input_f, &x0201_f, &alpha_f, &mime_f, &mimebuf_f, &mime_decode_mode,
                    &unbuf_f, &mimeout_f, &mimeout_mode, &broken_f, &iso8859_f, &crmode_f,
                    &fold_f, &fold_len, &rot_f, &nop_f, &kanji_intro, &ascii_intro};
    reinit();
    std::vector<int> start;
    for (int* p : apAll)
        start.push_back(*p);
    for (const Row& row : rows) {
        reinit();
        options(row.pszOpt);
        EXPECT_TRUE(output_conv == row.out) << row.pszOpt;
        for (size_t i = 0; i < sizeof apAll / sizeof apAll[0]; i++) {
            int nWant = start[i];
            for (const auto& s : row.set)
                if (s.first == apAll[i])
                    nWant = s.second;
            EXPECT_EQ(*apAll[i], nWant) << row.pszOpt << ", variable " << i;
        }
    }
    // The start values themselves.
    EXPECT_EQ(start, (std::vector<int>{0, 3, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'B', 'B'}));
}

TEST(KanjiInput, DetectionAndHoldMode)
{
    const std::string E0A1 = "\xE0\xA1";
    ExpectCases({
        {"-j", NICHI + HON, KI + "F|K\\" + KO},
        {"-j", "\xC6\xFC\xCB\xDC", KI + "F|K\\" + KO},
        // Half-width katakana first: taken as one EUC-JP character.
        {"-j", "\xB1\xB2", KI + "12" + KO},
        {"-j", "\xE0\x40", KI + "_!" + KO},
        {"-j", E0A1, KI + "`!" + KO},  // undecided to the end: EUC-JP
        {"-j", "\xE0\n", ""},
        // Hold mode decided later, by a Shift_JIS or an EUC-JP byte.
        {"-j", E0A1 + "\x82\xA0", KI + "`#$\"" + KO},
        {"-j", E0A1 + "\xA4\xA2", KI + "`!$\"" + KO},
        {"-j", E0A1 + "a\x82\xA0", KI + "`#" + KO + "a" + KI + "$\"" + KO},
        // 64 held bytes at most: 31 pairs and the deciding pair are held
        // together; 32 undecided pairs go out as EUC-JP first.
        {"-j", Rep(E0A1, 31) + "\x82\xA0", KI + Rep("`#", 31) + "$\"" + KO},
        {"-j", Rep(E0A1, 32) + "\x82\xA0", KI + Rep("`!", 32) + "$\"" + KO},
        // Once established.
        {"-j", "\xC6\xFC\x8E\xB1", KI + "F|%\"" + KO},
        {"-j", "\xC6\xFC\x8E\x41" "b", KI + "F|" + KO + "b"},
        {"-j", "\xC6\xFC\x82\xA0", KI + "F|$\"" + KO},
        {"-j", NICHI + "\xB1", KI + "F|%\"" + KO},
        {"-j", NICHI + "\x93\x30x", KI + "F|" + KO + "x"},
        {"-j", NICHI + "\x93", KI + "F|" + KO},
    });
}

TEST(KanjiInput, EscapesAndShifts)
{
    ExpectCases({
        {"-j", KI + "F|K\\" + KO, KI + "F|K\\" + KO},
        {"-j", "\x1b$@F|\x1b(J", KI + "F|" + KO},
        {"-j", "\x1b$(BF|\x1b(H", KI + "F|" + KO},
        {"-j", "\x1b$(@F|", KI + "F|" + KO},
        // An odd byte eats the ESC; "(B" is then read as a kanji pair.
        {"-j", KI + "F" + KO, KI + "(B" + KO},
        {"-j", KI + "F\nF|" + KO, KI + "F|" + KO},
        {"-j", KI + "F|\n" + KO + "a", KI + "F|" + KO + "\na"},
        {"-j", "\x1bx", "\x1bx"},
        {"-j", "\x1b$x", "\x1b$x"},
        {"-j", "\x1b(x", "\x1b(x"},
        {"-j", "\x1b$(x", "\x1b$(x"},
        {"-j", "a\x1b$", "a"},
        {"-j", "a\x1b", "a"},
        {"-j", "a\x1b$(", "a"},
        {"-j", "\x1b(I1" + KO, KI + "%\"" + KO},
        {"-j", "\x0e" "1\x0f" "a", KI + "%\"" + KO + "a"},
        {"-j", "\x0e`\x0f", ""},
        // A control byte in katakana mode has no full-width form; it stays.
        {"-j", "\x1b(I1\n1" + KO, KI + "%\"\x1b(I\n" + KI + "%\"" + KO},
        {"-jx", "\x1b(I1\n1" + KO, "\x1b(I1\n1" + KO},
        {"-j", "a=", "a="},
        {"-j", "x==y=", "x==y="},
        // Repair of JIS text that lost its escapes.
        {"-jB", "$BF|K\\(B.", KI + "F|K\\" + KO + "."},
        {"-jB", "a$x(B", "a$x(B"},
        {"-j", "\x1b$FF|" + KO, "\x1b$FF|"},
        {"-jB1", "\x1b$FF|" + KO, KI + "F|" + KO},
        {"-jB1", "\x1b(FF|", "F|"},
        {"-j", KI + "F|\nab", KI + "F|" + KO + "\n" + KI + "ab" + KO},
        {"-jB2", KI + "F|\nab", KI + "F|" + KO + "\nab"},
    });
}

TEST(KanjiOutput, HalfWidthKatakanaAndAlphabet)
{
    ExpectCases({
        {"-jS", "\xB6\xDE", KI + "%," + KO},     // voiced
        {"-jS", "\xCA\xDF", KI + "%Q" + KO},     // semi-voiced
        {"-jS", "\xB1\xDE", KI + "%\"!+" + KO},  // no voiced form: the mark follows
        {"-jS", "\xB6\xDF", KI + "%+!," + KO},
        {"-jS", "\xB3\xDE", KI + "%t" + KO},
        {"-jS", "\xB6x", KI + "%+" + KO + "x"},
        {"-jS", "\xB6", KI + "%+" + KO},
        {"-jS", "\xB6\xB6\xDE", KI + "%+%," + KO},
        {"-jE", "\x8E\xB6\x8E\xDE", KI + "%," + KO},
        {"-jxS", "\xB1\xB2", "\x1b(I12" + KO},
        {"-jSx", "\xB1", "\x1b(I1" + KO},
        {"-jZ", "\xA3\xC1\xA3\xB9", "A9"},
        {"-jZ", "\xA1\xA4\xA1\xCA\xA1\xF7", ",(@"},
        {"-jZ", "\xA1\xA2", KI + "!\"" + KO},
        {"-jZ", "\xA1\xA1", KI + "!!" + KO},
        {"-jZ1", "\xA1\xA1", " "},
        {"-jZ2", "\xA1\xA1", "  "},
        {"-jx", "\xA3\xC1", KI + "#A" + KO},
    });
}

TEST(KanjiOutput, IsoOutputIntroducers)
{
    ExpectCases({
        {"-j", "a" + NICHI + "b", "a" + KI + "F|" + KO + "b"},
        {"-ji@", NICHI, "\x1b$@F|" + KO},
        {"-joJ", NICHI + "a", KI + "F|\x1b(Ja"},
        {"-jl", "a\xE9", "a\xE9"},
    });
}

TEST(KanjiEncodedWords, Decoding)
{
    std::string strLong = "=?ISO-2022-JP?B?" + std::string(1100, 'A') + "?=";
    // 14 + 4 * 252 + 2 = 1024 bytes fit the ring exactly; one group more does not.
    std::string strFits = "=?SHIFT_JIS?B?" + Rep("QUFB", 252) + "?=";
    std::string strOver = "=?SHIFT_JIS?B?" + Rep("QUFB", 253) + "?=";
    ExpectCases({
        {"-j", W_NIHON, KI + "F|K\\" + KO},
        {"-j", "=?iso-2022-jp?b?GyRCRnxLXBsoQg==?=", KI + "F|K\\" + KO},
        {"-j", "=?EUC-JP?B?xvzL3A==?=", KI + "F|K\\" + KO},
        {"-j", "=?SHIFT_JIS?B?k/qWew==?=", KI + "F|K\\" + KO},
        {"-e", "[" + W_NIHON + "]", "[\xC6\xFC\xCB\xDC]"},
        {"-j", "=?ISO-2022-JP?X?abc?=", "=?ISO-2022-JP?X?abc?="},
        {"-j", W_NIHON + "   x", KI + "F|K\\" + KO + "x"},
        {"-j", W_NIHON + " " + W_GO, KI + "F|K\\8l" + KO},
        {"-j", "=?iso-2022-jp?b?GyRC", "=?ISO-2022-JP?B?GyRC"},
        {"-j", "=?ISO-2022-JP?B?GyRC RnxLXBsoQg==?=", "=?ISO-2022-JP?B?GyRC RnxLXBsoQg==?="},
        {"-j", strLong, strLong},
        {"-j", strFits, Rep("AAA", 252)},
        {"-j", strOver, strOver},
        {"-j", "=?ISO-8859-1?Q?a_b=41?=", "a bA"},
        {"-j", "=?ISO-2022-JP?Q?=1B$BF|=1B(B?=", KI + "F|" + KO},
        {"-j", "=?ISO-8859-1?Q?ab=\ncd", "ab\ncd"},
        {"-j", "=?ISO-8859-1?Q?a?b?=c", "a?bc"},
        {"-j", "=?abc", "=?abc"},
        {"-j", "=?iso-8859-x", "=?iso-8859-x"},
        {"-j", "=?=?ISO-8859-1?Q?x?=", "=?x"},
        {"-j", "a=?", "a=?"},
        // A quoted-printable word before a Base64 word: the second one is
        // decoded from what was collected for it.
        {"-j", "=?ISO-8859-1?Q?x?= " + W_NIHON, "x" + KI + "F|K\\" + KO},
        {"-ju", W_NIHON, KI + "F|K\\" + KO},
        {"-ju", "=?ISO-2022-JP?B?GyRC", ""},
        {"-jm0", W_NIHON, W_NIHON},
        {"-j", "=?utf-8?b?QUJD?=", "=?utf-8?b?QUJD?="},
        // Lenient recognition: any charset name of up to 16 characters.
        {"-jmN", "=?utf-8?b?QUJD?=", "ABC"},
        {"-jmN", "=?x!y?B?QUJD?=", "=?x!y?B?QUJD?="},
        {"-jmN", "=?ab=?ISO-8859-1?Q?x?=", "=?abx"},
        {"-jmN", "=?abcdefghijklmnop?BxQUJD?=", "ABC"},
        {"-jmN", "=?abcdefghijklmnopq?B?QUJD?=", "=?abcdefghijklmnopq?B?QUJD?="},
        {"-jmN", "=?abcdefghijklmnopqr?B?QUJD?=", "=?abcdefghijklmnopqr?B?QUJD?="},
        {"-jmN", "=?x?Bz", "=?x?Bz"},
        {"-jmN", "=?x?B", ""},
        {"-jmN", "=?x", "=?x"},
        // Whole-body decoding.
        {"-jmB", "GyRCRnxL\nXBsoQg==", KI + "F|K\\" + KO},
        {"-jmQ", "a=41_b", "aA b"},
        {"-jmB", "QUJD?=  ?=QUJD", "ABCABC"},
        {"-jmB", Rep("?=", 200000) + "QUJD", "ABC"},
    });
}

TEST(KanjiHeader, PartExamplesAndFolding)
{
    std::string strKan = "\x8A\xBF";  // JIS 0x3441
    std::string strFirst = JP_B + Base64(KI + Rep("4A", 18) + KO) + "?= ";
    ASSERT_EQ(strFirst.size(), 75u);
    std::string strThirty = strFirst + "\n" + JP_B + Base64(KI + Rep("4A", 12) + KO) + "?= \n";
    std::string strA = "\x82\xA0", strI = "\x82\xA2";  // JIS 0x2422 0x2424
    ExpectCases({
        {"-jM", NICHI + HON + "\n", JP_B + "GyRCRnxLXBsoQg==?= \n"},
        {"-jM", NICHI + HON + GO + " x\n", JP_B + "GyRCRnxLXDhsGyhCIA==?= x\n"},
        {"-jM", NICHI + HON + " " + GO + "\n", JP_B + "GyRCRnxLXBsoQg==?=  " + JP_B + "GyRCOGwbKEI=?= \n"},
        {"-jM", Rep(strKan, 30) + "\n", strThirty},
        // Without a closing line feed the word stays open.
        {"-jM", NICHI, JP_B + "GyRCRnwbKE"},
        // A space on a group boundary joins the word; the word is closed
        // before it could grow past 75 characters.
        {"-jM", Rep(strA, 15) + " " + Rep(strI, 3) + "\n",
         JP_B + Base64(KI + Rep("$\"", 15) + KO + " ") + "?= \n" + JP_B + Base64(KI + Rep("$$", 3) + KO) + "?= \n"},
        // ASCII passes; a line feed goes in before a space once past 50.
        {"-jM", std::string(50, 'a') + " b\n", std::string(50, 'a') + " b\n"},
        {"-jM", std::string(51, 'a') + " b\n", std::string(51, 'a') + "\n b\n"},
        {"-jM", std::string(40, 'a') + "\n" + std::string(40, 'a') + " b\n",
         std::string(40, 'a') + "\n" + std::string(40, 'a') + " b\n"},
        {"-jM", "Re: " + NICHI + "\n", "Re: " + JP_B + "GyRCRnwbKEI=?= \n"},
        // Other output codes name their own charset.
        {"-sM", "\xC6\xFC\n", "=?SHIFT_JIS?B?k/o=?= \n"},
        {"-eM", NICHI + "\n", "=?EUC-JP?B?xvw=?= \n"},
        // Kept katakana go into a quoted-printable word, escapes and all.
        {"-jMxS", "\xB1\n", "=?ISO-2022-JP?Q?\x1b(I1\x1b(B?= \n"},
        // A stray 8-bit byte in ASCII mode is encoded like any other.
        {"-jM", "\x1b$\xA4\n", "\x1b$" + JP_B + "pA==?= \n"},
    });
}

TEST(KanjiOtherStages, EncodersFoldLineEndsRotation)
{
    const std::string K = "\xB0\xA1";   // EUC-JP, JIS 0x3021
    const std::string T = "\xA1\xA2";   // ideographic comma, may hang
    std::string strA55(55, 'a');
    ExpectCases({
        {"-e", NICHI, "\xC6\xFC"},
        {"-s", "\xC6\xFC", NICHI},
        {"-e", KI + "F|" + KO, "\xC6\xFC"},
        {"-exS", "\xB1", "\x8E\xB1"},
        {"-sxS", "\xB1", "\xB1"},
        {"-e", "\x1b(I1" + KO, "\xA5\xA2"},
        // Folding at 60.
        {"-jf", strA55 + " bcdefghij z", strA55 + " bcdefghij\nz\n"},
        {"-jf", strA55 + " " + std::string(20, 'b'), strA55 + " " + std::string(13, 'b') + "\n" + std::string(7, 'b') + "\n"},
        {"-jf", strA55 + " aaaa).", strA55 + " aaaa).\n"},
        {"-ef", Rep(K, 70), Rep(K, 30) + "\n" + Rep(K, 30) + "\n" + Rep(K, 10) + "\n"},
        {"-ef", Rep(K, 30) + T + Rep(K, 39), Rep(K, 30) + T + "\n" + Rep(K, 30) + "\n" + Rep(K, 9) + "\n"},
        {"-ef10", "aaaa bbbbb cccc", "aaaa bbbbb\ncccc\n"},
        {"-ef", "abc\ndef", "abc def\n"},
        {"-ef", K + "\n" + K, K + K + "\n"},
        {"-ef", "a\n\nb", "a \n\nb\n"},
        {"-ef", "a \t\xA1\xA1 b", "a b\n"},
        {"-ef", "a\r\nb", "a b\n"},
        {"-ef", "a\fb", "a\n\fb\n"},
        // Line ends.
        {"-jc", "a\nb\rc\r\nd\r", "a\r\nb\r\nc\r\nd\r\n"},
        {"-jd", "a\r\nb\rc", "a\nb\nc"},
        {"-jLm", "a\r\nb\nc", "a\rb\rc"},
        {"-jLw", "a\nb", "a\r\nb"},
        {"-jc", NICHI + "\n", KI + "F|" + KO + "\r\n"},
        // Rotation.
        {"-jr", "Hello, World", "Uryyb, Jbeyq"},
        {"-er", "\xC6\xFC", "\xF5\xCD"},
        // Whole-output Base64 and quoted-printable.
        {"-MB", "abc", "YWJj"},
        {"-MB", "ab", "YWI="},
        {"-MB", "a", "YQ=="},
        {"--base64", NICHI, "GyRCRnwbKEI="},
        {"-MB", std::string(54, 'a'), Rep("YWFh", 18)},
        {"-MB", std::string(55, 'a'), Rep("YWFh", 18) + "\nYQ=="},
        {"-jMQ", NICHI, KI + "F|" + KO},
        {"-sMQ", "\xC6\xFC", "=93=FA"},
    });
    EXPECT_EQ(Conv("-jr", Conv("-jr", "Some ASCII text 123.")), "Some ASCII text 123.");
    EXPECT_EQ(Conv("-er", Conv("-er", "\xC6\xFC\xCB\xDC")), "\xC6\xFC\xCB\xDC");
}

TEST(KanjiInternals, HoldStoreAndBase64Values)
{
    using namespace nelkanji;
    hold_count = 0;
    for (int i = 1; i < 32; i++)
        EXPECT_EQ(push_hold_buf(0xE0, 0xA1), 2 * i);
    EXPECT_EQ(push_hold_buf(0xE0, 0xA1), -1);  // now full
    EXPECT_EQ(push_hold_buf(0xE0, 0xA1), -1);
    EXPECT_EQ(hold_count, 64);

    const std::pair<int, int> values[] = {{'A', 0},  {'Z', 25}, {'a', 26}, {'z', 51}, {'0', 52},
                                          {'9', 61}, {'+', 62}, {'/', 63}, {'=', 1},  {' ', 63}};
    for (const auto& v : values)
        EXPECT_EQ(base64decode(v.first) & 0x3F, v.second) << (char)v.first;
}

}  // namespace
