// Random bytes: the kernel's, or a failure; never anything weaker.
#include "nelrandom.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testutil.h"

namespace {

TEST(RandomTest, FillsWithBytesThatDoNotRepeat)
{
    std::set<std::string> seen;
    for (int i = 0; i < 100; i++) {
        std::string s(16, '\0');
        ASSERT_EQ(0, CNelRandom::Fill(&s[0], s.size()));
        seen.insert(s);
    }
    EXPECT_EQ(100u, seen.size());

    // More than one getrandom call returns at a time.
    std::string strLarge(40 << 20, '\0');
    ASSERT_EQ(0, CNelRandom::Fill(&strLarge[0], strLarge.size()));
    EXPECT_NE(std::string::npos, strLarge.find_first_not_of('\0', strLarge.size() - 64));
    EXPECT_EQ(0, CNelRandom::Fill(nullptr, 0));
}

// The fallback takes only a character device, and says when it cannot.
TEST(RandomTest, DeviceFallbackReportsFailure)
{
    testutil::TempDir dir;
    std::string strFile = dir / "not-a-device";
    testutil::WriteText(strFile, std::string(64, 'a'));
    char ab[32];
    EXPECT_EQ(0, CNelRandom::FillFromDevice(ab, sizeof ab, "/dev/urandom"));
    EXPECT_EQ(-1, CNelRandom::FillFromDevice(ab, sizeof ab, strFile.c_str()));
    EXPECT_EQ(-1, CNelRandom::FillFromDevice(ab, sizeof ab, (dir / "missing").c_str()));
    // A device that ends early (a character device with nothing to read).
    EXPECT_EQ(-1, CNelRandom::FillFromDevice(ab, sizeof ab, "/dev/null"));
}

}  // namespace
