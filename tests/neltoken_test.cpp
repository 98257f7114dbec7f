// The send token: the entries' digest, the strict parser, and every outcome
// of Verify for the tokens a human's browser and a bot send back.
#include "neltoken.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "nelnonce.h"
#include "racerun.h"
#include "testutil.h"

using testutil::TempDir;

namespace {

typedef std::vector<std::pair<std::string, std::string>> Entries;

std::string DigestOf(const Entries& entries)
{
    CNelEntryDigest digest;
    for (const auto& e : entries)
        digest.Add(e.first.data(), e.first.size(), e.second.data(), e.second.size());
    unsigned char ab[CNelSha256::SIZE];
    digest.Final(ab);
    // The digest is binary and may hold zero bytes, so the length is passed explicitly.
    return std::string((const char*)ab, sizeof ab);
}

// ---- the entries' digest -------------------------------------------------------

// Lists that differ only in where one text ends and the next begins, in
// order, or in a pair more or less, give different digests.
TEST(EntryDigestTest, DifferentListsDiffer)
{
    // The pairs a/bc, ab/c, abc/"" and ""/abc all join to "abc", so they differ only if the digest
    // also covers where each text ends.
    const Entries lists[] = {
        {},
        {{"", ""}},
        {{"", ""}, {"", ""}},
        {{"a", "bc"}},
        {{"ab", "c"}},
        {{"abc", ""}},
        {{"", "abc"}},
        {{"a", "b"}, {"c", "d"}},
        {{"c", "d"}, {"a", "b"}},
        {{"a", "bc"}, {"d", ""}},
        {{"a", "b"}, {"cd", ""}},
        {{"name", "Taro"}},
        {{"name", "Taro "}},
        {{"name", "x\n\ny"}},
        {{"name", "x\ny"}},
    };
    // Starting j at i + 1 compares each two of the 15 lists once, 105 comparisons.
    for (size_t i = 0; i < sizeof lists / sizeof lists[0]; i++)
        for (size_t j = i + 1; j < sizeof lists / sizeof lists[0]; j++)
            EXPECT_NE(DigestOf(lists[i]), DigestOf(lists[j])) << i << " vs " << j;
}

// A hidden field's line breaks come back from a browser as CR LF.
TEST(EntryDigestTest, LineEndsCountAsLineFeeds)
{
    std::string strWant = DigestOf({{"message", "one\ntwo\n\nthree\n"}});
    // CR LF counts as one line end and a lone CR as one, but LF CR counts as two, which is why the
    // last form still gives the blank line after "two".
    for (const char* psz : {"one\r\ntwo\r\n\r\nthree\r\n", "one\rtwo\r\rthree\r", "one\r\ntwo\n\rthree\r\n"})
        EXPECT_EQ(strWant, DigestOf({{"message", psz}})) << testutil::Hex(psz);
    // CR LF LF is two line ends, so "one" is followed by a blank line that the wanted text lacks.
    EXPECT_NE(strWant, DigestOf({{"message", "one\r\n\ntwo\r\n\r\nthree\r\n"}}));
}

TEST(EntryDigestTest, MapDigestIsTheListInItsOrder)
{
    CNelStrMap data;
    data.Add("name", "Hanako");
    data.Add("mail", "hanako@example.jp");
    // An empty pair is an entry like the others and must reach the digest.
    data.Add("", "");
    unsigned char ab[CNelSha256::SIZE];
    CNelEntryDigest::Of(data, ab);
    EXPECT_EQ(DigestOf({{"name", "Hanako"}, {"mail", "hanako@example.jp"}, {"", ""}}),
              std::string((const char*)ab, sizeof ab));

    // Final starts the digest over.
    CNelEntryDigest digest;
    digest.Add("x", "y");
    digest.Final(ab);
    // The second call overwrites the first result with the digest of an empty list, because
    // nothing was added in between.
    digest.Final(ab);
    EXPECT_EQ(DigestOf({}), std::string((const char*)ab, sizeof ab));
}

// ---- the parser -----------------------------------------------------------------

const std::string NONCE = "0123456789abcdef0123456789abcdef";
// Parse checks the form alone and has no secret, so a made-up MAC of 64 lower-case hex digits will
// do.
const std::string MAC = std::string(32, 'a') + std::string(32, '9');

TEST(TokenParseTest, AcceptsOnlyTheExactForm)
{
    CNelToken token;
    ASSERT_EQ(0, token.Parse(("1718000000." + NONCE + "." + MAC).c_str()));
    EXPECT_EQ(1718000000LL, token.nTime);
    EXPECT_EQ(NONCE, token.szNonce);
    EXPECT_EQ(MAC, token.szMac);
    // A single zero is a valid time; a leading zero is refused only when more digits follow.
    ASSERT_EQ(0, token.Parse(("0." + NONCE + "." + MAC).c_str()));
    // The largest ten-digit time does not fit in 32 bits, so nTime has to be wider. The longest
    // form is 10 + 1 + 32 + 1 + 64 = 108 characters.
    ASSERT_EQ(0, token.Parse(("9999999999." + NONCE + "." + MAC).c_str()));
    EXPECT_EQ(9999999999LL, token.nTime);

    const std::string bad[] = {
        "",
        "1718000000",
        "1718000000." + NONCE,
        "1718000000." + NONCE + ".",
        "." + NONCE + "." + MAC,
        "01718000000." + NONCE + "." + MAC,          // leading zero
        "17180000000." + NONCE + "." + MAC,          // 11 digits
        "+1718000000." + NONCE + "." + MAC,
        "-1." + NONCE + "." + MAC,
        " 1718000000." + NONCE + "." + MAC,
        "1718000000." + NONCE + "." + MAC + " ",
        "1718000000." + NONCE + "." + MAC + "0",     // MAC too long
        "1718000000." + NONCE + "." + MAC.substr(1),  // too short
        "1718000000." + NONCE.substr(1) + "." + MAC,
        "1718000000." + NONCE + "0." + MAC,
        "1718000000." + NONCE + "." + MAC.substr(0, 63) + "A",  // upper case
        "1718000000." + NONCE.substr(0, 31) + "g." + MAC,
        "1718000000." + NONCE + ".." + MAC.substr(1),
        "1718000000," + NONCE + "." + MAC,
        "1718000000." + NONCE + "." + MAC + "." + MAC,
        "17180x0000." + NONCE + "." + MAC,
    };
    for (const std::string& s : bad) {
        EXPECT_EQ(-1, token.Parse(s.c_str())) << s;
        // The same object parsed a good token before the loop, so these checks fail if a refused
        // parse leaves old fields behind.
        EXPECT_EQ(0, token.nTime);
        EXPECT_STREQ("", token.szNonce);
    }
    EXPECT_EQ(-1, token.Parse(nullptr));
}

// A long input is refused after reading one byte past the longest token:
// the buffer below has no terminator (AddressSanitizer catches a read past it).
TEST(TokenParseTest, ReadsNoFurtherThanOnePastTheLongest)
{
    std::vector<char> buf(CNelToken::MAX_LENGTH + 1, '1');
    CNelToken token;
    EXPECT_EQ(-1, token.Parse(buf.data()));
    // The start of this text is a complete valid token; it must be refused as a whole, not cut to
    // the part that fits.
    std::string strLong = "1." + NONCE + "." + MAC + std::string(1 << 20, 'a');
    EXPECT_EQ(-1, token.Parse(strLong.c_str()));
}

// ---- issue and verify ---------------------------------------------------------

class TokenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        secret.strPath = (dir / "secret.dat").c_str();
        secret.strLockFile = (dir / "lockfile.lock").c_str();
        ASSERT_EQ(0, secret.LoadOrCreate());
        store.strPath = (dir / "nonces.dat").c_str();
        // The store and the secret share one lock file, so holding that lock also blocks Verify.
        store.strLockFile = secret.strLockFile;
        // Issue and Verify read this digest through Digest(), so it must be set before either is
        // called.
        strDigest = DigestOf(entries);
    }

    std::string Issue(const char* pszUser = "user", const char* pszForm = "form")
    {
        CNelString strToken;
        // An ASSERT macro returns without a value and cannot be used in a function that returns a
        // string, so a failure is recorded here and the test goes on.
        EXPECT_EQ(0, CNelToken::Issue(secret, pszUser, pszForm, Digest(), kIssued, strToken));
        return strToken.pszText;
    }

    const unsigned char* Digest() { return (const unsigned char*)strDigest.data(); }

    int Verify(const char* pszToken, long long nNow, const std::string& strEntries = "",
               const char* pszUser = "user", const char* pszForm = "form")
    {
        // An empty argument means that the entries are unchanged. A real digest is never empty, so
        // the two cannot be confused.
        std::string strUse = strEntries.empty() ? strDigest : strEntries;
        // Each call gets a new token object; what carries over between calls is the store, which
        // remembers used nonces.
        CNelToken token;
        return token.Verify(secret, pszToken, pszUser, pszForm, (const unsigned char*)strUse.data(),
                            nNow, CNelToken::DEFAULT_MINTIME, CNelToken::DEFAULT_LIFE, store);
    }

    static constexpr long long kIssued = 1718000000;
    TempDir dir;
    CNelSecret secret;
    CNelNonceStore store;
    Entries entries = {{"name", "Hanako"}, {"message", "Hello\r\nthere"}};
    std::string strDigest;
};

