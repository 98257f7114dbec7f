/*
 * Checks a string class that owns a zero-terminated block in pszText: construction, conversion,
 * storage, searching, replacing, trimming, Japanese encodings, and percent and hex codecs. Most
 * tests are tables of input and expected text, compared through S. Two states without text are
 * kept apart throughout: an empty string, whose pszText points to a terminator, and a string after
 * _Free, whose pszText is null. Many groups end by calling methods on the second state. Arguments
 * that point into the string's own block are tried wherever the block may be replaced.
 */
#include "nelstring.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Needs a block: std::string must not be built from null, which is why tests assert pszText first
// where it might be missing. The copy also outlives a temporary CNelString.
std::string S(const CNelString& str) { return str.pszText; }

TEST(NelString, ConstructionAndAssignment)
{
    // The cast selects the const char* overload; a bare nullptr could fit others too. A null text
    // still gets a block holding the empty text.
    CNelString strNull(static_cast<const char*>(nullptr));
    ASSERT_NE(strNull.pszText, nullptr);
    EXPECT_EQ(S(strNull), "");

    CNelString str("abc");
    CNelString strCopy(str);
    EXPECT_NE(str.pszText, strCopy.pszText);  // deep copy
    EXPECT_EQ(S(strCopy), "abc");

    str = static_cast<const char*>(nullptr);
    ASSERT_NE(str.pszText, nullptr);
    EXPECT_EQ(S(str), "");

    // A copy of a string without a block is the empty text.
    CNelString strFreed("x");
    strFreed._Free();
    EXPECT_EQ(S(CNelString(strFreed)), "");
}

TEST(NelString, IntegerConstructorsAndAssignment)
{
    // The casts pick one integer overload each. 4000000000 does not fit a signed 32-bit int, and
    // the two long limits show that no digit or sign is lost at the ends of the range.
    EXPECT_EQ(S(CNelString(-5)), "-5");
    EXPECT_EQ(S(CNelString((unsigned short)7)), "7");
    EXPECT_EQ(S(CNelString((short)-1)), "-1");
    EXPECT_EQ(S(CNelString(4000000000u)), "4000000000");
    EXPECT_EQ(S(CNelString(LONG_MIN)), std::to_string(LONG_MIN));
    EXPECT_EQ(S(CNelString(ULONG_MAX)), std::to_string(ULONG_MAX));

    CNelString str("old");
    str = 42;
    EXPECT_EQ(S(str), "42");
    str = (unsigned short)65535;
    EXPECT_EQ(S(str), "65535");
    str = -9L;
    EXPECT_EQ(S(str), "-9");
}

TEST(NelString, SelfAssignmentAndSelfAppend)
{
    CNelString str("ab");
    CNelString& ref = str;
    str = ref;
    EXPECT_EQ(S(str), "ab");
    // The source lies inside the block being replaced, so it has to be copied before that block is
    // released: "ab" from offset 1 gives "b".
    str = str.pszText + 1;  // a pointer into its own block
    EXPECT_EQ(S(str), "b");

    str = "ab";
    str += ref;
    EXPECT_EQ(S(str), "abab");
    // "abab" from offset 3 is "b"; the appended text must stay readable although the block it sits
    // in has to grow.
    str += str.pszText + 3;
    EXPECT_EQ(S(str), "ababb");
}

