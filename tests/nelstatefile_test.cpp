// The abuse defences' state files: atomic replacement with mode 0600, whole
// reads with a bound, and the exclusive lock they are changed under.
#include "nelstatefile.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/resource.h>

#include "nelglobal.h"
#include "testutil.h"

using testutil::TempDir;

namespace {

int Replace(const std::string& strPath, const std::string& strData)
{
    return CNelStateFile::Replace(strPath.c_str(), strData.data(), (int)strData.size());
}

// Restores the umask on scope exit.
class Umask {
public:
    explicit Umask(mode_t nMask) : nOld(umask(nMask)) {}
    ~Umask() { umask(nOld); }

private:
    mode_t nOld;
};

TEST(StateFileTest, ReplaceWritesMode0600WhateverTheUmask)
{
    for (mode_t nMask : {0000, 0022, 0277}) {
        TempDir dir;
        Umask mask(nMask);
        std::string strPath = dir / "state.dat";
        ASSERT_EQ(0, Replace(strPath, "one\n"));
        EXPECT_EQ(0600, testutil::FileMode(strPath)) << "umask " << nMask;
        ASSERT_EQ(0, Replace(strPath, "two\n"));
        EXPECT_EQ(0600, testutil::FileMode(strPath)) << "umask " << nMask;
        EXPECT_EQ("two\n", testutil::ReadText(strPath));
        EXPECT_FALSE(testutil::Exists(strPath + ".tmp"));
    }
}

// A reader that opened the old file keeps reading all of it: the new one
// comes in by rename, never by writing over the old bytes.
TEST(StateFileTest, ReplaceSwapsTheWholeFile)
{
    TempDir dir;
    std::string strPath = dir / "state.dat";
    ASSERT_EQ(0, Replace(strPath, std::string(5000, 'o')));
    FILE* fpOld = std::fopen(strPath.c_str(), "rb");
    ASSERT_NE(nullptr, fpOld);
    ASSERT_EQ(0, Replace(strPath, "new\n"));
    EXPECT_EQ(std::string(5000, 'o'), testutil::ReadAll(fpOld));
    std::fclose(fpOld);
    EXPECT_EQ("new\n", testutil::ReadText(strPath));
}

// A temporary file left by a process that died is replaced, and a symbolic
// link in its place is not followed.
TEST(StateFileTest, LeftoverTemporaryIsNotFollowed)
{
    TempDir dir;
    std::string strPath = dir / "state.dat", strVictim = dir / "victim";
    testutil::WriteText(strVictim, "keep");
    ASSERT_EQ(0, symlink(strVictim.c_str(), (strPath + ".tmp").c_str()));
    ASSERT_EQ(0, Replace(strPath, "state\n"));
    EXPECT_EQ("keep", testutil::ReadText(strVictim));
    EXPECT_EQ("state\n", testutil::ReadText(strPath));
}

// A write that fails half way (the file size limit stands in for a full
// disk) leaves the old file as it was and no temporary behind.
TEST(StateFileTest, FailedWriteKeepsTheOldFile)
{
    TempDir dir;
    std::string strPath = dir / "state.dat";
    ASSERT_EQ(0, Replace(strPath, "old\n"));
    testutil::Captured result = testutil::RunCaptured([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::printf("%d", Replace(strPath, std::string(1000, 'n')));
    });
    EXPECT_EQ("-1", result.strOut);
    EXPECT_EQ("old\n", testutil::ReadText(strPath));
    EXPECT_FALSE(testutil::Exists(strPath + ".tmp"));

    EXPECT_EQ(-1, Replace(dir / "no/such/dir/state.dat", "x"));
}

TEST(StateFileTest, ReadIsWholeAndBounded)
{
    TempDir dir;
    std::string strPath = dir / "state.dat";
    CNelBuffer buf;
    EXPECT_EQ(0, CNelStateFile::Read(strPath.c_str(), buf, 100));  // absent
    EXPECT_EQ(nullptr, buf.pData);

    testutil::WriteText(strPath, "");
    EXPECT_EQ(0, CNelStateFile::Read(strPath.c_str(), buf, 100));

    testutil::WriteText(strPath, std::string(100, 'x'));
    EXPECT_EQ(100, CNelStateFile::Read(strPath.c_str(), buf, 100));
    EXPECT_EQ(std::string(100, 'x'), std::string(buf.pData, buf.nLength));

    testutil::WriteText(strPath, std::string(101, 'x'));
    EXPECT_EQ(-1, CNelStateFile::Read(strPath.c_str(), buf, 100));
    EXPECT_EQ(nullptr, buf.pData);

    EXPECT_EQ(-1, CNelStateFile::Read(dir.strPath.c_str(), buf, 100));  // a directory
}

TEST(StateFileTest, LockIsExclusiveAndTellsBusyFromUnusable)
{
    TempDir dir;
    std::string strLock = dir / "my.lock";
    testutil::ChildHolder holder([&] {
        static CNelStateFile state;
        return state.Lock(strLock.c_str()) == 0;
    });
    ASSERT_TRUE(holder.bHolding);
    CNelStateFile state;
    EXPECT_EQ(-2, state.Lock(strLock.c_str()));
    EXPECT_EQ(-1, state.lock.nFd);
    holder.Release();
    EXPECT_EQ(0, state.Lock(strLock.c_str()));
    state.Unlock();

    EXPECT_EQ(-3, state.Lock((dir / "no/such/dir/my.lock").c_str()));
}

// The stores wait for the lock as a locked open does (go.nLockWait).
TEST(StateFileTest, LockWaitsAsTheInstallationSays)
{
    TempDir dir;
    std::string strLock = dir / "my.lock";
    int nOldWait = go.nLockWait;
    pid_t pid = testutil::HoldLock(strLock, 200);
    ASSERT_GT(pid, 0);
    go.nLockWait = 5000;
    CNelStateFile state;
    EXPECT_EQ(0, state.Lock(strLock.c_str()));
    go.nLockWait = nOldWait;
    waitpid(pid, nullptr, 0);
}

}  // namespace
