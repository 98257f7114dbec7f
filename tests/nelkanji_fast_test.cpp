// The fast path of the converter's decoder loop against the stages alone:
// for every option string and every input, the result with the fast path
// must be the result without it, byte for byte. The inputs are tricky
// pieces in every context and generated mixtures of all three codes,
// broken text and stray bytes, the Windows extensions and UTF-8.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "nelkanji.h"
#include "nelunicode.h"
#include "testutil.h"

namespace {

using testutil::Hex;

// The option strings the system uses, and others whose stages sit next to
// the ones the fast path stands for.
const char* const OPTIONS[] = {
    "-j",   "-jM",  "-s",   "-e",   "-jS",  "-jE",   "-jJ",    "-jx",  "-jX",    "-jZ",
    "-jZ2", "-jmN", "-jm0", "-jmB", "-jmQ", "-ju",   "-jB",    "-jB1", "-jB2",   "-jc",
    "-jf",  "-jr",  "-jLm", "-jl",  "-t",   "-jiB@", "-ji@oJ", "",     "--mime", "--euc",
    "-jMB", "-jMQ", "-w",   "-Sw",  "-Ew",  "-W",   "-Wj",   "-Wjx",   "-Ws",  "-We",    "-Ww",
    "-WjM", "-WwM", "-jSx",
};

// The input is followed by a byte that would complete a pair in either
// code: the converter must stop at the given length.
std::string Conv(const char* pszOpt, const std::string& strIn, bool bFast)
{
    std::string strBuf = strIn + "\xA4";
    nelkanji::fast_f = bFast;
    CNelString str = kanji_main(pszOpt, strBuf.data(), (int)strIn.size());
    nelkanji::fast_f = 1;
    return str.pszText;
}

// Compares both ways for every option string; reports the first few
// differences. Returns the bytes the fast path took under "-j".
long ExpectSame(const std::vector<std::string>& inputs, int& nBad)
{
    long nFast = 0;
    for (const std::string& strIn : inputs) {
        for (const char* pszOpt : OPTIONS) {
            std::string strFast = Conv(pszOpt, strIn, true);
            if (std::string(pszOpt) == "-j")
                nFast += nelkanji::fast_count;
            std::string strSlow = Conv(pszOpt, strIn, false);
            if (strFast != strSlow && nBad++ < 5)
                ADD_FAILURE() << "options '" << pszOpt << "' input " << Hex(strIn) << "\n  fast   "
                              << Hex(strFast) << "\n  stages " << Hex(strSlow);
        }
    }
    return nFast;
}

const std::string NICHI = "\x93\xFA";     // Shift_JIS, settles the code
const std::string E_NICHI = "\xC6\xFC";   // EUC-JP, settles the code
const std::string J_NICHI = "\x1b$BF|\x1b(B";

// Pieces where the fast path must stop or hand over exactly.
const std::vector<std::string>& Pieces()
{
    static const std::vector<std::string> pieces = {
        // encoded-words, complete, broken and look-alikes
        "=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=", "=?iso-2022-jp?b?GyRCRnxLXBsoQg==?=  x",
        "=?ISO-2022-JP?B?GyRC", "=?SHIFT_JIS?B?k/o=?=", "=?EUC-JP?B?xvw=?= ",
        "=?ISO-2022-JP?Q?=1B$BF|=1B(B?=", "=?ISO-2022-JP?X?ab?=", "=?x", "=?", "=", "==?=", "a=b",
        "=?ISO-8859-1?Q?caf=E9?=",
        // escape sequences and shifts
        "\x1b$B", "\x1b$BF|K\\\x1b(B", "\x1b$@0!\x1b(J", "\x1b$(BF|", "\x1b$(Q", "\x1b$x", "\x1b(J",
        "\x1b(H", "\x1b(I12\x1b(B", "\x1b(x", "\x1bx", "\x1b", "\x1b$", "\x1b$(", "\x1b$BF\x1b(B",
        "\x0e" "12`\x0f", "\x0e", "\x0f",
        // Shift_JIS: pairs, the edges of the lead and trail ranges, ambiguous leads
        "\x82\xA0", "\x81\x40", "\x9F\xFC", "\xE0\x40", "\xEF\xFC", "\xE0\xA1", "\xE0\xA1\xE0\xA1\x82\xA0",
        "\xEA\xA4\xEA\xA4\xEA\xA4", "\xF0\x40", "\xFC\xFC", "\x80\x40", "\x80\xA0", "\x81\x7F", "\x81\x3F",
        "\x81\xFD", "\x81\x80", "\x81\x9E\x81\x9F", "\x81", "\x81\n", "\x81\x1b(B",
        // half-width katakana and the marks
        "\xB6\xDE", "\xCA\xDF", "\xCA\xDE", "\xB1\xDE", "\xB3\xDE", "\xB6\xB6\xDE", "\xDE", "\xDF", "\xA0",
        "\xA1", "\xB6", "\xB6" "a", "\xA1\xA2\xA3", "\xB6\x1b$B",
        // EUC-JP: pairs, single shifts, three-byte codes, broken pairs
        "\xA4\xA2", "\xA1\xA1", "\xFE\xFE", "\x8E\xB6\x8E\xDE", "\x8E\xCA\x8E\xDF", "\x8E\xB1", "\x8E\xA0",
        "\x8E\x41", "\x8E", "\x8E\xE0", "\x8F\xA1\xA1", "\xA1\x41", "\xA1\xFF", "\xFF\xFF", "\xA1",
        "\xC6\x0a",
        // line ends and control bytes
        "\r\n", "\r", "\n\r", "\n\n", "\t", "\x7F", "\x01\x02", " ", "\x0c",
        // characters the other stages change
        "\x82\x60\x82\x81", "\x81\x40", "\x81\x43\x81\x44", "abc def ghi jkl mno pqr stu vwx yz",
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor",
        // the Windows extensions: NEC row 13, NEC-selected and IBM rows,
        // user-defined rows, empty cells and rows, in both codes
        "\x87\x40", "\x87\x90", "\xED\x40", "\xEE\xFC", "\xFA\x40", "\xFA\x54", "\xFB\xFC", "\xFC\x4B",
        "\xF0\x40", "\xF9\xFC", "\x85\x40", "\x81\xAD", "\x84\xBF", "\xEB\x40", "\xEF\xFC",
        "\xAD\xA1", "\xAD\xF0", "\xF9\xA1", "\xFC\xFE", "\xA2\xAF", "\xA9\xA1", "\xF5\xA1", "\xFE\xFE",
        "\x1b$B-!\x1b(B", "\x1b$B\"/\x1b(B",
        // UTF-8, well-formed and broken
        "\xE6\x97\xA5\xE6\x9C\xAC", "\xC2\xA5", "\xF0\x9F\x98\x80", "\xE3\x80\x9C", "\xE9\xAB\x99",
        "\xEF\xBD\xB6\xEF\xBE\x9E", "\xE3\x81", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
    };
    return pieces;
}

// Each piece alone and between settled and unsettled neighbours.
TEST(KanjiFastPath, PiecesInEveryContext)
{
    const std::vector<std::string> before = {"", NICHI, E_NICHI, "abc", J_NICHI, "\xB1", "\x82"};
    const std::vector<std::string> after = {"", NICHI, E_NICHI, "x\n", "\xB6\xDE", "=?"};
    std::vector<std::string> inputs;
    for (const std::string& strPiece : Pieces()) {
        for (const std::string& strBefore : before) {
            for (const std::string& strAfter : after)
                inputs.push_back(strBefore + strPiece + strAfter);
        }
    }
    inputs.push_back(NICHI + std::string("a\0b", 3) + NICHI);  // a 0 byte ends the result
    inputs.push_back(std::string("\0", 1));
    int nBad = 0;
    ExpectSame(inputs, nBad);
    EXPECT_EQ(nBad, 0);
}

// Generated pieces; std::mt19937 gives the same inputs on every machine.
class CGen {
public:
    explicit CGen(uint32_t nSeed) : rng(nSeed) {}
    int Below(int n) { return (int)(rng() % (uint32_t)n); }
    int Range(int a, int b) { return a + Below(b - a + 1); }