TEST(NelString, NumericConversion)
{
    // Parsing follows strtol: leading white space and a sign are accepted, reading stops at the
    // first non-digit, no digits give 0, and values out of range stick at the limits of long.
    struct Case { const char* psz; long n; } cases[] = {
        {"12abc", 12}, {" -7", -7}, {"abc", 0}, {"", 0}, {"+3", 3},
        {"99999999999999999999", LONG_MAX}, {"-99999999999999999999", LONG_MIN},
    };
    for (const Case& c : cases) {
        CNelString str(c.psz);
        EXPECT_EQ((long)str, c.n) << c.psz;
        EXPECT_EQ((int)str, (int)c.n) << c.psz;
    }
    // All conversions go through the signed long and keep its low bits.
    CNelString strNeg("-1");
    EXPECT_EQ((unsigned int)strNeg, UINT_MAX);
    EXPECT_EQ((unsigned short)strNeg, USHRT_MAX);
    EXPECT_EQ((unsigned long)strNeg, ULONG_MAX);
    // 65537 is 0x10001, so its low 16 bits are 1.
    CNelString strBig("65537");
    EXPECT_EQ((short)strBig, 1);

    CNelString strFreed("5");
    strFreed._Free();
    EXPECT_EQ((int)strFreed, 0);
}

TEST(NelString, Storage)
{
    CNelString str("abcd");
    char* p = str.Alloc(8);
    EXPECT_EQ(p, str.pszText);
    EXPECT_EQ(S(str), "");
    // Alloc(8) provides nine bytes, eight for text and one for the terminator, all zero; the
    // memcpy below relies on that ninth byte.
    for (int i = 0; i <= 8; i++) EXPECT_EQ(p[i], '\0');
    memcpy(p, "12345678", 8);
    EXPECT_EQ(S(str), "12345678");

    str = "abcd";
    // Shrinking cuts the text to the new length and terminates it there; growing afterwards fills
    // the added bytes with zeros and does not bring "cd" back.
    p = str.ReAlloc(2);
    EXPECT_EQ(S(str), "ab");
    p = str.ReAlloc(6);
    EXPECT_EQ(S(str), "ab");
    for (int i = 2; i <= 6; i++) EXPECT_EQ(p[i], '\0');

    str.Free();
    ASSERT_NE(str.pszText, nullptr);
    EXPECT_EQ(S(str), "");

    // _Free leaves no block at all, unlike Free above, which left an empty text.
    str._Free();
    EXPECT_EQ(str.pszText, nullptr);
    str.Free();
    EXPECT_EQ(str.pszText, nullptr);  // Free keeps a missing block missing
    // ReAlloc also works from the missing block and turns it into an empty text.
    str.ReAlloc(3);
    EXPECT_EQ(S(str), "");
}

TEST(NelString, Concatenation)
{
    CNelString str("ab");
    str += static_cast<const char*>(nullptr);
    EXPECT_EQ(S(str), "ab");
    // The plus operator builds a new string; the check of str a few lines below shows that the
    // left operand keeps "ab".
    EXPECT_EQ(S(str + "cd"), "abcd");
    EXPECT_EQ(S(str + CNelString("x")), "abx");
    EXPECT_EQ(S(str + static_cast<const char*>(nullptr)), "ab");
    EXPECT_EQ(S(str), "ab");

    // Insert puts the text in front, there is no position argument.
    str.Insert("x");
    EXPECT_EQ(S(str), "xab");
    str.Insert(static_cast<const char*>(nullptr));
    EXPECT_EQ(S(str), "xab");
    str.Insert(CNelString("<"));
    EXPECT_EQ(S(str), "<xab");

    CNelString strFreed;
    strFreed._Free();
    strFreed += "z";
    EXPECT_EQ(S(strFreed), "z");
}

TEST(NelString, Delete)
{
    // A count of -1 is only this table's sign for the one-argument call, which deletes from nPos
    // to the end. Otherwise the count is cut to what is left ({3, 10} removes just "d"), and a
    // start at or past the end, or a count of zero or less, changes nothing.
    struct Case { int nPos; int nCount; const char* pszWant; } cases[] = {
        {0, -1, ""}, {2, -1, "ab"}, {4, -1, "abcd"}, {9, -1, "abcd"},
        {1, 2, "ad"}, {3, 10, "abc"}, {4, 1, "abcd"}, {0, 4, ""}, {1, 0, "abcd"}, {1, -3, "abcd"},
    };
    for (const Case& c : cases) {
        CNelString str("abcd");
        if (c.nCount == -1)
            str.Delete(c.nPos);
        else
            str.Delete(c.nPos, c.nCount);
        EXPECT_EQ(S(str), c.pszWant) << c.nPos << "," << c.nCount;
    }
}

