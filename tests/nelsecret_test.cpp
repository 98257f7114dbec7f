// The site secret: created once under the lock, kept as 64 hex digits with
// mode 0600, loaded alike by every process, replaced by Rotate.
#include "nelsecret.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "nelsha256.h"
#include "racerun.h"
#include "testutil.h"

using testutil::TempDir;

namespace {

class SecretTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        strPath = dir / "secret.dat";
        strLock = dir / "lockfile.lock";
    }

    void Point(CNelSecret& secret)
    {
        secret.strPath = strPath.c_str();
        secret.strLockFile = strLock.c_str();
    }

    // The MAC of a fixed text under the loaded secret: what tells secrets apart.
    static std::string MacOf(const CNelSecret& secret)
    {
        unsigned char ab[CNelSha256::SIZE];
        secret.Mac("probe", 5, ab);
        return CNelSha256::Hex(ab, sizeof ab).pszText;
    }

    std::string LoadedMac()
    {
        CNelSecret secret;
        Point(secret);
        return secret.Load() == 0 ? MacOf(secret) : "";
    }

    TempDir dir;
    std::string strPath, strLock;
};

bool IsSecretText(const std::string& s)
{
    return s.size() == 65 && s.back() == '\n' &&
           s.find_first_not_of("0123456789abcdef") == 64;
}

TEST_F(SecretTest, CreatedOnFirstNeedWithMode0600)
{
    CNelSecret secret;
    Point(secret);
    EXPECT_EQ(-1, secret.Load());
    EXPECT_FALSE(secret.IsLoaded());

    mode_t nOld = umask(0);
    EXPECT_EQ(0, secret.LoadOrCreate());
    umask(nOld);
    EXPECT_TRUE(secret.IsLoaded());
    EXPECT_EQ(0600, testutil::FileMode(strPath));
    std::string strText = testutil::ReadText(strPath);
    EXPECT_TRUE(IsSecretText(strText)) << strText;

    // The MAC is HMAC-SHA256 under the file's bytes, and another process's
    // Load gets the same key.
    unsigned char abKey[32];
    for (int i = 0; i < 32; i++)
        abKey[i] = (unsigned char)std::stoi(strText.substr(2 * i, 2), nullptr, 16);
    unsigned char abWant[CNelSha256::SIZE];
    CNelSha256::Hmac(abKey, sizeof abKey, "probe", 5, abWant);
    EXPECT_EQ(CNelSha256::Hex(abWant, sizeof abWant).pszText, MacOf(secret));
    EXPECT_EQ(MacOf(secret), LoadedMac());

    // Once there, LoadOrCreate only loads it.
    CNelSecret again;
    Point(again);
    EXPECT_EQ(0, again.LoadOrCreate());
    EXPECT_EQ(strText, testutil::ReadText(strPath));
}

// A damaged file is not taken for a secret, and not silently replaced
// either; an empty one never held a secret and is.
TEST_F(SecretTest, DamagedFileIsRefusedAndKept)
{
    const std::string strGood(64, 'a');
    for (const std::string& strBad :
         {strGood, strGood + "\n\n", std::string(64, 'A') + "\n", std::string(63, 'a') + "g\n",
          strGood.substr(2) + "\n", std::string("\n")}) {
        testutil::WriteText(strPath, strBad);
        CNelSecret secret;
        Point(secret);
        EXPECT_EQ(-1, secret.Load()) << strBad;
        EXPECT_EQ(-1, secret.LoadOrCreate()) << strBad;
        EXPECT_FALSE(secret.IsLoaded());
        EXPECT_EQ(strBad, testutil::ReadText(strPath));
    }
    testutil::WriteText(strPath, "");
    CNelSecret secret;
    Point(secret);
    EXPECT_EQ(0, secret.LoadOrCreate());
    EXPECT_TRUE(IsSecretText(testutil::ReadText(strPath)));
}

TEST_F(SecretTest, RotateReplacesTheSecret)
{
    CNelSecret secret;
    Point(secret);
    ASSERT_EQ(0, secret.LoadOrCreate());
    std::string strOld = MacOf(secret);
    struct stat stOld;
    ASSERT_EQ(0, stat(strPath.c_str(), &stOld));

    EXPECT_EQ(0, secret.Rotate());
    EXPECT_NE(strOld, MacOf(secret));
    EXPECT_EQ(MacOf(secret), LoadedMac());
    struct stat stNew;
    ASSERT_EQ(0, stat(strPath.c_str(), &stNew));
    EXPECT_NE(stOld.st_ino, stNew.st_ino);  // a new file renamed in, not a rewrite
    EXPECT_EQ(0600, testutil::FileMode(strPath));
    EXPECT_FALSE(testutil::Exists(strPath + ".tmp"));

    // Rotate mends a damaged file.
    testutil::WriteText(strPath, "damaged");
    EXPECT_EQ(0, secret.Rotate());
    EXPECT_TRUE(IsSecretText(testutil::ReadText(strPath)));
}

TEST_F(SecretTest, CreationAndRotationNeedTheLock)
{
    testutil::ChildHolder holder(racerun::TakeLock(strLock));
    ASSERT_TRUE(holder.bHolding);
    CNelSecret secret;
    Point(secret);
    EXPECT_EQ(-2, secret.LoadOrCreate());
    EXPECT_FALSE(testutil::Exists(strPath));
    holder.Release();

    ASSERT_EQ(0, secret.LoadOrCreate());
    std::string strText = testutil::ReadText(strPath);
    testutil::ChildHolder again(racerun::TakeLock(strLock));
    ASSERT_TRUE(again.bHolding);
    EXPECT_EQ(-2, secret.Rotate());
    EXPECT_EQ(strText, testutil::ReadText(strPath));
    // Loading an existing secret takes no lock.
    EXPECT_EQ(0, secret.LoadOrCreate());
    again.Release();

    secret.strLockFile = (dir / "no/such/dir/lockfile.lock").c_str();
    EXPECT_EQ(-3, secret.Rotate());
    secret.strPath = (dir / "no/such/dir/secret.dat").c_str();
    secret.strLockFile = strLock.c_str();
    EXPECT_EQ(-1, secret.LoadOrCreate());
    EXPECT_FALSE(secret.IsLoaded());
}

// Processes that find no secret at the same moment end up with one secret.
TEST_F(SecretTest, ConcurrentFirstUseAgreesOnOneSecret)
{
    const int kProcs = 16;
    std::vector<int> results = racerun::Race(kProcs, [&](int i) {
        CNelSecret secret;
        Point(secret);
        int n = racerun::RetryWhileBusy([&] { return secret.LoadOrCreate(); });
        if (n == 0)
            testutil::WriteText(dir / ("mac." + std::to_string(i)), MacOf(secret));
        return n;
    });
    EXPECT_EQ(kProcs, racerun::CountOf(results, 0));
    std::string strMac = LoadedMac();
    ASSERT_NE("", strMac);
    for (int i = 0; i < kProcs; i++)
        EXPECT_EQ(strMac, testutil::ReadText(dir / ("mac." + std::to_string(i)))) << i;
}

}  // namespace