    std::string SjisPair()
    {
        int c2 = Below(4) ? Range(0x81, 0x9F) : Range(0xE0, 0xEF);
        int c1 = Below(2) ? Range(0x40, 0x7E) : Range(0x80, 0xFC);
        return std::string{(char)c2, (char)c1};
    }
    std::string EucPair() { return std::string{(char)Range(0xA1, 0xFE), (char)Range(0xA1, 0xFE)}; }
    // A Shift_JIS pair of a JIS X 0208 character, as real text has them.
    std::string SjisX0208()
    {
        for (;;) {
            std::string s = SjisPair();
            int c2 = (unsigned char)s[0], c1 = (unsigned char)s[1];
            int nPointer = (c2 - (c2 < 0xA0 ? 0x81 : 0xC1)) * 188 + c1 - (c1 < 0x7F ? 0x40 : 0x41);
            if (CNelUnicode::IsJisX0208(0x21 + nPointer / 94, 0x21 + nPointer % 94))
                return s;
        }
    }
    std::string JisRun()
    {
        std::string s = "\x1b$B";
        for (int n = Range(1, 6); n > 0; n--) {
            s += (char)Range(0x21, 0x7E);
            s += (char)Range(0x21, 0x7E);
        }
        return s + (Below(4) ? "\x1b(B" : "");
    }
    std::string Ascii()
    {
        std::string s;
        for (int n = Range(1, 8); n > 0; n--)
            s += (char)Range(0x20, 0x7E);
        return s;
    }