TEST(NelString, Comparison)
{
    CNelString str("abc");
    // The second argument selects the comparison: 0 respects case, 1 ignores it.
    EXPECT_LT(str.Compare("abd", 0), 0);
    EXPECT_EQ(str.Compare("ABC", 1), 0);
    EXPECT_NE(str.Compare("ABC", 0), 0);

    EXPECT_EQ(str == "abc", 1);
    EXPECT_EQ(str != "abc", 0);
    EXPECT_EQ(str < "abd", 1);
    EXPECT_EQ(str > "abd", 0);
    EXPECT_EQ(str <= "abc", 1);
    EXPECT_EQ(str >= "abd", 0);
    // Bytes compare as unsigned values.
    CNelString strHigh("\xA4");
    EXPECT_EQ(strHigh > "a", 1);
    EXPECT_EQ(strHigh > CNelString("a"), 1);
    EXPECT_EQ(str == CNelString("abc"), 1);
    EXPECT_EQ(str < CNelString("ab"), 0);
}

TEST(NelString, Find)
{
    // Positions count from the start of the text, not from nStart: "bc" sought from 2 in "abcabc"
    // is found at 4. An empty pattern matches at the start of "x" but not in an empty text, and a
    // start at the very end finds nothing.
    struct Case { const char* pszText; const char* pszPat; int nStart; int nFind, nNoCase; } cases[] = {
        {"abc", "b", 0, 1, 1},   {"abc", "c", 3, -1, -1}, {"", "", 0, -1, -1},
        {"x", "", 0, 0, 0},      {"abc", "B", 0, -1, 1},  {"abcabc", "bc", 2, 4, 4},
        {"abc", "abcd", 0, -1, -1}, {"aXbxb", "XB", 0, -1, 1},
    };
    for (const Case& c : cases) {
        CNelString str(c.pszText);
        EXPECT_EQ(str.Find(c.pszPat, c.nStart), c.nFind) << c.pszText << "/" << c.pszPat;
        EXPECT_EQ(str.FindNoCase(c.pszPat, c.nStart), c.nNoCase) << c.pszText << "/" << c.pszPat;
    }
    CNelString str("a;b,c");
    // The earliest position in the text wins, whatever the order of the set: ';' at 1 comes before
    // ',' at 3.
    EXPECT_EQ(str.FindOneOf(",;", 0), 1);
    EXPECT_EQ(str.FindOneOf(",;", 2), 3);
    EXPECT_EQ(str.FindOneOf("", 0), -1);
    EXPECT_EQ(str.FindOneOf(",", 5), -1);

    str._Free();
    EXPECT_EQ(str.Find("a", 0), -1);
    EXPECT_EQ(str.FindNoCase("a", 0), -1);
    EXPECT_EQ(str.FindOneOf("a", 0), -1);
}

TEST(NelString, Substrings)
{
    CNelString str("abc");
    // Starts past the end and counts that are too large are clipped, and a negative length counts
    // as zero, so no argument here reaches outside the text.
    EXPECT_EQ(S(str.Mid(5)), "");
    EXPECT_EQ(S(str.Mid(3)), "");
    EXPECT_EQ(S(str.Mid(1)), "bc");
    EXPECT_EQ(S(str.Mid(1, 10)), "bc");
    EXPECT_EQ(S(str.Mid(1, 1)), "b");
    EXPECT_EQ(S(str.Mid(1, 0)), "");
    EXPECT_EQ(S(str.Left(10)), "abc");
    EXPECT_EQ(S(str.Left(2)), "ab");
    EXPECT_EQ(S(str.Left(-1)), "");
    EXPECT_EQ(S(str.Right(0)), "");
    EXPECT_EQ(S(str.Right(2)), "bc");
    EXPECT_EQ(S(str.Right(9)), "abc");
    EXPECT_EQ(S(str), "abc");
}

