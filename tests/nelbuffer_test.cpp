/*
 * Exercises the byte buffer through its operations: storage, editing, searching, cutting and
 * Base64. B() turns the content into a string for comparison, and ExpectWellFormed() checks the
 * rule that binds the operations together: a buffer either has no block and length 0, or has a
 * block with a NUL behind its nLength bytes. That NUL is not counted, and the content may contain
 * others. The tables mostly probe the edges, such as positions at the end, counts that are too
 * large and empty patterns.
 */
#include "nelbuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string B(const CNelBuffer& buf) { return buf.pData ? std::string(buf.pData, buf.nLength) : ""; }

// Holds nLength bytes and the NUL behind them (or nothing at all).
void ExpectWellFormed(const CNelBuffer& buf)
{
    // A failed ASSERT leaves only this helper, not the calling test, but it does prevent the reads
    // below from using a bad length or pointer.
    ASSERT_GE(buf.nLength, 0);
    if (buf.nLength > 0) {
        ASSERT_NE(buf.pData, nullptr);
    }
    if (buf.pData) {
        // This reads one byte past the content, so each block must have room for nLength + 1
        // bytes.
        EXPECT_EQ(buf.pData[buf.nLength], '\0');
    }
}

CNelBuffer Buf(const std::string& s) { return CNelBuffer(s.data(), (unsigned int)s.size()); }

TEST(NelBuffer, Construction)
{
    CNelBuffer bufText("abc");
    EXPECT_EQ(bufText.nLength, 3);
    ExpectWellFormed(bufText);
    EXPECT_EQ(B(bufText), "abc");

    CNelBuffer bufZero(nullptr, 0);
    EXPECT_EQ(bufZero.nLength, 0);
    EXPECT_EQ(bufZero.pData, nullptr);
    // The cast selects the text constructor, and 0u below the one that takes a size. Neither
    // allocates a block for nothing.
    EXPECT_EQ(CNelBuffer(static_cast<const char*>(nullptr)).pData, nullptr);
    EXPECT_EQ(CNelBuffer(0u).pData, nullptr);

    CNelBuffer bufZeros(4u);
    EXPECT_EQ(B(bufZeros), std::string(4, '\0'));
    ExpectWellFormed(bufZeros);

    CNelBuffer bufNul("a\0b", 3);
    CNelBuffer bufCopy(bufNul);
    EXPECT_NE(bufCopy.pData, bufNul.pData);
    EXPECT_EQ(B(bufCopy), std::string("a\0b", 3));
    ExpectWellFormed(bufCopy);
    EXPECT_EQ(CNelBuffer(CNelBuffer()).pData, nullptr);
}

TEST(NelBuffer, AssignmentAndSelfOperations)
{
    CNelBuffer buf("ab");
    CNelBuffer& ref = buf;
    buf = ref;
    EXPECT_EQ(B(buf), "ab");
    // The source is the very block being enlarged, so its bytes must be copied before the old
    // block is released.
    buf += ref;
    EXPECT_EQ(B(buf), "abab");
    // Two bytes from index 1 of "abab" are "ba", which gives "ababba".
    buf.Append(buf.pData + 1, 2);  // bytes out of its own block
    EXPECT_EQ(B(buf), "ababba");
    ExpectWellFormed(buf);

    buf = CNelBuffer();
    EXPECT_EQ(buf.pData, nullptr);
    EXPECT_EQ(buf.nLength, 0);
}

TEST(NelBuffer, Storage)
{
    CNelBuffer buf("abcd");
    // Alloc drops the old content and zeroes the new block, whereas ReAlloc below keeps what fits.
    buf.Alloc(3);
    EXPECT_EQ(B(buf), std::string(3, '\0'));
    ExpectWellFormed(buf);
    buf.Alloc(0);
    EXPECT_EQ(buf.nLength, 0);

    buf = CNelBuffer("abcd");
    // The block may move, so the returned pointer replaces any taken earlier.
    char* p = buf.ReAlloc(2);
    EXPECT_EQ(p, buf.pData);
    EXPECT_EQ(B(buf), "ab");
    ExpectWellFormed(buf);
    // The bytes cut off by the shrink do not come back: growing from 2 to 6 appends four zeros.
    buf.ReAlloc(6);
    EXPECT_EQ(buf.nLength, 6);
    EXPECT_EQ(B(buf), std::string("ab\0\0\0\0", 6));
    ExpectWellFormed(buf);

    CNelBuffer bufEmpty;
    bufEmpty.ReAlloc(2);
    EXPECT_EQ(B(bufEmpty), std::string(2, '\0'));

    buf.Free();
    EXPECT_EQ(buf.pData, nullptr);
    EXPECT_EQ(buf.nLength, 0);
}