TEST_F(TokenTest, IssuedTokenHasTheFormat)
{
    std::string strToken = Issue();
    EXPECT_LE(strToken.size(), (size_t)CNelToken::MAX_LENGTH);
    EXPECT_EQ(std::string::npos, strToken.find_first_not_of("0123456789abcdef."));
    CNelToken token;
    ASSERT_EQ(0, token.Parse(strToken.c_str()));
    EXPECT_EQ(kIssued, token.nTime);
    EXPECT_NE(Issue(), strToken);  // a fresh nonce every time

    CNelSecret none;
    // The old text shows that a failed Issue clears its output, so a caller cannot send a stale
    // token by mistake.
    CNelString str = "left over";
    EXPECT_EQ(-1, CNelToken::Issue(none, "user", "form", Digest(), kIssued, str));
    EXPECT_STREQ("", str.pszText);
}

TEST_F(TokenTest, VerifyOutcomes)
{
    const long long t = kIssued;
    std::string strGood = Issue();
    std::string strMacFlipped = strGood;
    // Swapping '0' and '1' always changes the digit and keeps it lower-case hex, so the token
    // still parses and is refused for its MAC, not its form.
    strMacFlipped.back() = strMacFlipped.back() == '0' ? '1' : '0';
    std::string strNonceChanged = strGood;
    // Ten time digits and a dot come first, so index 11 is the first character of the nonce.
    strNonceChanged[11] = strNonceChanged[11] == '0' ? '1' : '0';
    // The new time, 1717999900, also has ten digits, and at t + 10 it is 110 seconds old. It would
    // be well within its life, so only the MAC can give the change away.
    std::string strTimeChanged = std::to_string(t - 100) + strGood.substr(10);
    std::string strEntryChanged = DigestOf({{"name", "Hanako"}, {"message", "Buy pills"}});
    std::string strEntryAdded = DigestOf({{"name", "Hanako"}, {"message", "Hello\r\nthere"}, {"x", ""}});

    struct Case {
        const char* pszName;
        std::string strToken;
        long long nNow;
        std::string strEntries;
        const char* pszUser;
        // The ids "userf" and "orm" join to the same letters as "user" and "form", so the MAC has
        // to cover where one ends and the other begins.
        const char* pszForm;
        int nWant;
    } cases[] = {
        {"missing", "", t + 10, "", "user", "form", CNelToken::MISSING},
        {"malformed", "1718000000.xyz", t + 10, "", "user", "form", CNelToken::MALFORMED},
        {"mac changed", strMacFlipped, t + 10, "", "user", "form", CNelToken::FORGED},
        {"nonce changed", strNonceChanged, t + 10, "", "user", "form", CNelToken::FORGED},
        {"time changed", strTimeChanged, t + 10, "", "user", "form", CNelToken::FORGED},
        {"entry changed", strGood, t + 10, strEntryChanged, "user", "form", CNelToken::FORGED},
        {"entry added", strGood, t + 10, strEntryAdded, "user", "form", CNelToken::FORGED},
        {"other form", strGood, t + 10, "", "user", "form2", CNelToken::FORGED},
        {"other user", strGood, t + 10, "", "user2", "form", CNelToken::FORGED},
        {"ids run together", strGood, t + 10, "", "userf", "orm", CNelToken::FORGED},
        {"too early", strGood, t + 2, "", "user", "form", CNelToken::EARLY},
        {"from the future", strGood, t - 60, "", "user", "form", CNelToken::EARLY},
        {"expired", strGood, t + 3601, "", "user", "form", CNelToken::EXPIRED},
        // none of the above used the nonce
        {"ok at mintime", strGood, t + 3, "", "user", "form", CNelToken::OK},
        {"replayed", strGood, t + 10, "", "user", "form", CNelToken::REPLAYED},
        {"replayed at the end of its life", strGood, t + 3600, "", "user", "form", CNelToken::REPLAYED},
        {"replay once expired", strGood, t + 3601, "", "user", "form", CNelToken::EXPIRED},
    };
    // The rows share one store and one good token, so their order matters: the replays work only
    // after the row that passes. The allowed age runs from 3 to 3600 seconds, both included. A
    // used token at t + 3601 is reported as expired, so age is judged before the nonce.
    for (const Case& c : cases)
        EXPECT_STREQ(CNelToken::OutcomeName(c.nWant),
                     CNelToken::OutcomeName(Verify(c.strToken.c_str(), c.nNow, c.strEntries,
                                                   c.pszUser, c.pszForm)))
            << c.pszName;
    EXPECT_EQ(CNelToken::MISSING, Verify(nullptr, t + 10));
    // A new token is needed because the table has already used up the nonce of strGood.
    EXPECT_EQ(CNelToken::OK, Verify(Issue().c_str(), t + 3600));  // the last second of its life
}