    static constexpr const char* LINE_ENDS[4] = {"\n", "\r\n", "\r", " "};

    // One piece of a mixture: mostly text in the given code, sometimes
    // anything else.
    std::string Piece(int nCode)
    {
        int n = Below(100);
        if (n < 35)
            return nCode == 0 ? SjisPair() : nCode == 1 ? EucPair() : JisRun();
        if (n < 55)
            return Ascii();
        if (n < 62)
            return LINE_ENDS[Below(4)];
        if (n < 68)
            return std::string(1, (char)Range(0xA1, 0xDF)) + (Below(2) ? "\xDE" : "\xDF");
        if (n < 72)
            return std::string("\x8E") + (char)Range(0xA0, 0xE0);
        if (n < 80)
            return std::string(1, (char)Range(0x80, 0xFF));
        if (n < 84)
            return std::string(1, (char)Range(0x01, 0x20));
        if (n < 87)
            return Below(2) ? SjisPair() : EucPair();
        if (n < 89)
            return JisRun();
        return Pieces()[Below((int)Pieces().size())];
    }

private:
    std::mt19937 rng;
};

TEST(KanjiFastPath, GeneratedMixtures)
{
    CGen gen(20240601);
    std::vector<std::string> inputs;
    long nBytes = 0;
    for (int i = 0; i < 1500; i++) {
        int nCode = gen.Below(3);  // Shift_JIS, EUC-JP or ISO-2022-JP text
        std::string s = gen.Below(2) ? (nCode == 1 ? E_NICHI : NICHI) : "";
        for (int n = gen.Range(0, 40); n > 0; n--)
            s += gen.Piece(nCode);
        inputs.push_back(s);
        nBytes += (long)s.size();
    }
    int nBad = 0;
    long nFast = ExpectSame(inputs, nBad);
    EXPECT_EQ(nBad, 0);
    EXPECT_GT(nFast, nBytes / 4) << "the fast path must take part of the mixtures under -j";
}

// Long settled texts: runs across the fast path's chunks, a pair split by a
// chunk's end, output much longer than the input, stops in the middle.
TEST(KanjiFastPath, LongTexts)
{
    CGen gen(42);
    std::vector<std::string> inputs;
    for (int nShift = 0; nShift < 3; nShift++) {
        std::string strSjis = std::string(nShift, 'a'), strEuc = strSjis;
        while (strSjis.size() < 20000) {
            strSjis += gen.SjisPair();
            strEuc += gen.EucPair();
            if (gen.Below(50) == 0) {
                strSjis += gen.Ascii();
                strEuc += "\n";
            }
        }
        inputs.push_back(strSjis);
        inputs.push_back(strEuc);
        inputs.push_back(strSjis + "\x81");  // a lead byte at the very end
    }
    std::string strWide = NICHI, strMixed = NICHI;  // five output bytes for one input byte
    std::string strPlain;
    for (int i = 0; i < 6000; i++) {
        strWide += "a\xA1";
        strMixed += gen.Piece(0) + gen.SjisPair();
        strPlain += gen.SjisX0208() + (gen.Below(50) ? "" : "\n");
    }
    inputs.push_back(strWide);
    inputs.push_back(strMixed);
    inputs.push_back(strPlain);
    int nBad = 0;
    ExpectSame(inputs, nBad);
    EXPECT_EQ(nBad, 0);

    // Real text (JIS X 0208 characters and line ends) goes almost all the
    // fast way; the random pairs above also hold extension and empty cells.
    Conv("-j", strPlain, true);
    EXPECT_GT(nelkanji::fast_count, (int)strPlain.size() * 9 / 10);
    EXPECT_EQ(Conv("-j", strWide, true).size(), 3 + 2 + 6000 * (4 + 5) + 3u);
}

}  // namespace