TEST(NelBuffer, Delete)
{
    // A count of -1 stands for the call without a count, which deletes to the end. Counts that are
    // too large are cut down, so {3, 10} removes just "d", and position 4, right behind the text,
    // removes nothing.
    struct Case { int nPos; int nCount; const char* pszWant; } cases[] = {
        {1, 2, "ad"}, {2, -1, "ab"}, {4, -1, "abcd"}, {3, 10, "abc"},
        {4, 1, "abcd"}, {1, 0, "abcd"}, {0, 4, ""},
    };
    for (const Case& c : cases) {
        CNelBuffer buf("abcd");
        if (c.nCount == -1)
            buf.Delete(c.nPos);
        else
            buf.Delete(c.nPos, c.nCount);
        EXPECT_EQ(B(buf), c.pszWant) << c.nPos << "," << c.nCount;
        ExpectWellFormed(buf);
    }
    CNelBuffer buf("abcd");
    // Deleting everything this way also releases the block, so pData is null afterwards and not an
    // empty string.
    buf.Delete(0);
    EXPECT_EQ(buf.pData, nullptr);
    EXPECT_EQ(buf.nLength, 0);
    buf.Delete(1, 1);  // no content: nothing to do
    EXPECT_EQ(buf.pData, nullptr);
}

TEST(NelBuffer, ConcatenationAndInsertion)
{
    CNelBuffer buf;
    buf.Append("a\0", 2);
    buf.Append(CNelBuffer("bc"));
    buf.Append("x", 0);
    buf.Append(CNelBuffer());
    EXPECT_EQ(B(buf), std::string("a\0bc", 4));
    ExpectWellFormed(buf);

    CNelBuffer bufSum = buf + CNelBuffer("!");
    EXPECT_EQ(B(bufSum), std::string("a\0bc!", 5));
    EXPECT_EQ(buf.nLength, 4);

    // Insert puts its bytes in front, so the later "[" ends up before "<".
    buf.Insert("<", 1);
    buf.Insert(CNelBuffer("["));
    buf.Insert(CNelBuffer());
    EXPECT_EQ(B(buf), std::string("[<a\0bc", 6));
    ExpectWellFormed(buf);
}

