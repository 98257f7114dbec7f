/*
 * Exercises the ordered store of named entries behind a form, through both CNelTagMap and
 * CNelForm. Entries below nCount are live, while nCapacity counts the slots allocated, so many
 * checks look at both. Add refuses a name that is already there, Append accepts it, and a lookup
 * by name gives the first match. The name index has to follow each append, removal, resize and
 * copy; a long random run compares it with a plain search.
 */
#include "nelform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Returns the names in entry order, so that a test can check the order after a removal.
std::vector<std::string> Tags(CNelForm& form)
{
    std::vector<std::string> tags;
    for (int i = 0; i < form.nCount; i++)
        tags.push_back(form.Data(i)->strTag.pszText);
    return tags;
}

TEST(TagMapTest, NewMapIsEmpty)
{
    CNelTagMap<CNelString> map;
    // No storage is allocated before the first entry. The step of 10 is the number of spare slots
    // added when the map grows.
    EXPECT_EQ(nullptr, map.pItems);
    EXPECT_EQ(0, map.nCount);
    EXPECT_EQ(0, map.nCapacity);
    EXPECT_EQ(10, map.nGrowStep);
}

TEST(FormTest, FirstNameWins)
{
    CNelForm form;
    // Add returns the index of the new entry, or -1 for a name already present, whose value then
    // stays. The empty name follows the same rule, and names differ by case.
    EXPECT_EQ(0, form.Add("a", "1"));
    EXPECT_EQ(-1, form.Add("a", "2"));
    EXPECT_EQ(1, form.Add("", "anonymous"));
    EXPECT_EQ(-1, form.Add("", "second"));
    EXPECT_EQ(2, form.Add("A", "case"));
    EXPECT_STREQ("1", form.Value("a").pszText);
    EXPECT_STREQ("anonymous", form.Value("").pszText);
    EXPECT_EQ(3, form.nCount);
}

TEST(FormTest, LookupsOutsideTheEntriesGiveEmptyOrNull)
{
    CNelForm form;
    form.Add("a", "1");
    // Index 1 lies within the 11 slots allocated by the first Add but past the one live entry, so
    // the check has to be against nCount, not nCapacity.
    for (int nIndex : {-1, 1, 100}) {
        EXPECT_STREQ("", form.Value(nIndex).pszText) << nIndex;
        EXPECT_EQ(nullptr, form.Data(nIndex)) << nIndex;
    }
    EXPECT_STREQ("", form.Value("b").pszText);
    EXPECT_EQ(nullptr, form.Data("b"));
    EXPECT_STREQ("1", form.Value(0).pszText);
    // An assertion, so that the test stops here instead of going through a null pointer on the
    // next line.
    ASSERT_NE(nullptr, form.Data("a"));
    EXPECT_STREQ("a", form.Data("a")->strTag.pszText);
}

TEST(FormTest, SetAtReplacesValueAndDropsUpload)
{
    CNelForm form;
    CNelFormItem upload;
    upload.strValue = "photo.jpg";
    upload.strSaveName = "1234567890123.jpg";
    upload.strMimeType = "image/jpeg";
    // The length is given because the third byte is zero.
    upload.bufData = CNelBuffer("\xff\xd8\0x", 4);
    form.Add("first", "f");
    ASSERT_EQ(1, form.Append("file", upload));
    EXPECT_EQ(4, form.Data("file")->data.bufData.nLength);

    // SetAt returns the entry's index. A known name keeps its place, and the save name, type and
    // data of the old upload must not stay behind with the new value; an unknown name is appended,
    // here at index 2.
    EXPECT_EQ(1, form.SetAt("file", "new"));
    const CNelFormItem& item = form.Data(1)->data;
    EXPECT_STREQ("new", item.strValue.pszText);
    EXPECT_STREQ("", item.strSaveName.pszText);
    EXPECT_STREQ("", item.strMimeType.pszText);
    EXPECT_EQ(0, item.bufData.nLength);

    EXPECT_EQ(2, form.SetAt("other", "o"));
    EXPECT_STREQ("o", form.Value("other").pszText);
}

