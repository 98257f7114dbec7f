/*
 * Exercises the array of byte buffers: its growth, element access, copying and the cutting of a
 * block into pieces. Make() builds an array from strings and V() turns one back into strings, so
 * most expectations compare whole contents. Lengths are passed explicitly throughout because
 * elements may hold NUL bytes. Several cases hand the array pointers into its own storage, which
 * must still be readable while the array is being rebuilt.
 */
#include "nelbufary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::string>;

// A slot without a block and a block of zero bytes both come out as "". Where the difference
// matters, the tests look at pData directly.
Bytes V(const CNelBufAry& ary)
{
    Bytes v;
    for (int i = 0; i < ary.nCount; i++) {
        const CNelBuffer& buf = ary.pItems[i];
        v.push_back(buf.pData ? std::string(buf.pData, buf.nLength) : "");
    }
    return v;
}

CNelBufAry Make(const Bytes& v)
{
    CNelBufAry ary(0, 10);
    for (const std::string& s : v) ary.Add(s.data(), (unsigned int)s.size());
    return ary;
}

// The length is needed for literals with a NUL inside: the plain string constructor would stop at
// the first one.
std::string Z(const char* p, size_t n) { return std::string(p, n); }

TEST(NelBufAry, StorageAndGrowth)
{
    CNelBufAry ary;
    EXPECT_EQ(ary.nGrowStep, 10);
    // Eleven additions end with exactly 11 slots, all full, so the twelfth has to grow the array,
    // and it doubles to 22.
    for (int i = 0; i < 11; i++) ary.Add(CNelBuffer("x"));
    EXPECT_EQ(ary.nCapacity, 11);
    ary.Add("\0y", 2);
    EXPECT_EQ(ary.nCapacity, 22);
    EXPECT_EQ(V(ary)[11], Z("\0y", 2));

    ary = Make({"a", "b"});
    // With false the old elements survive the step to 3 but are gone after the step to 20. A
    // caller who needs them must pass true, as below.
    ary.SetSize(3, false);
    EXPECT_EQ(V(ary), (Bytes{"a", "b", ""}));
    ary.SetSize(20, false);
    EXPECT_EQ(V(ary), Bytes(20, ""));
    ary = Make({"a", "b"});
    ary.SetSize(20, true);
    EXPECT_EQ(V(ary)[1], "b");
    // Size 0 gives up the storage even when keeping is asked for.
    ary.SetSize(0, true);
    EXPECT_EQ(ary.pItems, nullptr);
    EXPECT_EQ(ary.nCapacity, 0);
}

TEST(NelBufAry, ElementAccess)
{
    CNelBufAry ary = Make({"a", "b"});
    ary.InsertAt(0, CNelBuffer("x"));
    EXPECT_EQ(V(ary), (Bytes{"x", "a", "b"}));
    // Inserting behind the end fills the gap: with three elements, index 5 creates empty ones at 3
    // and 4. SetAt(7) below does the same for index 6.
    ary.InsertAt(5, "y", 1);
    EXPECT_EQ(V(ary), (Bytes{"x", "a", "b", "", "", "y"}));
    ary.SetAt(3, "\0", 1);
    ary.SetAt(7, CNelBuffer("z"));
    EXPECT_EQ(V(ary), (Bytes{"x", "a", "b", Z("\0", 1), "", "y", "", "z"}));
    ary.RemoveAt(0);
    // An index out of range is ignored.
    ary.RemoveAt(99);
    EXPECT_EQ(V(ary), (Bytes{"a", "b", Z("\0", 1), "", "y", "", "z"}));
    EXPECT_EQ(ary.GetAt(7), nullptr);
    // Eight elements were in use before the removal, so index 7 is still inside the storage. This
    // read relies on RemoveAt not shrinking it.
    EXPECT_EQ(ary.pItems[ary.nCount].pData, nullptr);  // the freed slot is empty

    // Arguments out of the array's own storage survive its reallocation.
    CNelBufAry arySelf(0, 0);
    arySelf.Add("abc", 3);
    arySelf.Add(*arySelf.GetAt(0));
    arySelf.InsertAt(0, arySelf.GetAt(1)->pData, 2);
    EXPECT_EQ(V(arySelf), (Bytes{"ab", "abc", "abc"}));
}

TEST(NelBufAry, CopyAndAssign)
{
    CNelBufAry ary = Make({Z("a\0", 2), "b"});
    CNelBufAry aryCopy(ary);
    EXPECT_EQ(V(aryCopy), V(ary));
    EXPECT_NE(aryCopy.pItems[0].pData, ary.pItems[0].pData);
    // The reference names the same object, so this is self-assignment: freeing the target before
    // copying would destroy the source.
    CNelBufAry& ref = aryCopy;
    aryCopy = ref;
    EXPECT_EQ(V(aryCopy), V(ary));

    CNelBufAry* pSource = new CNelBufAry(0, 10);
    pSource->Add("p", 1);
    CNelBufAry aryTaker = Make({"old", "older"});
    // Ownership passes to the array, which sets the caller's pointer to null, so there is nothing
    // to delete here.
    aryTaker.Assign(pSource);
    EXPECT_EQ(pSource, nullptr);
    EXPECT_EQ(V(aryTaker), (Bytes{"p"}));
}