TEST(NelBuffer, Find)
{
    CNelBuffer buf("ab\r\ncd");
    // Start 3 lies inside the "\r\n" at 2 and so misses it. An empty pattern is found at the start
    // position itself, but not at 6, the length of the text, and a null pattern is never found.
    struct Case { const char* pPat; int nPat; int nStart; int nWant; } cases[] = {
        {"\r\n", 2, 0, 2}, {"\r\n", 2, 3, -1}, {"cd", 2, 5, -1}, {"cd", 2, 4, 4},
        {"", 0, 1, 1}, {"", 0, 6, -1}, {"abc", 3, 0, -1}, {nullptr, 0, 0, -1},
        {"ab\r\ncdx", 7, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(buf.Find(c.pPat, c.nPat, c.nStart), c.nWant) << c.nPat << "@" << c.nStart;

    CNelBuffer bufNul("x\0y\0z", 5);
    EXPECT_EQ(bufNul.Find("\0z", 2, 0), 3);
    EXPECT_EQ(CNelBuffer().Find("a", 1, 0), -1);
}

TEST(NelBuffer, Substrings)
{
    CNelBuffer buf("abcd");
    // Lengths are clamped on both sides: a negative one gives nothing and 9 gives all four bytes.
    EXPECT_EQ(B(buf.Left(-1)), "");
    EXPECT_EQ(buf.Left(0).nLength, 0);
    EXPECT_EQ(B(buf.Left(2)), "ab");
    EXPECT_EQ(B(buf.Left(9)), "abcd");
    EXPECT_EQ(B(buf.Right(9)), "abcd");
    EXPECT_EQ(B(buf.Right(1)), "d");
    EXPECT_EQ(buf.Right(0).nLength, 0);
    EXPECT_EQ(buf.Mid(4).nLength, 0);
    EXPECT_EQ(B(buf.Mid(1)), "bcd");
    EXPECT_EQ(B(buf.Mid(1, 2)), "bc");
    EXPECT_EQ(B(buf.Mid(2, 9)), "cd");
    EXPECT_EQ(buf.Mid(1, 0).nLength, 0);
    ExpectWellFormed(buf.Mid(1, 2));
    EXPECT_EQ(B(buf), "abcd");

    CNelBuffer bufEmpty;
    // Pieces of a buffer without a block have no block either, so callers must not use pData as a
    // string unchecked.
    EXPECT_EQ(bufEmpty.Left(3).pData, nullptr);
    EXPECT_EQ(bufEmpty.Mid(0).pData, nullptr);
}

TEST(NelBuffer, Tokens)
{
    CNelBuffer buf("name=\"f\0le\"; x=\"y\"", 18);
    EXPECT_EQ(B(buf.GetToken("\"", 1, "\"", 1)), std::string("f\0le", 4));
    EXPECT_EQ(B(buf.GetToken("x=\"", 3, "\"", 1)), "y");
    EXPECT_EQ(buf.GetToken("<", 1, ">", 1).nLength, 0);
    // The only quote is taken as the start marker, and with no end marker after it the result is
    // empty.
    EXPECT_EQ(CNelBuffer("a\"").GetToken("\"", 1, "\"", 1).nLength, 0);

    CNelBuffer bufLine("head\r\nbody");
    EXPECT_EQ(B(bufLine.GetToken("\r\n", 2, false)), "head");
    // The flag decides what a missing marker means: true returns the whole text, false nothing. A
    // marker that is found at position 0 gives an empty result even with true.
    EXPECT_EQ(B(bufLine.GetToken("#", 1, true)), "head\r\nbody");
    EXPECT_EQ(bufLine.GetToken("#", 1, false).nLength, 0);
    EXPECT_EQ(bufLine.GetToken("he", 2, true).nLength, 0);
    EXPECT_EQ(CNelBuffer().GetToken("#", 1, true).nLength, 0);
}

TEST(NelBuffer, Replace)
{
    // Matches are taken from left to right without overlapping: "aaaaa" has "aa" at 0 and 2, and
    // the last "a" stays, hence "bba" and a count of 2. Replaced text is not searched again.
    struct Case { std::string sText, sOld, sNew; bool bAll; std::string sWant; int nWant; } cases[] = {
        {"aaaaa", "aa", "b", true, "bba", 2},
        {"aaaaa", "aa", "b", false, "baaa", 1},
        {std::string("a\0b\0", 4), std::string("\0", 1), "-", true, "a-b-", 2},
        {"abc", "x", "y", true, "abc", 0},
        {"abc", "abc", "", true, "", 1},
        {"abc", "", "y", true, "abc", 0},  // empty old bytes replace nothing
        {"abc", "", "y", false, "abc", 0},
    };
    for (const Case& c : cases) {
        CNelBuffer buf = Buf(c.sText);
        EXPECT_EQ(buf.Replace(c.sOld.data(), (int)c.sOld.size(), c.sNew.data(), (int)c.sNew.size(),
                              c.bAll),
                  c.nWant);
        EXPECT_EQ(B(buf), c.sWant);
        ExpectWellFormed(buf);
    }

    CNelBuffer buf("1<a>2</a>3<a>4");
    // This form replaces the markers together with what is between them. The second "<a>" has no
    // end marker and stays as it is.
    EXPECT_EQ(buf.Replace("<a>", 3, "</a>", 4, "#", 1, true), 1);
    EXPECT_EQ(B(buf), "1#3<a>4");
    buf = CNelBuffer("<>x<>");
    EXPECT_EQ(buf.Replace("<", 1, ">", 1, "", 0, true), 2);
    EXPECT_EQ(B(buf), "x");
    EXPECT_EQ(buf.Replace("", 0, "", 0, "z", 1, true), 0);
    EXPECT_EQ(B(buf), "x");
    EXPECT_EQ(CNelBuffer().Replace("a", 1, "b", 1, true), 0);
}

TEST(NelBuffer, Base64EncodeExamples)
{
    // The last case has bytes above 0x7F, which must not be treated as negative: FF FE FD splits
    // into the values 63, 63, 59 and 61, giving "//79".
    struct Case { const char* psz; const char* pszWant; } cases[] = {
        {"Man", "TWFu"}, {"Ma", "TWE="}, {"M", "TQ=="}, {"", ""}, {"\xFF\xFE\xFD", "//79"},
    };
    for (const Case& c : cases) {
        CNelBuffer buf(c.psz);
        buf.Base64Encode(76);
        EXPECT_EQ(B(buf), c.pszWant);
        ExpectWellFormed(buf);
    }
    CNelBuffer bufEmpty;
    bufEmpty.Base64Encode(76);
    EXPECT_EQ(bufEmpty.nLength, 0);
    EXPECT_EQ(B(CNelBuffer::Base64Encode("Man", 3, 0)), "TWFu");
    // The padding character "=" sits at index 64, behind the 64 digits.
    EXPECT_EQ(std::string(CNelBuffer::B64),
              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=");
}

TEST(NelBuffer, Base64LineBreaks)
{
    // A line is broken only after a whole group of four, once it has reached the limit: with limit
    // 10 the lines are 12 long. No break follows the last line, so 57 bytes make one line of 76
    // and 58 bytes add a line of 4. A limit of 0 or less means no breaks.
    struct Case { int nBytes; int nLine; std::string sShape; } cases[] = {
        // sShape: line lengths joined by '/'
        {57, 76, "76"}, {58, 76, "76/4"}, {60, 76, "76/4"}, {60, 0, "80"}, {60, -1, "80"},
        {114, 76, "76/76"}, {115, 76, "76/76/4"}, {30, 10, "12/12/12/4"}, {3, 1, "4"},
    };
    for (const Case& c : cases) {
        CNelBuffer buf(std::string(c.nBytes, 'x').c_str());
        buf.Base64Encode(c.nLine);
        std::string sText = B(buf), sShape;
        size_t nFrom = 0;
        // Each line break adds the length of the line before it and a slash; the last line has no
        // break and is added after the loop.
        for (size_t nLf; (nLf = sText.find('\n', nFrom)) != std::string::npos; nFrom = nLf + 1)
            sShape += std::to_string(nLf - nFrom) + "/";
        sShape += std::to_string(sText.size() - nFrom);
        EXPECT_EQ(sShape, c.sShape) << c.nBytes << " bytes, line " << c.nLine;
    }
    CNelBuffer buf(std::string(58, 'x').c_str());
    buf.Base64Encode(76);
    // Index 77 skips 76 characters and the line break. The 58th byte stands alone in its group and
    // needs two padding characters.
    EXPECT_EQ(B(buf).substr(77), "eA==");
}

TEST(NelBuffer, Base64Decode)
{
    // Line breaks are skipped and missing padding is accepted, so "TQ" decodes like "TQ==". "AAA="
    // shows that decoded zero bytes count towards the length.
    struct Case { std::string sText, sWant; } cases[] = {
        {"TWFu", "Man"}, {"TQ==", "M"}, {"TWE=", "Ma"}, {"TWFu\nTWFu", "ManMan"},
        {"TWFu\n", "Man"}, {"TQ", "M"}, {"TWE", "Ma"}, {"", ""}, {"AAA=", std::string(2, '\0')},
    };
    for (const Case& c : cases) {
        CNelBuffer buf = Buf(c.sText);
        buf.Base64Decode();
        EXPECT_EQ(B(buf), c.sWant) << c.sText;
        ExpectWellFormed(buf);
    }
    EXPECT_EQ(B(CNelBuffer::Base64Decode("TWFu", 4)), "Man");
}

TEST(NelBuffer, Base64RoundTrip)
{
    // Steps of 7 pass through all three remainders modulo 3, and so through every kind of padding.
    // Since 37 is odd, i * 37 % 256 takes each byte value once in 256 steps, which the longer
    // inputs reach.
    for (int n = 0; n < 300; n += 7) {
        std::string s;
        for (int i = 0; i < n; i++) s += (char)(i * 37 % 256);  // NUL bytes included
        for (int nLine : {76, 0, 10}) {
            CNelBuffer buf = CNelBuffer::Base64Encode(s.data(), (int)s.size(), nLine);
            buf.Base64Decode();
            EXPECT_EQ(B(buf), s) << n << " bytes, line " << nLine;
        }
    }
}

}  // namespace