TEST(FormTest, RemoveAtKeepsOrderAndCapacity)
{
    CNelForm form;
    form.Add("a", "1");
    form.Add("b", "2");
    form.Add("c", "3");
    int nCapacity = form.nCapacity;

    // Removing a name that is not there changes nothing.
    form.RemoveAt("missing");
    EXPECT_EQ(3, form.nCount);

    // Later entries move down one place, so "c" goes from index 2 to 1.
    form.RemoveAt("a");
    EXPECT_EQ((std::vector<std::string>{"b", "c"}), Tags(form));
    EXPECT_STREQ("3", form.Value(1).pszText);
    EXPECT_EQ(nCapacity, form.nCapacity);
    // The freed slot is empty again and counts in only through SetSize.
    form.SetSize(3, true);
    // Slot 2 held "c" before the removal. If it were not cleared, growing the count again would
    // bring the old entry back.
    EXPECT_STREQ("", form.Data(2)->strTag.pszText);
    EXPECT_STREQ("", form.Value(2).pszText);

    // The cleared slot has the empty name, so once it is counted in it can be found and removed
    // like any other.
    form.RemoveAt("");
    EXPECT_EQ((std::vector<std::string>{"b", "c"}), Tags(form));
}

TEST(FormTest, AppendGrowsByTheStep)
{
    CNelForm form;
    std::vector<int> capacities;
    // A full map grows to its count plus 1 plus the step: 0 + 1 + 10 = 11, then 11 + 1 + 10 = 22,
    // then 22 + 1 + 10 = 33. The 23rd entry is the first to need the third size.
    for (int i = 0; i < 23; i++) {
        form.Add(std::to_string(i).c_str(), "v");
        capacities.push_back(form.nCapacity);
    }
    EXPECT_EQ(11, capacities[0]);
    EXPECT_EQ(11, capacities[10]);
    EXPECT_EQ(22, capacities[11]);
    EXPECT_EQ(22, capacities[21]);
    EXPECT_EQ(33, capacities[22]);
    EXPECT_STREQ("0", form.Data(0)->strTag.pszText);
    EXPECT_STREQ("22", form.Data(22)->strTag.pszText);
}

TEST(TagMapTest, SetSizeKeepsOrDiscards)
{
    CNelForm form;
    form.Add("a", "1");
    form.Add("b", "2");  // capacity 11

    form.SetSize(5, false);  // within capacity: nothing is reallocated
    EXPECT_EQ(5, form.nCount);
    EXPECT_STREQ("b", form.Data(1)->strTag.pszText);

    form.SetSize(20, true);  // beyond capacity, kept
    EXPECT_EQ(20, form.nCount);
    // The new capacity is the size asked for plus the step, 20 + 10; shrinking to 1 below gives 11
    // in the same way.
    EXPECT_EQ(30, form.nCapacity);
    EXPECT_STREQ("2", form.Value(1).pszText);

    form.SetSize(1, true);  // shrinking reallocates
    EXPECT_EQ(1, form.nCount);
    EXPECT_EQ(11, form.nCapacity);
    EXPECT_STREQ("1", form.Value("a").pszText);

    // Size 0 frees the storage altogether, with no spare slots kept.
    form.SetSize(0, true);
    EXPECT_EQ(nullptr, form.pItems);
    EXPECT_EQ(0, form.nCount);
    EXPECT_EQ(0, form.nCapacity);

    form.Add("x", "9");
    // The capacity is 11 again after the Add, so 12 forces a new block, and without the keep flag
    // "x" is gone.
    form.SetSize(12, false);  // beyond capacity, discarded
    EXPECT_EQ(12, form.nCount);
    EXPECT_STREQ("", form.Data(0)->strTag.pszText);
}

// A negative step adds no spare entries rather than too few slots.
TEST(TagMapTest, NegativeGrowStepAddsNoSpareEntries)
{
    CNelTagMap<CNelString> map;
    // Used as it is, the step would ask for 0 + 1 - 3 = -2 slots at the first entry.
    map.nGrowStep = -3;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(i, map.Append(std::to_string(i).c_str(), CNelString("v")));
        EXPECT_EQ(i + 1, map.nCapacity);
    }
    EXPECT_STREQ("2", map.Data(2)->strTag.pszText);
}

TEST(TagMapTest, CopiesAreDeep)
{
    CNelForm form;
    CNelFormItem upload;
    upload.strValue = "f.bin";
    upload.bufData = CNelBuffer("abc", 3);
    form.Append("file", upload);

    CNelForm copy(form);
    CNelForm assigned;
    // The target holds an entry already, to check that assignment drops it.
    assigned.Add("old", "x");
    assigned = form;
    // The source changes after copying. Shared storage would show "changed" and an empty buffer in
    // the copies.
    form.SetAt("file", "changed");

    for (CNelForm* p : {&copy, &assigned}) {
        ASSERT_EQ(1, p->nCount);
        EXPECT_STREQ("f.bin", p->Value("file").pszText);
        EXPECT_EQ(3, p->Data(0)->data.bufData.nLength);
    }
}

