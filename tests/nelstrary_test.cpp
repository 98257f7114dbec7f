/*
 * Checks an array of strings through its public fields and return values: growth, resizing,
 * element access, copying, sorting, and the calls that cut a text into tokens. Most tests fill an
 * array with Make, change it, and flatten it with V, so one comparison covers both the number and
 * the order of the items. ExpectSpareSlotsEmpty then looks at what V does not show, the slots
 * between nCount and nCapacity. The table-driven token tests start each case from an array holding
 * a stale item, so a call that appended instead of replacing would fail.
 */
#include "nelstrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> V(const CNelStrAry& ary)
{
    std::vector<std::string> v;
    for (int i = 0; i < ary.nCount; i++) v.push_back(ary.pItems[i].pszText);
    return v;
}

using Strs = std::vector<std::string>;

// The grow step matters to the callers: the first Add takes the capacity from 0 to 1 + 10 = 11,
// and the SetSize test counts on that number.
CNelStrAry Make(const Strs& v)
{
    CNelStrAry ary(0, 10);
    for (const std::string& s : v) ary.Add(s.c_str());
    return ary;
}

// The slots past nCount must stay empty.
void ExpectSpareSlotsEmpty(const CNelStrAry& ary)
{
    // These two checks are fatal because the loop below indexes pItems up to nCapacity; without a
    // block there must be no capacity to walk.
    ASSERT_LE(ary.nCount, ary.nCapacity);
    ASSERT_EQ(ary.pItems == nullptr, ary.nCapacity == 0);
    for (int i = ary.nCount; i < ary.nCapacity; i++) EXPECT_STREQ(ary.pItems[i].pszText, "");
}

TEST(NelStrAry, GrowthStep)
{
    CNelStrAry ary(0, 10);
    EXPECT_EQ(ary.pItems, nullptr);
    EXPECT_EQ(ary.nGrowStep, 10);
    for (int i = 0; i < 11; i++) EXPECT_EQ(ary.Add(std::to_string(i).c_str()), i);
    // The first Add reserved 1 + 10 slots, which hold items 0 to 10; the twelfth item finds them
    // full and brings the capacity to 22.
    EXPECT_EQ(ary.nCapacity, 11);
    ary.Add("11");
    EXPECT_EQ(ary.nCapacity, 22);
    EXPECT_EQ(ary.nCount, 12);
    EXPECT_EQ(V(ary)[11], "11");
    EXPECT_EQ(V(ary)[0], "0");
    ExpectSpareSlotsEmpty(ary);

    CNelStrAry aryDefault;
    EXPECT_EQ(aryDefault.nGrowStep, 10);
    CNelStrAry arySized(3, 10);
    EXPECT_EQ(V(arySized), (Strs{"", "", ""}));
    // The step is reserved on top of the requested size: 3 + 10 = 13.
    EXPECT_EQ(arySized.nCapacity, 13);
}

TEST(NelStrAry, SetSize)
{
    CNelStrAry ary = Make({"a", "b"});
    ASSERT_EQ(ary.nCapacity, 11);
    ary.SetSize(3, false);  // fits the capacity: content stays
    EXPECT_EQ(V(ary), (Strs{"a", "b", ""}));

    ary = Make({"a", "b"});
    // 20 does not fit the capacity of 11, so the array gets 20 + 10 slots; with false as second
    // argument the old texts are not carried over, with true they are.
    ary.SetSize(20, false);
    EXPECT_EQ(V(ary), Strs(20, ""));
    EXPECT_EQ(ary.nCapacity, 30);

    ary = Make({"a", "b"});
    ary.SetSize(20, true);
    Strs want(20, "");
    want[0] = "a";
    want[1] = "b";
    EXPECT_EQ(V(ary), want);

    ary = Make({"a", "b", "c"});
    // Shrinking keeps the 11 slots but has to empty those cut off, or "b" and "c" would show up
    // again when the count grows.
    ary.SetSize(1, true);
    EXPECT_EQ(V(ary), Strs{"a"});
    EXPECT_EQ(ary.nCapacity, 11);
    ExpectSpareSlotsEmpty(ary);

    // Size 0 gives the block up altogether, while the grow step survives for later growth.
    ary.SetSize(0, true);
    EXPECT_EQ(ary.pItems, nullptr);
    EXPECT_EQ(ary.nCount, 0);
    EXPECT_EQ(ary.nCapacity, 0);
    EXPECT_EQ(ary.nGrowStep, 10);
}