TEST(NelBufAry, SetTokenSeparator)
{
    // Every separator ends a piece, so n separators give n + 1 pieces, empty ones included:
    // "a&b&&c" has three and gives four.
    struct Case { std::string sData, sSep; Bytes want; } cases[] = {
        {Z("a\0b--c\0--", 9), "--", {Z("a\0b", 3), Z("c\0", 2), ""}},
        {"a&b&&c", "&", {"a", "b", "", "c"}},
        {"", "&", {""}},
        {"abc", "&", {"abc"}},
        {"abc", "", {"abc"}},  // an empty separator leaves the block whole
    };
    for (const Case& c : cases) {
        CNelBufAry ary = Make({"stale"});
        int n = ary.SetToken(c.sData.data(), (unsigned int)c.sData.size(), c.sSep.data(),
                             (int)c.sSep.size());
        EXPECT_EQ(n, (int)c.want.size());
        EXPECT_EQ(V(ary), c.want);
    }
    CNelBufAry ary = Make({"stale"});
    // A null source gives no pieces and still clears the array, unlike the empty block above,
    // which gives one empty piece.
    EXPECT_EQ(ary.SetToken(nullptr, 0, "&", 1), 0);
    EXPECT_EQ(ary.nCount, 0);

    // The source may be one of the array's own elements.
    ary = Make({"x|y"});
    EXPECT_EQ(ary.SetToken(ary.GetAt(0)->pData, ary.GetAt(0)->nLength, "|", 1), 2);
    EXPECT_EQ(V(ary), (Bytes{"x", "y"}));
    // An empty own element with a block is empty bytes, not a null source.
    CNelBufAry aryEmpty;
    aryEmpty.Add(CNelBuffer(""));
    ASSERT_NE(aryEmpty.GetAt(0)->pData, nullptr);
    EXPECT_EQ(aryEmpty.SetToken(aryEmpty.GetAt(0)->pData, 0, "|", 1), 1);
    EXPECT_EQ(V(aryEmpty), (Bytes{""}));
}

TEST(NelBufAry, SetTokenMarkers)
{
    static const char kPart[] = "name=\"a\"; filename=\"b\0c\"";
    // The search goes on behind each end marker, so with quotes on both sides the text between two
    // pairs is not a piece. A start marker without an end, as in "<a>3", is dropped. The size
    // comes from sizeof because strlen would stop at the NUL in kPart.
    struct Case { std::string sData, sStart, sEnd; Bytes want; } cases[] = {
        {Z(kPart, sizeof kPart - 1), "\"", "\"", {"a", Z("b\0c", 3)}},
        {"x<a>1</a>y<a>2</a><a>3", "<a>", "</a>", {"1", "2"}},
        {"plain", "<", ">", {}},
        {"abc", "", "", {}},  // two empty markers give nothing
        {"a;b;", "", ";", {"a", "b"}},
    };
    for (const Case& c : cases) {
        CNelBufAry ary = Make({"stale"});
        int n = ary.SetToken(c.sData.data(), (unsigned int)c.sData.size(), c.sStart.data(),
                             (int)c.sStart.size(), c.sEnd.data(), (int)c.sEnd.size());
        EXPECT_EQ(n, (int)c.want.size()) << c.sData;
        EXPECT_EQ(V(ary), c.want) << c.sData;
    }
    CNelBufAry ary;
    EXPECT_EQ(ary.SetToken(nullptr, 0, "<", 1, ">", 1), 0);
}

// A block of a million pieces is cut in one pass, and the array grows
// geometrically: growing 10 slots at a time would move every element again
// and again, for minutes.
TEST(NelBufAry, LongBlocksAndLongRuns)
{
    const int n = 1000000;
    std::string sData;
    for (int i = 0; i < n; i++) sData += Z("\0-", 2);
    CNelBufAry ary;
    EXPECT_EQ(ary.SetToken(sData.data(), (unsigned int)sData.size(), "-", 1), n + 1);
    EXPECT_EQ(Z(ary.GetAt(n - 1)->pData, ary.GetAt(n - 1)->nLength), Z("\0", 1));
    EXPECT_EQ(ary.GetAt(n)->nLength, 0);
    // Each piece now uses up two dashes, one as start and one as end, so a million dashes give
    // 500000 pieces.
    EXPECT_EQ(ary.SetToken(sData.data(), (unsigned int)sData.size(), "-", 1, "-", 1), n / 2);
    EXPECT_EQ(ary.GetAt(n / 2 - 1)->nLength, 1);
}

}  // namespace