// An entry appended from the map's own storage survives the reallocation.
TEST(TagMapTest, AppendFromOwnEntryAcrossReallocation)
{
    CNelTagMap<CNelString> map;
    for (int i = 0; i < 11; i++)
        map.Append(("k" + std::to_string(i)).c_str(), CNelString("v"));
    // Makes sure that the map is full, since only then does the next Append reallocate.
    ASSERT_EQ(map.nCount, map.nCapacity);
    // Both arguments point into the block that this call replaces, so they must be copied before
    // the old block is freed.
    map.Append(map.pItems[0].strTag.pszText, map.pItems[0].data);
    EXPECT_STREQ("k0", map.Data(11)->strTag.pszText);
    EXPECT_STREQ("v", map.Data(11)->data.pszText);
}

// The name index against a plain search of the entries, over a long mixed
// run of appends (duplicates among them), adds, removals, resizes and copies
// with a small set of names, so that every name comes and goes many times.
TEST(TagMapTest, IndexFindsWhatASearchOfTheEntriesFinds)
{
    // Gives the first match in entry order, or -1, which is what Find must return for repeated
    // names too.
    auto Scan = [](const CNelTagMap<CNelString>& map, const std::string& strName) {
        for (int i = 0; i < map.nCount; i++)
            if (strName == map.pItems[i].strTag.pszText)
                return i;
        return -1;
    };
    CNelTagMap<CNelString> map;
    // The fixed start value makes a failure repeatable.
    unsigned int nRandom = 12345;
    // The shift drops the low bits, which repeat after short cycles in this kind of generator.
    auto Next = [&]() { return (nRandom = nRandom * 1103515245u + 12345u) >> 16; };
    for (int nStep = 0; nStep < 20000; nStep++) {
        std::string strName = "n" + std::to_string(Next() % 40);
        switch (Next() % 8) {
        case 0:
        case 1:
        case 2:
            map.Append(strName.c_str(), CNelString("v"));  // may repeat a name
            break;
        case 3:
        case 4:
            map.RemoveAt(strName.c_str());
            break;
        case 5:
            // Resizes are rare because they can cut off most entries at once. The new size runs
            // from 0 to nCount + 2, so it can also grow the map by nameless entries.
            if (Next() % 50 == 0)
                map.SetSize(static_cast<int>(Next() % (map.nCount + 3)), Next() % 2 == 0);
            break;
        case 6:
            if (Next() % 50 == 0) {
                // Going through a copy and back tests the index after both copy construction and
                // assignment.
                CNelTagMap<CNelString> copy(map);
                map = copy;
            }
            break;
        default:
            break;
        }
        for (int k = 0; k < 40; k += 7) {
            std::string strProbe = "n" + std::to_string(k);
            ASSERT_EQ(map.Find(strProbe.c_str()), Scan(map, strProbe)) << nStep << " " << strProbe;
        }
        // Entries added by a resize have the empty name, so this lookup can succeed as well.
        ASSERT_EQ(map.Find(""), Scan(map, "")) << nStep;
    }
}

// Lookups by name do not walk the entries: with a search per add, the first
// occurrence check of these 300,000 names would take a quarter of an hour.
TEST(FormTest, ManyNamesKeepOrderAndTheFirstOccurrence)
{
    const int n = 300000;
    CNelForm form;
    for (int i = 0; i < n; i++)
        ASSERT_EQ(form.Add(("f" + std::to_string(i)).c_str(), std::to_string(i).c_str()), i);
    for (int i = 0; i < n; i += 1000)
        EXPECT_EQ(form.Add(("f" + std::to_string(i)).c_str(), "again"), -1);
    EXPECT_EQ(form.nCount, n);
    EXPECT_STREQ(form.Value("f123456").pszText, "123456");
    form.RemoveAt("f0");
    form.RemoveAt("f150000");
    EXPECT_EQ(form.Find("f1"), 0);
    // Two entries before it are gone, so 150001 becomes 149999. The last of the n - 2 entries left
    // is at n - 3.
    EXPECT_EQ(form.Find("f150001"), 149999);
    EXPECT_EQ(form.Find("f150000"), -1);
    EXPECT_STREQ(form.Data(n - 3)->strTag.pszText, "f299999");
}

}  // namespace
