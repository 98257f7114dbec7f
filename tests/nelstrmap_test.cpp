/*
 * Checks a string map that keeps its pairs in insertion order and is read by key or by index. Each
 * test fills its own map, then compares both the return codes and the text read back: adding or
 * setting yields the entry's index, and -1 marks a refused duplicate. Split results go through a
 * helper that turns the array into a vector, so a whole list is compared at once.
 */
#include "nelstrmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Elements(const CNelStrAry& ary)
{
    std::vector<std::string> elements;
    for (int i = 0; i < ary.nCount; i++)
        elements.push_back(ary.pItems[i].pszText);
    return elements;
}

TEST(StrMapTest, AddKeepsFirstAndSetAtReplaces)
{
    CNelStrMap map;
    EXPECT_EQ(0, map.Add("a", "1"));
    EXPECT_EQ(-1, map.Add("a", "2"));
    EXPECT_EQ(1, map.Add("b", "x"));
    EXPECT_STREQ("1", map.Value("a").pszText);

    EXPECT_EQ(0, map.SetAt("a", "3"));
    // An unknown key is appended: "a" holds index 0 and "b" index 1, so "c" gets 2.
    EXPECT_EQ(2, map.SetAt("c", "4"));
    EXPECT_STREQ("3", map.Value("a").pszText);
    EXPECT_STREQ("4", map.Value(2).pszText);
    EXPECT_EQ(3, map.nCount);
    EXPECT_STREQ("c", map.Data(2)->strTag.pszText);
}

TEST(StrMapTest, NullKeyOrValueIsStoredAsEmpty)
{
    CNelStrMap map;
    EXPECT_EQ(0, map.Add(nullptr, "v"));
    // The null key was stored as "", so this is a duplicate.
    EXPECT_EQ(-1, map.Add("", "w"));
    EXPECT_EQ(1, map.Add("k", nullptr));
    EXPECT_EQ(1, map.SetAt("k", nullptr));
    EXPECT_STREQ("v", map.Value("").pszText);
    EXPECT_STREQ("", map.Value("k").pszText);
    EXPECT_NE(nullptr, map.Value("k").pszText);
}

TEST(StrMapTest, MissingKeysAndIndexes)
{
    CNelStrMap map;
    map.Add("a", "1");
    EXPECT_STREQ("", map.Value("A").pszText);
    EXPECT_EQ(nullptr, map.Data("A"));
    // With one entry only index 0 exists; -1 and 1 lie just outside either end.
    for (int nIndex : {-1, 1}) {
        EXPECT_STREQ("", map.Value(nIndex).pszText);
        EXPECT_EQ(nullptr, map.Data(nIndex));
    }
}

TEST(StrMapTest, FormattedValuesAreCutTo4095)
{
    CNelStrMap map;
    std::string strLong(5000, 'x');
    EXPECT_EQ(0, map.AddFormat("long", "%s", strLong.c_str()));
    EXPECT_EQ(4095u, std::strlen(map.Value("long").pszText));
    // The duplicate is refused here too, so the cut value stays at index 0.
    EXPECT_EQ(-1, map.AddFormat("long", "%d", 1));
    EXPECT_EQ(1, map.AddFormat("n", "%d-%s", 7, "z"));
    EXPECT_STREQ("7-z", map.Value("n").pszText);
    EXPECT_EQ(1, map.SetAtFormat("n", "%03d", 5));
    EXPECT_STREQ("005", map.Value("n").pszText);
    EXPECT_EQ(2, map.SetAtFormat("m", "%s", strLong.c_str()));
    EXPECT_EQ(4095u, std::strlen(map.Value(2).pszText));
}

TEST(StrMapTest, ValuesSplitsOnTheSeparator)
{
    struct Case {
        const char* pszValue;
        std::vector<std::string> expected;
    } cases[] = {
        {"a,,b", {"a", "", "b"}},
        {"", {""}},
        {"one", {"one"}},
        {"x,", {"x", ""}},
    };
    for (const Case& c : cases) {
        CNelStrMap map;
        map.Add("k", c.pszValue);
        CNelStrAry ary(0, 10);
        EXPECT_EQ(static_cast<int>(c.expected.size()), map.Values("k", ",", ary)) << c.pszValue;
        EXPECT_EQ(c.expected, Elements(ary)) << c.pszValue;
        // The array still holds the elements of the previous call; the count matches only if
        // Values replaces them.
        EXPECT_EQ(static_cast<int>(c.expected.size()), map.Values(0, ",", ary)) << c.pszValue;
    }

    CNelStrMap map;
    CNelStrAry ary(0, 10);
    // The leftover element shows that a failed lookup also empties the array.
    ary.Add("stale");
    EXPECT_EQ(0, map.Values("missing", ",", ary));
    EXPECT_EQ(0, ary.nCount);
    ary.Add("stale");
    EXPECT_EQ(0, map.Values(3, ",", ary));
    EXPECT_EQ(0, ary.nCount);
}

}  // namespace
