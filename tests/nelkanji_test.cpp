// Byte-exact behaviour of the kanji code converter: the front end and option
// parser, detection and escapes, encoded-word decoding, the ISO-2022-JP and
// header writers and the other output stages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "nelkanji.h"
#include "nelunicode.h"
#include "testutil.h"

namespace {

using testutil::Base64;
using testutil::Hex;

const std::string KI = "\x1b$B";  // into JIS X 0208
const std::string KO = "\x1b(B";  // back to ASCII
const std::string GETA = "\".";    // 〓 in JIS X 0208: what a code cannot carry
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
        // Forced EUC-JP input reads 0xE0 0xA1 as EUC, detection holds it
        // until 0x81 says Shift_JIS.
        {"--euc-input", "\xE0\xA1\x81\x40", "\xE0\x9F\x81\x40"},
        {"-s", "\xE0\xA1\x81\x40", "\xE0\xA1\x81\x40"},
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

// A pair that reaches an unassembled link fails the conversion, and the
// process goes on; the next call starts clean.
TEST(KanjiFrontEnd, UnassembledLinkFailsTheConversion)
{
    using namespace nelkanji;
    reinit();
    unsigned char ab[] = {'a', 'b', 'c'};
    fin = {ab, 3, 1};
    oconv(0, 'a');  // nothing assembled yet
    EXPECT_EQ(error_f, 1);
    EXPECT_EQ(std_getc(&fin), EOF);  // the input reads as ended
    EXPECT_EQ(Conv("-j", "x" + NICHI), "x" + KI + "F|" + KO);
    EXPECT_EQ(error_f, 0);
}

// No option string assembles a pipeline with an unconnected link: every
// pair of letters and long options, on text that passes every stage.
TEST(KanjiFrontEnd, EveryOptionPairIsConnected)
{
    const std::vector<std::string> options = {
        "j", "n", "s", "e", "w", "W", "J", "E", "S", "l", "X", "x", "Z", "Z1", "Z2", "B",
        "B1", "B2", "M", "MB", "MQ", "mB", "mQ", "mN", "mS", "m0", "u", "b", "t", "r", "c",
        "d", "Lu", "Lm", "Lw", "f", "f8", "i@", "oJ", "-mime", "-base64", "-mac", "-unix",
    };
    const std::string strIn = "a \xB6\xDE" + NICHI + "\r\n\x1b$BF|\x1b(B=?ISO-2022-JP?B?GyRCRnwbKEI=?= z\r";
    for (const std::string& a : options) {
        for (const std::string& b : options) {
            std::string strOpt = "-" + a + (b[0] == '-' ? "-" : "") + b;
            Conv(strOpt.c_str(), strIn);
            ASSERT_EQ(nelkanji::error_f, 0) << strOpt;
        }
    }
}

// Output that outgrows the limit fails the conversion with the empty
// result, whichever path writes it; output up to the limit is whole.
TEST(KanjiFrontEnd, OutputBeyondTheLimitFailsTheConversion)
{
    using nelkanji::error_f;
    const std::string strAscii = Rep("abcdefghij", 100), strKanji = Rep(NICHI, 500);
    nelkanji::fout_limit = 1000;
    EXPECT_EQ(Conv("-j", strAscii), strAscii);  // exactly at the limit
    EXPECT_EQ(error_f, 0);
    const std::vector<Case> over = {
        {"-j", strAscii + "k", ""},    // the fast path, then a stage
        {"-j", strKanji, ""},          // 6 bytes over
        {"-jM", strKanji + "\n", ""},  // the header writer
        {"-s", strAscii + "\xC6\xFC", ""},
        {"-MB", strAscii, ""},
    };
    for (const Case& c : over) {
        EXPECT_EQ(Conv(c.pszOpt, c.strIn), c.strOut) << c.pszOpt;
        EXPECT_EQ(error_f, 1) << c.pszOpt;
    }
    nelkanji::fout_limit = 0x7FFFFFFE;
    EXPECT_EQ(Conv("-j", strKanji), KI + Rep("F|", 500) + KO);
    EXPECT_EQ(error_f, 0);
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
        {"-w", w_oconv, {}},
        {"-W", s_oconv, {{&input_f, 7}}},
        {"-Wj", j_oconv, {{&input_f, 7}}},
        {"-SW", s_oconv, {{&input_f, 7}, {&x0201_f, 1}}},
        {"-W -j", s_oconv, {{&input_f, 7}}},  // a blank is no separator: " -j" names no long option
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
        {"--utf8", w_oconv, {}},
        {"--utf8-input", s_oconv, {{&input_f, 7}}},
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
        {"-j", "\xE0\n", KI + GETA + KO + "\n"},  // a lead byte without its trail is 〓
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
        {"-j", "\xC6\xFC\x8E\x41" "b", KI + "F|" + GETA + KO + "Ab"},
        {"-j", "\xC6\xFC\x82\xA0", KI + "F|$\"" + KO},
        {"-j", NICHI + "\xB1", KI + "F|%\"" + KO},
        {"-j", NICHI + "\x93\x30x", KI + "F|" + GETA + KO + "0x"},
        {"-j", NICHI + "\x93", KI + "F|" + GETA + KO},
    });
}