TEST(NelString, Tokens)
{
    // The end marker is sought only behind the start marker, so the first '>' in "x>a<b>c>" is
    // skipped. If either marker is missing the result is empty.
    struct Marker { const char* pszText; const char* pszWant; } markers[] = {
        {"a<b>c", "b"}, {"a<b", ""}, {"<>", ""}, {"x>a<b>c>", "b"}, {"abc", ""},
    };
    for (const Marker& c : markers)
        EXPECT_EQ(S(CNelString(c.pszText).GetToken("<", ">")), c.pszWant) << c.pszText;

    // bWhole matters only when the separator is absent: it chooses between the whole text and an
    // empty one. In ",abc" the separator is found at 0, so the token is empty even with true.
    struct Sep { const char* pszText; bool bWhole; const char* pszWant; } seps[] = {
        {"abc", false, ""}, {"abc", true, "abc"}, {",abc", true, ""}, {"ab,c", false, "ab"},
    };
    for (const Sep& c : seps) {
        CNelString str(c.pszText);
        EXPECT_EQ(S(str.GetToken(",", c.bWhole)), c.pszWant) << c.pszText;
        // GetToken does not consume the token; the source stays whole.
        EXPECT_EQ(S(str), c.pszText);
    }
    CNelString str("ab;c,d");
    EXPECT_EQ(S(str.GetTokenOneOf(",;", false)), "ab");
    EXPECT_EQ(S(str.GetTokenOneOf("#", true)), "ab;c,d");
    EXPECT_EQ(S(str.GetTokenOneOf("#", false)), "");
}

TEST(NelString, ReplaceOneText)
{
    // Matches do not overlap and the result is the number replaced: "aaaa" has "aa" at 0 and 2,
    // giving "aa" and 2. The "aa" that results is not searched again.
    struct Case { const char* pszText; const char* pszOld; const char* pszNew; bool bAll;
                  const char* pszWant; int nWant; } cases[] = {
        {"aaa", "a", "b", false, "baa", 1},
        {"aaa", "a", "b", true, "bbb", 3},
        {"aaaa", "aa", "a", true, "aa", 2},
        {"%X%", "%X%", "", true, "", 1},
        {"abc", "%X%", "", true, "abc", 0},
        {"abc", "b", nullptr, true, "ac", 1},       // a null new text counts as empty
        {"a.b.c", ".", "..", true, "a..b..c", 2},  // inserted text is not searched again
        {"abc", "", "x", true, "abc", 0},          // an empty old text replaces nothing
        {"abc", "", "x", false, "abc", 0},
    };
    for (const Case& c : cases) {
        CNelString str(c.pszText);
        EXPECT_EQ(str.Replace(c.pszOld, c.pszNew, c.bAll), c.nWant) << c.pszText << "/" << c.pszOld;
        ASSERT_NE(str.pszText, nullptr);
        EXPECT_EQ(S(str), c.pszWant) << c.pszText << "/" << c.pszOld;
    }
    CNelString str("Abcabc");
    EXPECT_EQ(str.ReplaceNoCase("ABC", "x", true), 2);
    EXPECT_EQ(S(str), "xx");
    EXPECT_EQ(str.ReplaceNoCase("", "y", true), 0);

    // Replacing in a string without a block counts 0 and does not create one.
    str._Free();
    EXPECT_EQ(str.Replace("a", "b", true), 0);
    EXPECT_EQ(str.pszText, nullptr);
}