TEST(NelStrAry, ElementAccess)
{
    CNelStrAry ary = Make({"a", "b"});
    ary.InsertAt(0, "x");
    EXPECT_EQ(V(ary), (Strs{"x", "a", "b"}));

    ary = Make({"a", "b"});
    // Inserting past the end first fills the gap: with two items, slots 2 and 3 become empty texts
    // and "y" lands at index 4, giving a count of 5.
    ary.InsertAt(4, "y");
    EXPECT_EQ(V(ary), (Strs{"a", "b", "", "", "y"}));

    ary = Make({"a", "b"});
    ary.InsertAt(1, nullptr);
    EXPECT_EQ(V(ary), (Strs{"a", "", "b"}));

    CNelStrAry aryEmpty(0, 10);
    aryEmpty.SetAt(3, "z");
    EXPECT_EQ(V(aryEmpty), (Strs{"", "", "", "z"}));
    aryEmpty.SetAt(0, "w");
    aryEmpty.SetAt(1, nullptr);
    EXPECT_EQ(V(aryEmpty), (Strs{"w", "", "", "z"}));

    ary = Make({"a", "b", "c"});
    // The bound is nCount, not nCapacity: index 3 is an existing spare slot here, yet GetAt
    // answers null.
    EXPECT_EQ(ary.GetAt(3), nullptr);
    ASSERT_NE(ary.GetAt(2), nullptr);
    EXPECT_STREQ(ary.GetAt(2)->pszText, "c");
    *ary.GetAt(2) = "C";  // GetAt gives the stored element itself
    EXPECT_EQ(V(ary), (Strs{"a", "b", "C"}));
    ary.RemoveAt(0);
    EXPECT_EQ(V(ary), (Strs{"b", "C"}));
    // An index outside the items is ignored.
    ary.RemoveAt(9);
    EXPECT_EQ(V(ary), (Strs{"b", "C"}));
    ExpectSpareSlotsEmpty(ary);
}

TEST(NelStrAry, ArgumentFromOwnElement)
{
    // The argument points into the array's own storage, which grows under it.
    CNelStrAry ary(0, 0);
    ary.Add("first");
    ary.Add(ary.GetAt(0)->pszText);
    ary.InsertAt(0, ary.GetAt(1)->pszText);
    // SetAt beyond the end extends the array as InsertAt does: three items become six, with empty
    // texts at 3 and 4.
    ary.SetAt(5, ary.GetAt(0)->pszText);
    EXPECT_EQ(V(ary), (Strs{"first", "first", "first", "", "", "first"}));
    // The text being cut lives in slot 0 of the array that the tokens replace, so it has to
    // outlive the old items until the cutting is done.
    ary.SetToken(ary.GetAt(0)->pszText, "r");
    EXPECT_EQ(V(ary), (Strs{"fi", "st"}));
}

TEST(NelStrAry, CopyAndAssign)
{
    CNelStrAry ary = Make({"a", "b"});
    // A step other than the default of 10 shows that copying and assigning carry it along with the
    // items.
    ary.nGrowStep = 3;
    CNelStrAry aryCopy(ary);
    EXPECT_EQ(V(aryCopy), (Strs{"a", "b"}));
    EXPECT_EQ(aryCopy.nGrowStep, 3);
    // Different addresses prove that each array owns its texts; a shared one would be freed twice.
    EXPECT_NE(aryCopy.pItems[0].pszText, ary.pItems[0].pszText);

    CNelStrAry aryOther = Make({"x", "y", "z"});
    aryOther = ary;
    EXPECT_EQ(V(aryOther), (Strs{"a", "b"}));
    EXPECT_EQ(aryOther.nGrowStep, 3);
    ExpectSpareSlotsEmpty(aryOther);
    CNelStrAry& ref = aryOther;
    aryOther = ref;
    EXPECT_EQ(V(aryOther), (Strs{"a", "b"}));

    CNelStrAry* pSource = new CNelStrAry(0, 4);
    pSource->Add("p");
    pSource->Add("q");
    CNelStrAry aryTaker = Make({"old"});
    // Assign takes the pointer by reference and nulls it, so the caller has nothing left to
    // delete.
    aryTaker.Assign(pSource);
    EXPECT_EQ(pSource, nullptr);
    EXPECT_EQ(V(aryTaker), (Strs{"p", "q"}));
    EXPECT_EQ(aryTaker.nGrowStep, 4);
    CNelStrAry* pNull = nullptr;
    // A null source empties the array but leaves its grow step at 4.
    aryTaker.Assign(pNull);
    EXPECT_EQ(aryTaker.nCount, 0);
    EXPECT_EQ(aryTaker.nGrowStep, 4);
}

