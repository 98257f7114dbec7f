#include "nelconfig.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

#include "nelfile.h"
#include "testutil.h"

using testutil::ChildHolder;
using testutil::Entries;
using testutil::EntriesOf;
using testutil::TempDir;

namespace {

struct ReadCase {
    const char* pszName;
    std::string strFile;
    bool bPerHex;
    Entries expected;
};

// Keeps CTest's test names stable: without it gtest prints the raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.pszName; }

class ConfigReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ConfigReadTest, LinesBecomeEntries)
{
    const ReadCase& c = GetParam();
    TempDir dir;
    testutil::WriteText(dir / "c.dat", c.strFile);
    CNelConfig cfg;
    cfg.bPerHex = c.bPerHex;
    EXPECT_EQ(static_cast<int>(c.expected.size()), cfg.ReadFile((dir / "c.dat").c_str()));
    EXPECT_EQ(c.expected, EntriesOf(cfg));
}

INSTANTIATE_TEST_SUITE_P(
    Format, ConfigReadTest,
    ::testing::Values(
        ReadCase{"FirstKeyWins", "a=1\na=2\n", false, {{"a", "1"}}},
        ReadCase{"NothingTrimmed", "key = value\n", false, {{"key ", " value"}}},
        ReadCase{"PercentDecoded", "mail%20to=a+b%2Bc\n", true, {{"mail to", "a b+c"}}},
        ReadCase{"RawWhenNotEncoded", "mail%20to=a+b%2Bc\n", false, {{"mail%20to", "a+b%2Bc"}}},
        ReadCase{"CrLfLines", "k=v\r\n\r\nj=w\r\n", false, {{"k", "v"}, {"j", "w"}}},
        ReadCase{"CommentsAndBlanks", "#x=1\n\n #x=1\n", false, {{" #x", "1"}}},
        ReadCase{"EmptyKeyOrValue", "x=\n=y\n", false, {{"x", ""}, {"", "y"}}},
        ReadCase{"NoEqualsSkipped", "junk\nk=v=w\n", false, {{"k", "v=w"}}},
        ReadCase{"UnterminatedLastLine", "a=1\nlast=1", false, {{"a", "1"}}},
        ReadCase{"EncodedLineEndsStay", "m=l1%0D%0Al2\r\n", true, {{"m", "l1\r\nl2"}}},
        ReadCase{"RepeatAfterDecoding", "a%20b=1\na+b=2\n", true, {{"a b", "1"}}},
        ReadCase{"HashInsideValue", "c=#0f0 # not a comment\n", false, {{"c", "#0f0 # not a comment"}}},
        ReadCase{"LongLine", "big=" + std::string(5000, 'v') + "\n", false,
                 {{"big", std::string(5000, 'v')}}},
        ReadCase{"EmptyFile", "", false, {}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.pszName; });

TEST(ConfigTest, DefaultsToRawFormat)
{
    CNelConfig cfg;
    EXPECT_FALSE(cfg.bPerHex);
    EXPECT_EQ(0, cfg.nCount);
}

TEST(ConfigTest, MissingFileEmptiesTheMap)
{
    TempDir dir;
    CNelConfig cfg;
    cfg.Add("old", "entry");
    EXPECT_EQ(-1, cfg.ReadFile((dir / "missing.dat").c_str()));
    EXPECT_EQ(0, cfg.nCount);
}

TEST(ConfigTest, WriteEncodesAndReadsBack)
{
    TempDir dir;
    std::string strPath = dir / "c.dat";
    CNelConfig cfg;
    cfg.bPerHex = true;
    cfg.Add("a b", "x=y&z");
    cfg.Add("multi", "l1\r\nl2");
    const int nExpected = static_cast<int>(std::string("a+b=x%3Dy%26z\nmulti=l1%0D%0Al2\n").size());
    EXPECT_EQ(nExpected, cfg.WriteFile(strPath.c_str()));
    EXPECT_EQ("a+b=x%3Dy%26z\nmulti=l1%0D%0Al2\n", testutil::ReadText(strPath));

    CNelConfig back;
    back.bPerHex = true;
    EXPECT_EQ(2, back.ReadFile(strPath.c_str()));
    EXPECT_EQ(EntriesOf(cfg), EntriesOf(back));
}

TEST(ConfigTest, WriteRawAndEmpty)
{
    TempDir dir;
    std::string strPath = dir / "c.dat";
    CNelConfig cfg;
    EXPECT_EQ(0, cfg.WriteFile(strPath.c_str()));
    EXPECT_EQ("", testutil::ReadText(strPath));
    cfg.Add("k", "a b%");
    EXPECT_EQ(7, cfg.WriteFile(strPath.c_str()));
    EXPECT_EQ("k=a b%\n", testutil::ReadText(strPath));
    EXPECT_EQ(-1, cfg.WriteFile((dir / "no/such/c.dat").c_str()));
}

TEST(ConfigTest, WriteFailureOnFullDeviceIsReported)
{
    if (!testutil::Exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    CNelConfig cfg;
    cfg.Add("k", "v");
    EXPECT_EQ(-1, cfg.WriteFile("/dev/full"));
}

// Settings are read under a shared lock: readers in other processes do not
// make a request fail, a writer does, and writes need the lock to themselves.
TEST(ConfigTest, LockedReadsAndWrites)
{
    TempDir dir;
    std::string strPath = dir / "c.dat", strLock = dir / "my.lock";
    testutil::WriteText(strPath, "k=v\n");
    CNelConfig cfg;
    {
        ChildHolder reader([&] {
            static CNelConfig other;
            static CNelFile file;  // keeps the reader's lock
            return other.ReadFile(strPath.c_str(), true, strLock.c_str()) == 1 &&
                   file.Open(strPath.c_str(), "rb", true, strLock.c_str()) == 0;
        });
        ASSERT_TRUE(reader.bHolding);
        EXPECT_EQ(1, cfg.ReadFile(strPath.c_str(), true, strLock.c_str()));
        EXPECT_EQ(-2, cfg.WriteFile(strPath.c_str(), true, strLock.c_str()));
    }
    {
        ChildHolder writer([&] {
            static CNelFile file;
            return file.Open((dir / "other").c_str(), "wb", true, strLock.c_str()) == 0;
        });
        ASSERT_TRUE(writer.bHolding);
        EXPECT_EQ(-2, cfg.ReadFile(strPath.c_str(), true, strLock.c_str()));
        EXPECT_EQ(0, cfg.nCount);
        EXPECT_EQ(-2, cfg.WriteFile(strPath.c_str(), true, strLock.c_str()));
        EXPECT_EQ("k=v\n", testutil::ReadText(strPath));
    }
    cfg.Add("n", "1");
    EXPECT_EQ(4, cfg.WriteFile(strPath.c_str(), true, strLock.c_str()));
    EXPECT_EQ(1, cfg.ReadFile(strPath.c_str(), true, strLock.c_str()));
}

// A settings file of 2 MB of keys: each line is checked against the keys so
// far through the map's index (a search of them per line would take many
// minutes); the first line of a key still wins.
TEST(ConfigTest, ManyKeys)
{
    TempDir dir;
    const int n = 150000;
    std::string strFile;
    for (int i = 0; i < n; i++)
        strFile += "key%2B" + std::to_string(i) + "=v" + std::to_string(i) + "\n";
    strFile += "key%2B7=again\n";
    testutil::WriteText(dir / "many.dat", strFile);
    CNelConfig cfg;
    cfg.bPerHex = true;
    EXPECT_EQ(n, cfg.ReadFile((dir / "many.dat").c_str()));
    EXPECT_STREQ("v7", cfg.Value("key+7").pszText);
    EXPECT_STREQ("key+149999", cfg.Data(n - 1)->strTag.pszText);
}

// A second process rewrites the file in place (truncate, a part, a moment,
// the rest) as editors and uploads do, a little slower than a read; every
// read that succeeds gives one whole version, never the part without the
// last key.
TEST(ConfigTest, FileRewrittenInPlaceIsReadWholeOrNotAtAll)
{
    TempDir dir;
    std::string strPath = dir / "c.dat";
    const std::string strFirst = "a=1\nb=" + std::string(3000, 'b') + "\n", strRest = "last=1\n";
    testutil::WriteText(strPath, strFirst + strRest);
    pid_t pid = testutil::RewriteInPlace(strPath, strFirst, strRest, 3000, 6000);
    ASSERT_GT(pid, 0);
    int nWhole = 0;
    for (int i = 0; i < 200; i++) {
        CNelConfig cfg;
        int n = cfg.ReadFile(strPath.c_str());
        if (n == -4) {
            EXPECT_EQ(cfg.nCount, 0);
            continue;
        }
        EXPECT_EQ(n, 3);
        EXPECT_STREQ(cfg.Value("last").pszText, "1");
        nWhole += n == 3;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_GT(nWhole, 0);
}

// A file another process holds open for writing is not read until it is
// closed: the read gives -4 and an empty map.
TEST(ConfigTest, FileOpenForWritingElsewhereIsNotRead)
{
    TempDir dir;
    std::string strPath = dir / "c.dat";
    testutil::WriteText(strPath, "k=v\n");
    int fdProbe = open(strPath.c_str(), O_RDONLY);
    bool bLeases = fcntl(fdProbe, F_SETLEASE, F_RDLCK) == 0;
    close(fdProbe);
    if (!bLeases)
        GTEST_SKIP() << "no file leases here";
    ChildHolder writer([&] { return open(strPath.c_str(), O_WRONLY) >= 0; });
    ASSERT_TRUE(writer.bHolding);
    CNelConfig cfg;
    cfg.Add("old", "entry");
    EXPECT_EQ(-4, cfg.ReadFile(strPath.c_str()));
    EXPECT_EQ(0, cfg.nCount);
    writer.Release();
    EXPECT_EQ(1, cfg.ReadFile(strPath.c_str()));
}

}  // namespace