// The entries as the browser sends them back (CR LF line ends) match the
// entries as the page showed them.
TEST_F(TokenTest, BrowserLineEndsStillMatch)
{
    std::string strToken = Issue();
    // The token was issued over a message with CR LF and this digest is taken over a bare LF; both
    // are reduced to LF before hashing, so the MAC still fits.
    EXPECT_EQ(CNelToken::OK,
              Verify(strToken.c_str(), kIssued + 5, DigestOf({{"name", "Hanako"}, {"message", "Hello\nthere"}})));
}

TEST_F(TokenTest, RotatedSecretForgesEveryOlderToken)
{
    std::string strToken = Issue();
    ASSERT_EQ(0, secret.Rotate());
    EXPECT_EQ(CNelToken::FORGED, Verify(strToken.c_str(), kIssued + 10));
    CNelSecret none;
    CNelToken token;
    // The token is made with the current secret, so the refusal comes from the unloaded one. Check
    // takes no store and therefore cannot use up a nonce.
    EXPECT_EQ(CNelToken::FORGED, token.Check(none, Issue().c_str(), "user", "form", Digest(),
                                             kIssued + 10, 3, 3600));
}

TEST_F(TokenTest, StoreProblemsFailClosed)
{
    // One token serves all three steps, so the final OK proves that neither failure consumed it.
    std::string strToken = Issue();
    {
        testutil::ChildHolder holder(racerun::TakeLock(dir / "lockfile.lock"));
        // If the lock were not really held, Verify would pass and use up the token, and the later
        // steps would fail for the wrong reason.
        ASSERT_TRUE(holder.bHolding);
        CNelToken token;
        EXPECT_EQ(CNelToken::BUSY, token.Verify(secret, strToken.c_str(), "user", "form", Digest(),
                                                kIssued + 10, 3, 3600, store));
        // The outcome tells the caller what to answer, while nStoreResult keeps the store's own
        // code: -2 for a busy lock, -1 for a store that cannot be read.
        EXPECT_EQ(-2, token.nStoreResult);
    }
    testutil::WriteText(dir / "nonces.dat", "damaged");
    CNelToken token;
    EXPECT_EQ(CNelToken::FAULT, token.Verify(secret, strToken.c_str(), "user", "form", Digest(),
                                             kIssued + 10, 3, 3600, store));
    EXPECT_EQ(-1, token.nStoreResult);
    // A missing store file counts as an empty store, so removing the damaged one is enough to let
    // the token pass.
    remove((dir / "nonces.dat").c_str());
    EXPECT_EQ(CNelToken::OK, Verify(strToken.c_str(), kIssued + 10));  // nothing was used up
}

// A double click, or two tabs sending one confirmation page at once: one
// send passes, the other is a replay.
TEST_F(TokenTest, ConcurrentSendsOfOneTokenPassOnce)
{
    std::string strToken = Issue();
    const int kProcs = 16;
    std::vector<int> results = racerun::Race(kProcs, [&](int) {
        // BUSY says only that another sender held the lock at that moment, so it is tried again
        // until the nonce is decided. A leftover BUSY would break the counts below.
        return racerun::RetryWhileBusy([&] { return Verify(strToken.c_str(), kIssued + 10); },
                                       CNelToken::BUSY);
    });
    EXPECT_EQ(1, racerun::CountOf(results, CNelToken::OK));
    // One OK and 15 replays account for all 16 results, so no sender ended with another outcome.
    EXPECT_EQ(kProcs - 1, racerun::CountOf(results, CNelToken::REPLAYED));
}

}  // namespace