TEST(KanjiInput, EscapesAndShifts)
{
    ExpectCases({
        {"-j", KI + "F|K\\" + KO, KI + "F|K\\" + KO},
        {"-j", "\x1b$@F|\x1b(J", KI + "F|" + KO},
        {"-j", "\x1b$(BF|\x1b(H", KI + "F|" + KO},
        {"-j", "\x1b$(@F|", KI + "F|" + KO},
        // An odd byte is 〓; the ESC after it is read as itself.
        {"-j", KI + "F" + KO + "a", KI + GETA + KO + "a"},
        {"-j", KI + "F\nF|" + KO, KI + GETA + KO + "\n" + KI + "F|" + KO},
        {"-j", KI + "F|\n" + KO + "a", KI + "F|" + KO + "\na"},
        // An unknown escape sequence passes as it stands, but ISO-2022-JP
        // writes its ESC as 〓.
        {"-s", "\x1bx", "\x1bx"},
        {"-s", "\x1b$x", "\x1b$x"},
        {"-e", "\x1b(x", "\x1b(x"},
        {"-s", "\x1b$(x", "\x1b$(x"},
        {"-j", "\x1bx", KI + GETA + KO + "x"},
        {"-j", "\x1b$x", KI + GETA + KO + "$x"},
        {"-j", "\x1b(x", KI + GETA + KO + "(x"},
        {"-j", "\x1b$(x", KI + GETA + KO + "$(x"},
        {"-j", "a\x1b$", "a"},
        {"-j", "a\x1b", "a"},
        {"-j", "a\x1b$(", "a"},
        {"-j", "\x1b(I1" + KO, KI + "%\"" + KO},
        {"-j", "\x0e" "1\x0f" "a", KI + "%\"" + KO + "a"},
        {"-j", "\x0e`\x0f", ""},
        // A control byte in katakana mode is written in ASCII; the mode goes on.
        {"-j", "\x1b(I1\n1" + KO, KI + "%\"" + KO + "\n" + KI + "%\"" + KO},
        {"-jx", "\x1b(I1\n1" + KO, "\x1b(I1" + KO + "\n\x1b(I1" + KO},
        {"-j", "a=", "a="},
        {"-j", "x==y=", "x==y="},
        // Repair of JIS text that lost its escapes.
        {"-jB", "$BF|K\\(B.", KI + "F|K\\" + KO + "."},
        {"-jB", "a$x(B", "a$x(B"},
        {"-j", "\x1b$FF|" + KO, KI + GETA + KO + "$FF|"},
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
        // Other output codes name their own charset; a fold closes their words.
        {"-sM", "\xC6\xFC\n", "=?SHIFT_JIS?B?k/o=?= \n"},
        {"-sM", Rep(NICHI, 40) + "\n", "=?SHIFT_JIS?B?" + Base64(Rep(NICHI, 18)) + "?= \n=?SHIFT_JIS?B?" + Base64(Rep(NICHI, 18))
                                      + "?= \n=?SHIFT_JIS?B?" + Base64(Rep(NICHI, 4)) + "?= \n"},
        {"-eM", NICHI + "\n", "=?EUC-JP?B?xvw=?= \n"},
        // Kept katakana go into a quoted-printable word, escapes and all.
        {"-jMxS", "\xB1\n", "=?ISO-2022-JP?Q?\x1b(I1\x1b(B?= \n"},
        // A stray 8-bit byte in ASCII mode is encoded like any other; in
        // ISO-2022-JP it is 〓, and so is the ESC.
        {"-sM", "\x1b$\xA4\n", "\x1b$=?SHIFT_JIS?B?pA==?= \n"},
        {"-jM", "\x1b$\xA4\n", JP_B + Base64(KI + GETA + KO) + "?= $" + JP_B + Base64(KI + GETA + KO) + "?= \n"},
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

// "61 93 fa" as bytes; blanks only separate.
std::string Unhex(const char* psz)
{
    std::string s;
    for (const char* p = psz; *p;) {
        if (*p == ' ') {
            p++;
            continue;
        }
        s += (char)std::strtol(std::string(p, 2).c_str(), nullptr, 16);
        p += 2;
    }
    return s;
}

// Broken input keeps every line end and every byte that can stand alone: a
// first byte without its second is 〓 and the byte after it is read as
// itself; a control byte in katakana mode is written in ASCII; an 8-bit byte
// or an ESC that no escape sequence took is 〓 in ISO-2022-JP.
TEST(KanjiFaults, BrokenInputLosesNoLineAndStaysSevenBit)
{
    const char* const KI_ = "1b2442 ", *const KO_ = " 1b2842";
    struct HexCase {
        const char* pszOpt;
        const char* pszIn;
        std::string strOut;
    };
    const std::vector<HexCase> cases = {
        // a dangling lead byte, at a line feed and at the end
        {"-j", "61 93fa 82 0a 62", std::string("61 ") + KI_ + "467c 222e" + KO_ + " 0a 62"},
        {"-j", "93fa 82", std::string(KI_) + "467c 222e" + KO_},
        {"-s", "61 93fa 82 0a 62", "61 93fa 81ac 0a 62"},
        {"-e", "61 93fa 82 0a 62", "61 c6fc a2ae 0a 62"},
        {"-w", "61 93fa 82 0a 62", "61 e697a5 efbfbd 0a 62"},
        {"-j", "93fa 81 7f", std::string(KI_) + "467c 222e" + KO_ + " 7f"},  // DEL is no trail byte
        // JIS kanji mode: an odd byte before a line feed or an escape
        {"-j", "1b2442 46 0a 1b2842 41", std::string(KI_) + "222e" + KO_ + " 0a 41"},
        {"-j", "1b2442 467c 46 1b2842 61", std::string(KI_) + "467c 222e" + KO_ + " 61"},
        // EUC-JP: a single shift or a lead byte without its second byte
        {"-j", "c6fc 8e 0a", std::string(KI_) + "467c 222e" + KO_ + " 0a"},
        {"-j", "c6fc 8e", std::string(KI_) + "467c 222e" + KO_},
        {"-j", "c6fc a4 41", std::string(KI_) + "467c 222e" + KO_ + " 41"},
        {"-j", "c6fc a4 ff 41", std::string(KI_) + "467c 222e" + KO_ + " 41"},
        {"--euc-input", "e0 40", "81ac 40"},
        // the code not yet settled, in hold mode and out of it
        {"-j", "e0a1 e0 0a", std::string(KI_) + "6021 222e" + KO_ + " 0a"},
        {"-j", "e0a1 82 0a", std::string(KI_) + "6023 222e" + KO_ + " 0a"},
        {"-j", "e0a1 e0", std::string(KI_) + "6021 222e" + KO_},
        // line ends in katakana mode (ESC ( I, and SO, which was already sound)
        {"-j", "1b2849 0d", "0d"},
        {"-j", "1b2849 31 0d0a 32 1b2842", std::string(KI_) + "2522" + KO_ + " 0d0a " + KI_ + "2524" + KO_},
        {"-jx", "1b2849 31 0d0a 32", "1b2849 31" + std::string(KO_) + " 0d0a 1b2849 32" + KO_},
        {"-s", "1b2849 31 0a", "8341 0a"},
        {"-jx", "0e 31 0a 32 0f", "1b2849 31" + std::string(KO_) + " 0a 1b2849 32" + KO_},
        // 8-bit bytes and ESC from broken escape sequences
        {"-j", "20 1b bc", std::string("20 ") + KI_ + "222e 222e" + KO_},
        {"-s", "20 1b bc", "20 1b bc"},
        {"-w", "20 1b bc", "20 1b efbfbd"},
        {"-j", "1b2849 1b bc", std::string(KI_) + "222e 222e" + KO_},
        {"-j", "1b2849 93fa", std::string(KI_) + "222e" + KO_},
        // A two-byte character whose second byte is a JIS byte, in katakana
        // mode: no katakana, and no ESC ( I in the output.
        {"-j", "1b2849 8365 bc", std::string(KI_) + "222e 2537" + KO_},
        {"-jx", "0e 1b 28 bc 0f", std::string(KI_) + "222e" + KO_ + " 28 " + KI_ + "222e" + KO_},
    };
    for (const HexCase& c : cases) {
        std::string strGot = Conv(c.pszOpt, Unhex(c.pszIn));
        EXPECT_EQ(Hex(strGot), Hex(Unhex(c.strOut.c_str()))) << "options '" << c.pszOpt << "' input " << c.pszIn;
    }
    // The header texts of the same faults, with the line feed the mail
    // sender appends: every word is closed.
    std::string strBroken = JP_B + Base64(KI + "F|" + GETA + KO) + "?= \n";
    ExpectCases({
        {"-jM", Unhex("93fa 82 0a"), strBroken},
        {"-jM", Unhex("1b2442 2546 21 0a"), JP_B + Base64(KI + "%F" + GETA + KO) + "?= \n"},
        {"-jM", Unhex("1b2849 0d 0a"), "\r\n"},
        {"-jM", Unhex("1b2849 01 1b2842 905c 93fa 0a"), "\x01" + JP_B + Base64(KI + "?=F|" + KO) + "?= \n"},
        // the broken character fills the hold store: the line feed is read after it
        {"-j", Rep("\xE0\xA1", 31) + "\xE0\na", KI + Rep("`!", 31) + GETA + KO + "\na"},
    });
}

const std::string U_NIHON = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
const std::string U_YEN = "\xC2\xA5", U_SMILE = "\xF0\x9F\x98\x80", U_WAVE = "\xE3\x80\x9C";  // ¥ 😀 〜
const std::string U_TAKA = "\xE9\xAB\x99", U_MARU1 = "\xE2\x91\xA0", U_NEARLY = "\xE2\x89\x92";  // 髙 ① ≒
const std::string U_PUA = "\xEE\x80\x80", U_FFFD = "\xEF\xBF\xBD";

TEST(KanjiUtf8, InputAndOutput)
{
    ExpectCases({
        {"-Wj", U_NIHON, KI + "F|K\\" + KO},
        {"-Ws", U_NIHON, NICHI + HON},
        {"-We", "a" + U_NIHON, "a\xC6\xFC\xCB\xDC"},
        {"-Ww", U_NIHON + "\r\n", U_NIHON + "\r\n"},
        {"-w", NICHI + HON, U_NIHON},
        {"-w", "\xC6\xFC", "\xE6\x97\xA5"},
        {"-w", KI + "F|" + KO, "\xE6\x97\xA5"},
        {"-wl", "\xE9", "\xC3\xA9"},
        // What a code cannot carry is 〓 there, and arrives whole in UTF-8.
        {"-Wj", U_YEN + U_SMILE + "a", KI + GETA + GETA + KO + "a"},
        {"-Ws", U_YEN + U_SMILE, "\x81\xAC\x81\xAC"},
        {"-We", U_YEN + U_PUA, "\xA2\xAE\xA2\xAE"},
        {"-Ww", U_YEN + U_SMILE + U_PUA, U_YEN + U_SMILE + U_PUA},
        // The standard's 〜 is the cell Windows reads as ～, and stays 〜.
        {"-Wj", U_WAVE, KI + "!A" + KO},
        {"-Ws", U_WAVE, "\x81\x60"},
        {"-We", U_WAVE, "\xA1\xC1"},
        {"-Ww", U_WAVE, U_WAVE},
        // Extensions: IBM rows in Shift_JIS, NEC-selected rows in EUC-JP,
        // 〓 in ISO-2022-JP unless JIS X 0208 has the character.
        {"-Ws", U_TAKA + U_MARU1 + U_PUA, "\xFB\xFC\x87\x40\xF0\x40"},
        {"-We", U_TAKA + U_MARU1, "\xFC\xE2\xAD\xA1"},
        {"-Wj", U_TAKA + U_MARU1 + U_NEARLY, KI + GETA + GETA + "\"b" + KO},
        // Half-width katakana full width unless "x" keeps them.
        {"-Wj", "\xEF\xBD\xB6\xEF\xBE\x9E", KI + "%," + KO},
        {"-Ww", "\xEF\xBD\xB6\xEF\xBE\x9E", "\xE3\x82\xAC"},
        {"-Wwx", "\xEF\xBD\xB6\xEF\xBE\x9E", "\xEF\xBD\xB6\xEF\xBE\x9E"},
        {"-Wjx", "\xEF\xBD\xB1", "\x1b(I1" + KO},
        {"-Swx", "\xB1", "\xEF\xBD\xB1"},
        // Broken UTF-8: one U+FFFD per broken sequence, no byte swallowed.
        {"-Ww", "a\xE3\x81\nb\xC0\xAF\xED\xA0\x80\xF0\x9F\x98", "a" + U_FFFD + "\nb" + Rep(U_FFFD, 5) + U_FFFD},
        {"-Wj", "a\xE3\x81\nb\xFF", "a" + KI + GETA + KO + "\nb" + KI + GETA + KO},
        // Nothing but UTF-8 is read: no encoded-word, no escape sequence.
        {"-Wj", W_NIHON, W_NIHON},
        {"-Ww", "\x1b$BF|\x1b(B", "\x1b$BF|\x1b(B"},
        {"-Wj", "\x1b$BF|", KI + GETA + KO + "$BF|"},
        {"-WjB", "$BF|", "$BF|"},
        {"-WwmB", "5pel", "\xE6\x97\xA5"},  // a whole-body Base64 input is still decoded
    });
}

// The pair kind (4, code point) through every stage: katakana, folding
// (width 2), line ends, rotation, header words and whole-body Base64.
TEST(KanjiUtf8, CodePointsThroughTheStages)
{
    std::string strWord = "=?UTF-8?B?";
    ExpectCases({
        {"-WwZ", U_SMILE + "\xEF\xBC\xA1", U_SMILE + "A"},
        {"-Wwf10", Rep(U_SMILE, 6), Rep(U_SMILE, 5) + "\n" + U_SMILE + "\n"},
        {"-Wjf4", U_YEN + U_YEN + U_YEN, KI + GETA + GETA + KO + "\n" + KI + GETA + KO + "\n"},
        {"-Wwc", U_SMILE + "\n" + U_YEN + "\r", U_SMILE + "\r\n" + U_YEN + "\r\n"},
        {"-Wwr", "a" + U_SMILE + U_YEN, "n" + U_SMILE + U_YEN},
        {"-WwM", "Re: " + U_NIHON + U_SMILE + "\n", "Re: " + strWord + Base64(U_NIHON + U_SMILE) + "?= \n"},
        {"-WjM", U_YEN + "\n", JP_B + Base64(KI + GETA + KO) + "?= \n"},
        {"-WsM", U_SMILE + "\n", "=?SHIFT_JIS?B?gaw=?= \n"},
        {"-WwMB", U_YEN, "wqU="},
    });
    // Long header words hold whole characters and stay within 75 characters.
    std::string strOut = Conv("-WwM", Rep(U_SMILE, 30) + "\n");
    EXPECT_EQ(strOut, strWord + Base64(Rep(U_SMILE, 11)) + "?= \n" + strWord + Base64(Rep(U_SMILE, 10)) + "?= \n"
                          + strWord + Base64(Rep(U_SMILE, 9)) + "?= \n");
}

// UTF-8 through "-Ww" is the identity for every character (half-width
// katakana kept with "x"); a NUL would end the result and is left out.
TEST(KanjiUtf8, RoundTripIsTheIdentity)
{
    std::string strAll, strNoKana;
    char buf[4];
    for (int cp = 1; cp <= 0x10FFFF; cp++) {
        std::string s(buf, CNelUnicode::EncodeUtf8(cp, buf));
        strAll += s;
        if (cp < 0xFF61 || cp > 0xFF9F)
            strNoKana += s;
    }
    EXPECT_TRUE(Conv("-Wwx", strAll) == strAll);
    EXPECT_TRUE(Conv("-Ww", strNoKana) == strNoKana);
}

// Shift_JIS's user-defined and IBM-extension rows written back, in
// Shift_JIS as they were, in EUC-JP as its encoder writes them.
TEST(KanjiWindows, ExtensionRowsInEveryOutput)
{
    const std::string TAKA = "\xFB\xFC", MARU1 = "\x87\x40", NEARLY = "\x87\x90", USER = "\xF0\x40";
    ExpectCases({
        {"-s", NICHI + TAKA + USER + "\xFC\x4B", NICHI + TAKA + USER + "\xFC\x4B"},
        {"-e", NICHI + TAKA + MARU1 + USER, "\xC6\xFC\xFC\xE2\xAD\xA1\xA2\xAE"},
        {"-j", NICHI + TAKA + MARU1 + USER, KI + "F|" + GETA + GETA + GETA + KO},
        {"-j", NICHI + NEARLY + "\xFA\x54", KI + "F|\"b\"L" + KO},  // ≒ of row 13, ¬ of the IBM rows
        {"-j", "\xC6\xFC\xAD\xA1\xA2\xAF", KI + "F|" + GETA + GETA + KO},  // row 13 and an empty cell
        {"-w", NICHI + TAKA + MARU1 + USER, "\xE6\x97\xA5" + U_TAKA + U_MARU1 + U_PUA},
        {"-w", "\xC6\xFC\xFC\xE2", "\xE6\x97\xA5" + U_TAKA},
        {"-w", NICHI + "\x85\x40", "\xE6\x97\xA5" + U_FFFD},
    });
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

    // The converter's own set of JIS X 0208 cells is the table's.
    int nCells = 0;
    for (int c2 = -1; c2 <= 0x100; c2++) {
        for (int c1 = -1; c1 <= 0x100; c1++) {
            ASSERT_EQ(is_jis0208(c2, c1), CNelUnicode::IsJisX0208(c2, c1)) << std::hex << c2 << " " << c1;
            nCells += is_jis0208(c2, c1);
        }
    }
    EXPECT_EQ(nCells, 6879);
}

}  // namespace
