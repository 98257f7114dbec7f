// Rate limits: the rule syntax, the address each client counts under, the
// sliding window, both limits under one lock, exact counts when processes
// race, and a state file that stays bounded whatever the addresses.
#include "nelratelimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "racerun.h"
#include "testutil.h"

using testutil::TempDir;

namespace {

CNelRateRule Rule(const char* psz)
{
    CNelRateRule rule;
    EXPECT_EQ(0, rule.Parse(psz)) << psz;
    return rule;
}

TEST(RateRuleTest, ParsesCountAndSeconds)
{
    struct {
        const char* psz;
        int nResult, nCount, nSeconds;
    } cases[] = {
        {"5/3600", 0, 5, 3600},
        {" 5 / 3600 ", 0, 5, 3600},
        {"\t10/60", 0, 10, 60},
        {"1/1", 0, 1, 1},
        {"10000/2678400", 0, 10000, 2678400},
        {"007/60", 0, 7, 60},
        {"", 0, 0, 0},
        {"   ", 0, 0, 0},
        {nullptr, 0, 0, 0},
        {"0/60", -1, 0, 0},
        {"5/0", -1, 0, 0},
        {"10001/60", -1, 0, 0},
        {"5/2678401", -1, 0, 0},
        {"5", -1, 0, 0},
        {"5/", -1, 0, 0},
        {"/60", -1, 0, 0},
        {"5/60/2", -1, 0, 0},
        {"-5/60", -1, 0, 0},
        {"5/60s", -1, 0, 0},
        {"5 5/60", -1, 0, 0},
        {"99999999999999999999/60", -1, 0, 0},
        {"5/1e3", -1, 0, 0},
    };
    for (const auto& c : cases) {
        CNelRateRule rule;
        rule.nCount = 99;
        EXPECT_EQ(c.nResult, rule.Parse(c.psz)) << (c.psz ? c.psz : "null");
        EXPECT_EQ(c.nCount, rule.nCount) << (c.psz ? c.psz : "null");
        EXPECT_EQ(c.nSeconds, rule.nSeconds) << (c.psz ? c.psz : "null");
        EXPECT_EQ(c.nCount > 0, rule.IsOn());
    }
    std::string strLong = "5/" + std::string(100, ' ') + "60";
    CNelRateRule rule;
    EXPECT_EQ(-1, rule.Parse(strLong.c_str()));
}

TEST(RateLimitTest, AddressKeys)
{
    struct {
        const char* psz;
        const char* pszKey;
    } cases[] = {
        {"192.0.2.1", "4:192.0.2.1"},
        {"::ffff:192.0.2.1", "4:192.0.2.1"},
        {"::FFFF:192.0.2.1", "4:192.0.2.1"},
        {"::ffff:c000:0201", "4:192.0.2.1"},
        {"2001:db8:1:2:3:4:5:6", "6:2001:db8:1:2::/64"},
        {"2001:db8:1:2::99", "6:2001:db8:1:2::/64"},
        {"2001:0DB8:0001:0002:ffff:ffff:ffff:ffff", "6:2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "6:2001:db8:1:3::/64"},
        {"fe80::1%eth0", "6:fe80::/64"},
        {"::1", "6:::/64"},
        {"127.0.0.1", "4:127.0.0.1"},
        {"192.0.2.01", "x:192.0.2.01"},
        {"", "x:"},
        {nullptr, "x:"},
        {"unknown", "x:unknown"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.pszKey, CNelRateLimit::AddressKey(c.psz).pszText) << (c.psz ? c.psz : "null");
    std::string strLong(300, 'z');
    EXPECT_EQ("x:" + std::string(64, 'z'), CNelRateLimit::AddressKey(strLong.c_str()).pszText);
}

class RateLimitStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        limit.strPath = (dir / "ratelimit.dat").c_str();
        limit.strLockFile = (dir / "lockfile.lock").c_str();
    }

    int Admit(const char* pszAddr, long long nNow, const char* pszForm = "user/form")
    {
        return limit.Admit(pszForm, pszAddr, ruleAddress, ruleForm, nNow);
    }

    std::string File() { return testutil::ReadText(dir / "ratelimit.dat"); }

    size_t Lines() { std::string s = File(); return (size_t)std::count(s.begin(), s.end(), '\n'); }

    TempDir dir;
    CNelRateLimit limit;
    CNelRateRule ruleAddress, ruleForm;
};

// Any 60 seconds hold at most 3 accepted sends from one address.
TEST_F(RateLimitStoreTest, SlidingWindowPerAddress)
{
    ruleAddress = Rule("3/60");
    struct {
        const char* pszAddr;
        long long nNow;
        int nWant;
    } steps[] = {
        {"192.0.2.1", 1000, CNelRateLimit::ADMITTED},
        {"192.0.2.1", 1020, CNelRateLimit::ADMITTED},
        {"192.0.2.1", 1040, CNelRateLimit::ADMITTED},
        {"192.0.2.1", 1059, CNelRateLimit::OVER_ADDRESS},
        {"192.0.2.2", 1059, CNelRateLimit::ADMITTED},         // another address
        {"::ffff:192.0.2.1", 1059, CNelRateLimit::OVER_ADDRESS},  // the same one
        {"192.0.2.1", 1060, CNelRateLimit::ADMITTED},         // the send at 1000 has aged out
        {"192.0.2.1", 1061, CNelRateLimit::OVER_ADDRESS},
        {"192.0.2.1", 1080, CNelRateLimit::ADMITTED},
        {"2001:db8::1", 1080, CNelRateLimit::ADMITTED},
        {"2001:db8::2", 1080, CNelRateLimit::ADMITTED},
        {"2001:db8::3", 1080, CNelRateLimit::ADMITTED},
        {"2001:db8::4", 1081, CNelRateLimit::OVER_ADDRESS},  // the same /64
        {"2001:db8:0:1::4", 1081, CNelRateLimit::ADMITTED},
    };
    for (const auto& s : steps)
        EXPECT_EQ(s.nWant, Admit(s.pszAddr, s.nNow)) << s.pszAddr << " at " << s.nNow;
    EXPECT_EQ(0600, testutil::FileMode(dir / "ratelimit.dat"));
    EXPECT_EQ(CNelRateLimit::ADMITTED, Admit("192.0.2.1", 1081, "user/other"));  // per form
}

// The form's limit counts every address; a send refused for its address
// does not use up the form's allowance.
TEST_F(RateLimitStoreTest, FormLimitAndAddressLimitTogether)
{
    ruleAddress = Rule("2/100");
    ruleForm = Rule("4/100");
    EXPECT_EQ(CNelRateLimit::ADMITTED, Admit("192.0.2.1", 1000));
    EXPECT_EQ(CNelRateLimit::ADMITTED, Admit("192.0.2.1", 1001));
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(CNelRateLimit::OVER_ADDRESS, Admit("192.0.2.1", 1002));
    EXPECT_EQ(CNelRateLimit::ADMITTED, Admit("192.0.2.2", 1003));
    EXPECT_EQ(CNelRateLimit::ADMITTED, Admit("192.0.2.3", 1004));
    std::string strBefore = File();
    EXPECT_EQ(CNelRateLimit::OVER_FORM, Admit("192.0.2.4", 1005));
    EXPECT_EQ(strBefore, File());  // a refusal records nothing, not even for the address
    EXPECT_EQ(CNelRateLimit::ADMITTED, Admit("192.0.2.4", 1100));  // 1000 has aged out
    EXPECT_EQ(CNelRateLimit::ADMITTED, Admit("192.0.2.5", 1100, "user/other"));

    ruleAddress = CNelRateRule();
    EXPECT_EQ(CNelRateLimit::OVER_FORM, Admit("192.0.2.6", 1100));  // the form's rule alone
    ruleForm = CNelRateRule();
    EXPECT_EQ(CNelRateLimit::ADMITTED, Admit("192.0.2.6", 1100));  // both off
}

TEST_F(RateLimitStoreTest, BothRulesOffTouchNothing)
{
    EXPECT_EQ(CNelRateLimit::ADMITTED, Admit("192.0.2.1", 1000));
    EXPECT_FALSE(testutil::Exists(dir / "ratelimit.dat"));
    testutil::WriteText(dir / "ratelimit.dat", "damaged");
    EXPECT_EQ(CNelRateLimit::ADMITTED, Admit("192.0.2.1", 1000));
}

TEST_F(RateLimitStoreTest, FileFormatAndPruning)
{
    ruleAddress = Rule("5/60");
    ruleForm = Rule("100/3600");
    ASSERT_EQ(0, Admit("192.0.2.1", 1000, "u/f 1"));
    ASSERT_EQ(0, Admit("2001:db8::1", 1010, "u/f 1"));
    EXPECT_EQ("a 60 u/f%201 4:192.0.2.1 1000\n"
              "f 3600 u/f%201 1000 1010\n"
              "a 60 u/f%201 6:2001:db8::/64 1010\n",
              File());
    // Past the address window, those keys go at the next send of any form.
    ASSERT_EQ(0, Admit("192.0.2.9", 1070, "u/g"));
    EXPECT_EQ("f 3600 u/f%201 1000 1010\n"
              "a 60 u/g 4:192.0.2.9 1070\n"
              "f 3600 u/g 1070\n",
              File());
    // A shorter window set since then applies at once.
    ruleForm = Rule("100/30");
    ASSERT_EQ(0, Admit("192.0.2.9", 1075, "u/f 1"));
    EXPECT_EQ("a 60 u/g 4:192.0.2.9 1070\n"
              "f 3600 u/g 1070\n"
              "a 60 u/f%201 4:192.0.2.9 1075\n"
              "f 30 u/f%201 1075\n",
              File());
}

// Sends recorded ahead of the clock (the clock was set back) count as now,
// so they age out within one window instead of blocking until that time.
TEST_F(RateLimitStoreTest, ClockSetBack)
{
    ruleAddress = Rule("1/60");
    ASSERT_EQ(0, Admit("192.0.2.1", 100000));
    EXPECT_EQ(CNelRateLimit::OVER_ADDRESS, Admit("192.0.2.1", 1000));
    EXPECT_EQ(CNelRateLimit::ADMITTED, Admit("192.0.2.1", 1060));
}

// A flood from more addresses than the cap keeps the file within it, and
// each new address is admitted: the quietest address's count goes first.
TEST_F(RateLimitStoreTest, ManyAddressesStayWithinTheCap)
{
    limit.nMaxAddresses = 20;
    limit.nMaxStamps = 1000;
    ruleAddress = Rule("2/3600");
    ASSERT_EQ(0, Admit("198.51.100.1", 1000));
    ASSERT_EQ(0, Admit("198.51.100.1", 1001));
    for (int i = 0; i < 300; i++) {
        std::string strV6 = "2001:db8:" + std::to_string(i) + "::1";
        EXPECT_EQ(CNelRateLimit::ADMITTED, Admit(strV6.c_str(), 2000 + i)) << strV6;
        EXPECT_LE(Lines(), 20u);
    }
    // The early address's count was dropped for room.
    EXPECT_EQ(CNelRateLimit::ADMITTED, Admit("198.51.100.1", 2400));
    // The newest ones are still counted.
    EXPECT_EQ(CNelRateLimit::ADMITTED, Admit("2001:db8:299::1", 2400));
    EXPECT_EQ(CNelRateLimit::OVER_ADDRESS, Admit("2001:db8:299::1", 2400));

    // The cap on times works alike: 5 times in all, 2 per address.
    limit.nMaxAddresses = 100;
    limit.nMaxStamps = 5;
    remove((dir / "ratelimit.dat").c_str());
    for (int i = 0; i < 10; i++) {
        std::string strAddr = "192.0.2." + std::to_string(i);
        EXPECT_EQ(0, Admit(strAddr.c_str(), 3000 + i));
        EXPECT_EQ(0, Admit(strAddr.c_str(), 3000 + i));
    }
    EXPECT_LE(Lines(), 3u);
    EXPECT_EQ(CNelRateLimit::OVER_ADDRESS, Admit("192.0.2.9", 3010));
}

TEST_F(RateLimitStoreTest, DamagedFileAndLockFail)
{
    ruleAddress = Rule("5/60");
    for (const std::string& strBad :
         {std::string("a 60 u/f 4:192.0.2.1 1000"), std::string("a 60 u/f 4:192.0.2.1\n"),
          std::string("b 60 u/f 1000\n"), std::string("a 60 u/f 4:192.0.2.1 x\n"),
          std::string("f 60 u%2/f 1000\n"), std::string("f 60 u f 1000\n"),
          std::string("a  60 u/f 4:1.2.3.4 1000\n"), std::string("\n")}) {
        testutil::WriteText(dir / "ratelimit.dat", strBad);
        EXPECT_EQ(-1, Admit("192.0.2.1", 1000)) << strBad;
        EXPECT_EQ(strBad, File());
    }
    remove((dir / "ratelimit.dat").c_str());

    testutil::ChildHolder holder(racerun::TakeLock(dir / "lockfile.lock"));
    ASSERT_TRUE(holder.bHolding);
    EXPECT_EQ(-2, Admit("192.0.2.1", 1000));
    holder.Release();
    limit.strLockFile = (dir / "no/such/dir/lockfile.lock").c_str();
    EXPECT_EQ(-3, Admit("192.0.2.1", 1000));
    EXPECT_FALSE(testutil::Exists(dir / "ratelimit.dat"));
}

// N+1 sends from one address at once, limit N: exactly N go out; and the
// form's limit holds alike for racing addresses.
TEST_F(RateLimitStoreTest, RacingSendsAreCountedExactly)
{
    const int kLimit = 12, kProcs = 13;
    ruleAddress = Rule("12/3600");
    std::vector<int> results = racerun::Race(kProcs, [&](int) {
        return racerun::RetryWhileBusy([&] { return Admit("2001:db8::7", 1000); });
    });
    EXPECT_EQ(kLimit, racerun::CountOf(results, CNelRateLimit::ADMITTED));
    EXPECT_EQ(kProcs - kLimit, racerun::CountOf(results, CNelRateLimit::OVER_ADDRESS));

    ruleAddress = Rule("1/3600");
    ruleForm = Rule("10/3600");
    results = racerun::Race(24, [&](int i) {
        std::string strAddr = "198.51.100." + std::to_string(i);
        return racerun::RetryWhileBusy([&] { return Admit(strAddr.c_str(), 1000, "user/busy"); });
    });
    EXPECT_EQ(10, racerun::CountOf(results, CNelRateLimit::ADMITTED));
    EXPECT_EQ(14, racerun::CountOf(results, CNelRateLimit::OVER_FORM));
}

}  // namespace