TEST(NelStrAry, Sort)
{
    CNelStrAry ary = Make({"b", "a", "B", "\xA4", "ab"});
    // Order 0 ascends and 1 descends, both by unsigned byte: "B" (0x42) comes before "a" (0x61),
    // and 0xA4 sorts last, where a signed char would put it first.
    ary.Sort(0);
    EXPECT_EQ(V(ary), (Strs{"B", "a", "ab", "b", "\xA4"}));
    ary.Sort(1);
    EXPECT_EQ(V(ary), (Strs{"\xA4", "b", "ab", "a", "B"}));
    ExpectSpareSlotsEmpty(ary);

    const char* pszA = "a";
    const char* pszB = "b";
    // The comparators receive pointers to the text pointers, in the form qsort hands over its
    // elements.
    EXPECT_LT(CNelStrAry::_compare_str0(&pszA, &pszB), 0);
    EXPECT_GT(CNelStrAry::_compare_str1(&pszA, &pszB), 0);
}

TEST(NelStrAry, SetTokenSeparator)
{
    // Each separator ends a token, so n separators give n + 1 tokens, empty ones included. In
    // "a--b---c" the second match takes the first two of three dashes and leaves "-c".
    struct Case { const char* pszText; const char* pszSep; Strs want; } cases[] = {
        {"a,b,,c", ",", {"a", "b", "", "c"}},
        {"a,", ",", {"a", ""}},
        {"", ",", {""}},
        {"abc", ",", {"abc"}},
        {"a--b---c", "--", {"a", "b", "-c"}},
        {"a,b", "", {"a,b"}},  // an empty separator leaves the text whole
        {"", "", {""}},
    };
    for (const Case& c : cases) {
        CNelStrAry ary = Make({"stale"});
        EXPECT_EQ(ary.SetToken(c.pszText, c.pszSep), (int)c.want.size()) << c.pszText;
        EXPECT_EQ(V(ary), c.want) << c.pszText;
    }
    CNelStrAry ary = Make({"stale"});
    // A null text gives no token at all, unlike an empty text, which gives one empty token.
    EXPECT_EQ(ary.SetToken(nullptr, ","), 0);
    EXPECT_EQ(ary.nCount, 0);
}

TEST(NelStrAry, SetTokenMarkers)
{
    // The search goes on behind each end marker, so with equal quotes the "b" between two pairs is
    // no token. A start marker without an end, as in the last "<a>3", gives nothing.
    struct Case { const char* pszText; const char* pszStart; const char* pszEnd; Strs want; } cases[] = {
        {"x<a>1</a>y<a>2</a><a>3", "<a>", "</a>", {"1", "2"}},
        {"\"a\"b\"c\"", "\"", "\"", {"a", "c"}},
        {"<>", "<", ">", {""}},
        {"none", "<", ">", {}},
        {"abc", "", "", {}},  // two empty markers give nothing
        {"a;b;", "", ";", {"a", "b"}},
        {"=a=b", "=", "", {"", ""}},
    };
    for (const Case& c : cases) {
        CNelStrAry ary = Make({"stale"});
        EXPECT_EQ(ary.SetToken(c.pszText, c.pszStart, c.pszEnd), (int)c.want.size()) << c.pszText;
        EXPECT_EQ(V(ary), c.want) << c.pszText;
    }
    CNelStrAry ary;
    EXPECT_EQ(ary.SetToken(nullptr, "<", ">"), 0);
}

TEST(NelStrAry, SetTokenOneOf)
{
    CNelStrAry ary;
    EXPECT_EQ(ary.SetTokenOneOf("a;b,c", ",;"), 3);
    EXPECT_EQ(V(ary), (Strs{"a", "b", "c"}));
    EXPECT_EQ(ary.SetTokenOneOf("a;b,c", ""), 1);
    EXPECT_EQ(V(ary), (Strs{"a;b,c"}));
    EXPECT_EQ(ary.SetTokenOneOf(",;x;", ",;"), 4);
    EXPECT_EQ(V(ary), (Strs{"", "", "x", ""}));
    EXPECT_EQ(ary.SetTokenOneOf(nullptr, ","), 0);
}