TEST(NelString, ReplaceMarkers)
{
    CNelString str("1<a>2</a>3<a>4");
    // With one new text, the markers and everything between them are replaced; with two, only the
    // markers are, and the inner text stays. The final "<a>4" has no end marker and is left alone.
    EXPECT_EQ(str.Replace("<a>", "</a>", "", true), 1);
    EXPECT_EQ(S(str), "13<a>4");

    str = "<a>x</a><a>y</a>";
    EXPECT_EQ(str.Replace("<a>", "</a>", "[", "]", true), 2);
    EXPECT_EQ(S(str), "[x][y]");

    str = "<a>x</a><a>y</a>";
    EXPECT_EQ(str.Replace("<a>", "</a>", "-", false), 1);
    EXPECT_EQ(S(str), "-<a>y</a>");

    str = "<A>x</a><a>y</A>";
    EXPECT_EQ(str.ReplaceNoCase("<a>", "</a>", "[", "]", true), 2);
    EXPECT_EQ(S(str), "[x][y]");
    str = "<A>x</a>";
    EXPECT_EQ(str.ReplaceNoCase("<a>", "</A>", "#", true), 1);
    EXPECT_EQ(S(str), "#");

    // Null new markers count as empty; the text between remains.
    str = "(x)";
    EXPECT_EQ(str.Replace("(", ")", nullptr, nullptr, true), 1);
    EXPECT_EQ(S(str), "x");

    // Two empty markers replace nothing; one empty marker still advances.
    str = "abc";
    EXPECT_EQ(str.Replace("", "", "x", true), 0);
    EXPECT_EQ(str.Replace("", "", "[", "]", true), 0);
    EXPECT_EQ(str.ReplaceNoCase("", "", "x", false), 0);
    EXPECT_EQ(S(str), "abc");
    str = "a-b-";
    // The empty start marker matches wherever the scan stands: "a-" becomes "[a]", "b-" becomes
    // "[b]", and at the end no '-' is left to close a third pair.
    EXPECT_EQ(str.Replace("", "-", "[", "]", true), 2);
    EXPECT_EQ(S(str), "[a][b]");
}

TEST(NelString, Trim)
{
    struct Case { const char* pszText; const char* pszLeft; const char* pszRight; const char* pszBoth; } cases[] = {
        {" \tx y \r\n", "x y \r\n", " \tx y", "x y"},
        {"   ", "", "", ""},
        {"", "", "", ""},
        {"abc", "abc", "abc", "abc"},
        {"\v\fa\v\f", "a\v\f", "\v\fa", "a"},
        {"a\xA4\xA2 ", "a\xA4\xA2 ", "a\xA4\xA2", "a\xA4\xA2"},
        // Shift_JIS: the space is the second byte of a double-byte character.
        {"a\xA0 ", "a\xA0 ", "a\xA0 ", "a\xA0 "},
    };
    for (const Case& c : cases) {
        // Each trim gets its own object, so none works on the result of another.
        CNelString strL(c.pszText), strR(c.pszText), strB(c.pszText);
        EXPECT_EQ(S(strL.TrimLeft()), c.pszLeft);
        EXPECT_EQ(S(strR.TrimRight()), c.pszRight);
        EXPECT_EQ(S(strB.Trim()), c.pszBoth);
    }
    // Shift_JIS text ending in a double-byte character is left as it is.
    CNelString strSjis("\x83\x65\x83\x58\x83\x67");
    EXPECT_EQ(S(strSjis.TrimRight()), "\x83\x65\x83\x58\x83\x67");
    // Space and tab after the pair go, but 0x65 belongs to its lead byte 0x83. Looking at the last
    // byte alone cannot tell such cases apart, as the table's "\xA0 " row shows.
    CNelString strSjisSpace("\x83\x65 \t");
    EXPECT_EQ(S(strSjisSpace.TrimRight()), "\x83\x65");
    // A lead byte cut off at the end is no white space and stays.
    CNelString strCut("\x83\x65 \x83");
    EXPECT_EQ(S(strCut.TrimRight()), "\x83\x65 \x83");
}

