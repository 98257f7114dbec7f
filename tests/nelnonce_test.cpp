// The used-nonce store: a nonce passes once, even to processes that race;
// expired entries go, the live ones stay within the cap, and the file is
// replaced whole with mode 0600.
#include "nelnonce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "racerun.h"
#include "testutil.h"

using testutil::TempDir;

namespace {

class NonceStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.strPath = (dir / "nonces.dat").c_str();
        store.strLockFile = (dir / "lockfile.lock").c_str();
    }

    std::string File() { return testutil::ReadText(dir / "nonces.dat"); }

    TempDir dir;
    CNelNonceStore store;
};

// Nonce number n as 32 hex digits.
std::string Nonce(int n)
{
    char sz[33];
    std::snprintf(sz, sizeof sz, "%032x", n);
    return sz;
}

TEST_F(NonceStoreTest, ANoncePassesOnce)
{
    EXPECT_EQ(0, store.Use(Nonce(1).c_str(), 2000, 1000));
    EXPECT_EQ(1, store.Use(Nonce(1).c_str(), 2000, 1500));
    EXPECT_EQ(0, store.Use(Nonce(2).c_str(), 2100, 1500));
    EXPECT_EQ("2000 " + Nonce(1) + "\n2100 " + Nonce(2) + "\n", File());
    EXPECT_EQ(0600, testutil::FileMode(dir / "nonces.dat"));
    // still used at its last second
    EXPECT_EQ(1, store.Use(Nonce(1).c_str(), 2000, 2000));
}

TEST_F(NonceStoreTest, ExpiredEntriesAreDropped)
{
    ASSERT_EQ(0, store.Use(Nonce(1).c_str(), 2000, 1000));
    ASSERT_EQ(0, store.Use(Nonce(2).c_str(), 3000, 1000));
    ASSERT_EQ(0, store.Use(Nonce(3).c_str(), 4000, 2001));
    EXPECT_EQ("3000 " + Nonce(2) + "\n4000 " + Nonce(3) + "\n", File());
}

// At the cap, a new nonce is refused rather than a live one forgotten; a
// used one is still known, and room comes back as entries expire.
TEST_F(NonceStoreTest, FullStoreRefusesNewNonces)
{
    store.nMaxEntries = 3;
    for (int i = 1; i <= 3; i++)
        ASSERT_EQ(0, store.Use(Nonce(i).c_str(), 1000 + i, 500));
    std::string strFull = File();
    EXPECT_EQ(-4, store.Use(Nonce(4).c_str(), 2000, 600));
    EXPECT_EQ(1, store.Use(Nonce(2).c_str(), 2000, 600));
    EXPECT_EQ(strFull, File());
    EXPECT_EQ(0, store.Use(Nonce(4).c_str(), 2000, 1002));  // nonce 1 has expired
    EXPECT_EQ(1, store.Use(Nonce(3).c_str(), 2000, 1002));
}

// However many tokens come, the file holds at most the cap, and each wave
// after the last one expired gets the whole cap again.
TEST_F(NonceStoreTest, FloodStaysWithinTheCap)
{
    store.nMaxEntries = 50;
    for (int nWave = 0; nWave < 2; nWave++) {
        long long nNow = 1000 + nWave * 101;
        int nPassed = 0;
        for (int i = 0; i < 120; i++)
            nPassed += store.Use(Nonce(nWave * 1000 + i).c_str(), nNow + 100, nNow) == 0;
        EXPECT_EQ(50, nPassed) << "wave " << nWave;
        std::string strFile = File();
        EXPECT_EQ(50, std::count(strFile.begin(), strFile.end(), '\n'));
    }
}

TEST_F(NonceStoreTest, DamagedFileAndBadNoncesFail)
{
    for (const std::string& strBad :
         {"2000 " + Nonce(1), "2000  " + Nonce(1) + "\n", "x " + Nonce(1) + "\n",
          "2000 " + Nonce(1).substr(1) + "\n", "2000 " + std::string(32, 'A') + "\n", std::string("\n")}) {
        testutil::WriteText(dir / "nonces.dat", strBad);
        EXPECT_EQ(-1, store.Use(Nonce(9).c_str(), 3000, 1000)) << strBad;
        EXPECT_EQ(strBad, File());
    }
    remove((dir / "nonces.dat").c_str());
    for (const char* psz : std::initializer_list<const char*>{"", "0123", "0123456789ABCDEF0123456789ABCDEF",
                            "0123456789abcdef0123456789abcdef0", nullptr})
        EXPECT_EQ(-1, store.Use(psz, 3000, 1000)) << (psz ? psz : "null");
    EXPECT_FALSE(testutil::Exists(dir / "nonces.dat"));
}

TEST_F(NonceStoreTest, LockHeldElsewhereOrUnusable)
{
    testutil::ChildHolder holder(racerun::TakeLock(dir / "lockfile.lock"));
    ASSERT_TRUE(holder.bHolding);
    EXPECT_EQ(-2, store.Use(Nonce(1).c_str(), 2000, 1000));
    holder.Release();
    EXPECT_EQ(0, store.Use(Nonce(1).c_str(), 2000, 1000));  // nothing was recorded while busy

    store.strLockFile = (dir / "no/such/dir/lockfile.lock").c_str();
    EXPECT_EQ(-3, store.Use(Nonce(2).c_str(), 2000, 1000));
}

// Many processes send the same token at once: exactly one passes.
TEST_F(NonceStoreTest, RacingUsesOfOneNonceLetOneThrough)
{
    const int kProcs = 32;
    std::vector<int> results = racerun::Race(kProcs, [&](int) {
        return racerun::RetryWhileBusy([&] { return store.Use(Nonce(7).c_str(), 2000, 1000); });
    });
    EXPECT_EQ(1, racerun::CountOf(results, 0));
    EXPECT_EQ(kProcs - 1, racerun::CountOf(results, 1));
}

// Racing uses of different nonces lose none of them.
TEST_F(NonceStoreTest, RacingUsesOfManyNoncesAreAllKept)
{
    const int kProcs = 32;
    std::vector<int> results = racerun::Race(kProcs, [&](int i) {
        return racerun::RetryWhileBusy([&] { return store.Use(Nonce(i).c_str(), 2000, 1000); });
    });
    EXPECT_EQ(kProcs, racerun::CountOf(results, 0));
    for (int i = 0; i < kProcs; i++)
        EXPECT_EQ(1, store.Use(Nonce(i).c_str(), 2000, 1000)) << i;
}

}  // namespace