TEST(NelStrAry, SetTokenCodeRange)
{
    // SetTokenToCode ends a token at the first byte inside nLow to nHigh, SetTokenToNotCode at the
    // first byte outside. The terminating zero is tested like any other byte: with 0x26 to 0x26
    // the final "1" never meets an end and is dropped, with 0x00 to 0x26 it is kept.
    struct Case { bool bNot; const char* pszText; const char* pszMarker; unsigned nLow, nHigh; Strs want; } cases[] = {
        {false, "id=abc&x=1", "=", 0x26, 0x26, {"abc"}},
        {false, "id=abc&x=1", "=", 0x00, 0x26, {"abc", "1"}},  // the end counts when low is 0
        {false, "a=\x01z=", "=", 0x00, 0x1F, {"", ""}},
        {true, "n=123x", "=", 0x30, 0x39, {"123"}},
        {true, "n=123", "=", 0x30, 0x39, {"123"}},
        {true, "n=x", "=", 0x30, 0x39, {""}},
        {true, "n=12", "=", 0x00, 0x39, {}},                   // low 0: the end is inside
        {true, "a:\xA4\xA2!b:\xB0", ":", 0x80, 0xFF, {"\xA4\xA2", "\xB0"}},  // unsigned bytes
        {false, "none", "=", 0, 255, {}},
    };
    for (const Case& c : cases) {
        CNelStrAry ary = Make({"stale"});
        int n = c.bNot ? ary.SetTokenToNotCode(c.pszText, c.pszMarker, c.nLow, c.nHigh)
                       : ary.SetTokenToCode(c.pszText, c.pszMarker, c.nLow, c.nHigh);
        EXPECT_EQ(n, (int)c.want.size()) << c.pszText;
        EXPECT_EQ(V(ary), c.want) << c.pszText;
    }
    CNelStrAry ary;
    EXPECT_EQ(ary.SetTokenToCode(nullptr, "=", 0, 0), 0);
    EXPECT_EQ(ary.SetTokenToNotCode(nullptr, "=", 0, 0), 0);
    // An empty marker still advances: every token starts where the last one ended.
    EXPECT_EQ(ary.SetTokenToCode("ab&cd", "", '&', '&'), 1);
    EXPECT_EQ(V(ary), (Strs{"ab"}));
}

// Long texts and long runs of Add: each piece is copied once and the array
// grows geometrically. Cutting at each separator by searching from the start
// of the text, or growing by 10 slots at a time, would take hours here.
TEST(NelStrAry, LongTextsAndLongRuns)
{
    const int n = 500000;
    std::string sText;
    for (int i = 0; i < n; i++) sText += std::to_string(i % 10) + ",";
    CNelStrAry ary;
    // The text ends in a comma, so an empty token follows the n digits.
    EXPECT_EQ(ary.SetToken(sText.c_str(), ","), n + 1);
    EXPECT_STREQ(ary.GetAt(n - 1)->pszText, "9");
    EXPECT_STREQ(ary.GetAt(n)->pszText, "");
    EXPECT_EQ(ary.SetTokenOneOf(sText.c_str(), ";,"), n + 1);
    EXPECT_STREQ(ary.GetAt(12)->pszText, "2");
    // Each pair of commas encloses one digit and is used up: the tokens are items 1, 3, 5 and so
    // on, n / 2 in all, the last being item n - 1.
    EXPECT_EQ(ary.SetToken(sText.c_str(), ",", ","), n / 2);
    EXPECT_STREQ(ary.GetAt(n / 2 - 1)->pszText, "9");
    // In every ten digits the tokens end at 1, 2, 3, 4 and the next 0, which makes five. The last
    // group has no next 0, so one is missing from n / 2.
    EXPECT_EQ(ary.SetTokenToCode(sText.c_str(), ",", '0', '4'), n / 2 - 1);
    EXPECT_STREQ(ary.GetAt(0)->pszText, "");

    ary.RemoveAll();
    for (int i = 0; i < n; i++) EXPECT_EQ(ary.Add(i % 1000 == 0 ? "k" : ""), i);
    EXPECT_EQ(ary.nCount, n);
    EXPECT_STREQ(ary.GetAt(n - 1000)->pszText, "k");
    ExpectSpareSlotsEmpty(ary);
}

}  // namespace