TEST(NelString, IsCode)
{
    // The results are 0 for plain ASCII or undecided, 1 for EUC-JP, 2 for Shift_JIS and 3 for
    // ISO-2022-JP. The first decisive sequence wins: EUC-JP bytes before an escape give 1, while
    // ESC ( B, which only selects ASCII, decides nothing. Bytes valid in both encodings, such as
    // E0 A1 E0 A1, are taken as Shift_JIS.
    struct Case { const char* pszText; int nCode; } cases[] = {
        {"", 0}, {"abc", 0}, {"a\x1b$Bxx\xA4\xA2", 3}, {"\x82\xA0", 2}, {"\xA4\xA2", 1},
        {"\xE0\xA1\xE0\xA1", 2}, {"ab\xFE\x82", 1}, {"\x8E\xB1", 2}, {"\x8E\x41", 2},
        {"\xA4", 2}, {"\xE0", 0}, {"\x1b(B\x82\xA0", 2}, {"\xA4\xA2\x1b$B", 1},
        {"\xE0\x40", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CNelString::IsCode(c.pszText), c.nCode) << testing::PrintToString(c.pszText);
        EXPECT_EQ(CNelString(c.pszText).IsCode(), c.nCode);
    }
}

TEST(NelString, Format)
{
    CNelString str;
    // "%05.1f" pads to five characters with zeros, so 3.14159 becomes "003.1".
    str.Format("%s-%d-%05.1f", "x", 42, 3.14159);
    EXPECT_EQ(S(str), "x-42-003.1");

    std::string sLong(5000, 'q');
    str.Format("%s", sLong.c_str());
    // Formatted text is cut at 4095 characters, without an error; longer results have to be built
    // another way.
    EXPECT_EQ(strlen(str.pszText), 4095u);
    EXPECT_EQ(S(str), sLong.substr(0, 4095));

    str = "ab";
    // The argument is the string's own text, so formatting must finish before the old block is
    // replaced.
    str.Format("%s!", str.pszText);
    EXPECT_EQ(S(str), "ab!");
}

TEST(NelString, PercentAndHexEncoders)
{
    // All three encoders turn a space into '+' and write upper-case digits. They differ in what
    // they leave bare: CharToPerHexWithoutSlash also keeps '/', and CharToPerHexAll escapes even
    // letters and the "*-._" that the others keep.
    struct Case { const char* pszText; const char* pszPerHex; const char* pszNoSlash; const char* pszAll; } cases[] = {
        {"a b/c~", "a+b%2Fc%7E", "a+b/c%7E", "%61+%62%2F%63%7E"},
        {"*-._+%&\xA4", "*-._%2B%25%26%A4", "*-._%2B%25%26%A4", "%2A%2D%2E%5F%2B%25%26%A4"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        CNelString str(c.pszText);
        EXPECT_EQ(S(str.CharToPerHex()), c.pszPerHex);
        EXPECT_EQ(S(str.CharToPerHexWithoutSlash()), c.pszNoSlash);
        EXPECT_EQ(S(str.CharToPerHexAll()), c.pszAll);
        EXPECT_EQ(S(str), c.pszText);
    }
    EXPECT_EQ(S(CNelString("A\xFF").CharToHex()), "41FF");
    CNelString strFreed;
    strFreed._Free();
    EXPECT_EQ(S(strFreed.CharToHex()), "");
    EXPECT_EQ(S(strFreed.PerHexToChar()), "");
    EXPECT_EQ(S(strFreed.ToUpper()), "");
}

TEST(NelString, PercentAndHexDecoders)
{
    // A missing or invalid digit counts as 0: "%4" at the end gives 0x40, and "%zz" gives a zero
    // byte, which ends the text just as "%00" does.
    struct Case { const char* pszText; const char* pszWant; } perhex[] = {
        {"a+b%2Fc", "a b/c"}, {"%e3%81%82", "\xE3\x81\x82"}, {"x%4", "x\x40"}, {"x%00y", "x"},
        {"x%zzy", "x"}, {"%", ""}, {"ab%", "ab"}, {"%4a%4B", "JK"}, {"100%25", "100%"},
    };
    for (const Case& c : perhex)
        EXPECT_EQ(S(CNelString(c.pszText).PerHexToChar()), c.pszWant) << c.pszText;

    // Same rules without the percent sign: in "414" the lone 4 becomes 0x40, and the 00 in
    // "41004142" stops the text after "A".
    Case hex[] = {{"4a4B", "JK"}, {"414", "A\x40"}, {"", ""}, {"41004142", "A"}, {"e381", "\xE3\x81"}};
    for (const Case& c : hex)
        EXPECT_EQ(S(CNelString(c.pszText).HexToChar()), c.pszWant) << c.pszText;

    // Every text survives a round trip through the percent codec.
    std::string sAll;
    // Starts at 1, since a zero byte would end the C string.
    for (int c = 1; c < 256; c++) sAll += (char)c;
    CNelString strAll(sAll.c_str());
    // The round trip holds because a literal '+' is written as %2B, so a bare '+' can only mean a
    // space.
    EXPECT_EQ(S(strAll.CharToPerHex().PerHexToChar()), sAll);
    EXPECT_EQ(S(strAll.CharToPerHexAll().PerHexToChar()), sAll);
    EXPECT_EQ(S(strAll.CharToPerHexWithoutSlash().PerHexToChar()), sAll);
    EXPECT_EQ(S(strAll.CharToHex().HexToChar()), sAll);

    // The digits themselves, shared with the converter's quoted-printable codec.
    for (int n = 0; n < 16; n++) {
        EXPECT_EQ(CNelString::HexValue(CNelString::HEX[n]), n);
        EXPECT_EQ(CNelString::HexValue(std::tolower(CNelString::HEX[n])), n);
    }
    EXPECT_EQ(CNelString::HexValue(-1), 0);  // the end of input, as the converter may pass it
    // These are the characters just outside the three digit ranges, plus the zero byte and 'A'
    // with its high bit set. The explicit length is needed because the literal begins with a zero
    // byte.
    for (unsigned char c : std::string("\0/:@G`g\xC1", 8))
        EXPECT_EQ(CNelString::HexValue(c), 0) << (int)c;
}

TEST(NelString, DecodeOneRange)
{
    // n limits how much of pszIn is read, bPerHex turns on '+' and percent decoding, and bLines
    // turns CR LF into LF. The line rule also applies to decoded bytes: the first row yields "\n"
    // from %0D%0A, the second, with bLines off, keeps "\r\n".
    struct Case { const char* pszIn; unsigned int n; bool bPerHex, bLines; const char* pszWant; } cases[] = {
        {"a+b%41%0D%0Ac", 13, true, true, "a bA\nc"},
        {"a+b%41%0D%0Ac", 13, true, false, "a bA\r\nc"},
        {"a+b\r\n\r\r\nc", 11, false, true, "a+b\n\r\nc"},
        {"x%41yz", 3, true, false, "x\x40"},  // digits past the range count as 0
        {"ab%00cd", 7, true, false, "ab"},     // a decoded NUL ends the text
        {"ab\0cd", 5, false, false, "ab"},
        {"abc", 0, true, true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(CNelString::Decode(c.pszIn, c.n, c.bPerHex, c.bLines)), c.pszWant) << c.pszIn;
    // A null input is accepted with length 0 and gives the empty text.
    EXPECT_EQ(S(CNelString::Decode(nullptr, 0, true, true)), "");
}

TEST(NelString, MoveSwapAndLengthConstruction)
{
    CNelString str("abc");
    char* p = str.pszText;
    CNelString strMoved(std::move(str));
    EXPECT_EQ(strMoved.pszText, p);  // taken over, not copied
    // The source of a move is left with an empty text rather than null, so it can be read and
    // assigned again at once.
    ASSERT_NE(str.pszText, nullptr);
    EXPECT_EQ(S(str), "");
    str = "x";
    strMoved = std::move(str);
    EXPECT_EQ(S(strMoved), "x");
    strMoved.Swap(str);
    EXPECT_EQ(S(str), "x");
    // The length limits what is taken, so the source needs no terminator at that point.
    EXPECT_EQ(S(CNelString("abcdef", 3)), "abc");
    EXPECT_EQ(S(CNelString(nullptr, 0)), "");

    // An empty string is given a block of its own to write into.
    CNelString strEmpty;
    CNelString strOther;
    strEmpty.Alloc(0)[0] = '\0';
    // Alloc(1) zeroes two bytes, so the 'y' is already terminated.
    strOther.Alloc(1)[0] = 'y';
    EXPECT_EQ(S(strEmpty), "");
    EXPECT_EQ(S(strOther), "y");
    // A new empty string must still be empty after the writes above; they would show here if they
    // had gone into storage shared by empty strings.
    EXPECT_EQ(S(CNelString()), "");
}

// Scans of long texts keep their position: a quadratic scan would take
// hours over these texts, a linear one milliseconds.
TEST(NelString, ReplaceOverLongTexts)
{
    // 4 << 20 is 4194304 spaces, which make 2097152 pairs and leave nothing over.
    const size_t n = 4 << 20;
    CNelString str(std::string(n, ' ').c_str());
    EXPECT_EQ(str.Replace("  ", "", true), (int)(n / 2));
    EXPECT_STREQ(str.pszText, "");

    std::string sMarked;
    for (size_t i = 0; i < n / 8; i++) sMarked += "<b>x</b>";
    str = sMarked.c_str();
    EXPECT_EQ(str.Replace("<b>", "</b>", "[", "]", true), (int)(n / 8));
    // Each of the 524288 eight-byte pieces shrinks to the three bytes "[x]".
    EXPECT_EQ(strlen(str.pszText), n / 8 * 3);
    EXPECT_EQ(std::string(str.pszText, 6), "[x][x]");
    EXPECT_EQ(str.ReplaceNoCase("[X]", "y", true), (int)(n / 8));
    // A plain truth check reports a failure without printing both half-megabyte texts.
    EXPECT_TRUE(S(str) == std::string(n / 8, 'y'));
}

TEST(NelString, CaseConversion)
{
    // Only ASCII letters change, and the detected encoding decides how bytes are stepped over. In
    // the half-width kana row the 'b' after 0xB1 must be converted; stepping by pairs would skip
    // it. The literal is split there because "\xB1b" would be read as one longer hex escape.
    struct Case { const char* pszText; const char* pszUpper; const char* pszLower; } cases[] = {
        {"abc", "ABC", "abc"},
        {"aB1-z", "AB1-Z", "ab1-z"},
        {"x\x83\x61y", "X\x83\x61Y", "x\x83\x61y"},    // Shift_JIS trail byte 'a' untouched
        {"A\xB1" "b", "A\xB1" "B", "a\xB1" "b"},       // Shift_JIS half-width kana is one byte
        {"a\xA4\xA2z\xA4", "A\xA4\xA2Z\xA4", "a\xA4\xA2z\xA4"},  // EUC-JP pairs stepped over
        {"\x1b$BAb\x1b(Bc", "\x1b$BAB\x1b(BC", "\x1b$bab\x1b(bc"},  // ISO-2022-JP: byte by byte
        {"b\x82", "B\x82", "b\x82"},
    };
    for (const Case& c : cases) {
        CNelString str(c.pszText);
        EXPECT_EQ(S(str.ToUpper()), c.pszUpper) << testing::PrintToString(c.pszText);
        EXPECT_EQ(S(str.ToLower()), c.pszLower) << testing::PrintToString(c.pszText);
        // Both conversions return a new string and leave the source as it was.
        EXPECT_EQ(S(str), c.pszText);
    }
}

}  // namespace
