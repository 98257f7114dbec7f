// SHA-256 and HMAC-SHA256 against the published vectors (FIPS 180-4's
// examples, RFC 4231) and against Python's hashlib and hmac on random
// inputs; the hex and constant-time helpers.
#include "nelsha256.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "oraclerun.h"

namespace {

// Takes the length from the string, so zero bytes inside the input are hashed too. The digest
// becomes hex text so that a failed comparison prints something readable, and the returned string
// is a copy that does not depend on the Hex result.
std::string Sha(const std::string& s)
{
    unsigned char ab[CNelSha256::SIZE];
    CNelSha256::Digest(s.data(), s.size(), ab);
    return CNelSha256::Hex(ab, sizeof ab).pszText;
}

// Key and message both go in with explicit lengths, so binary keys and random data containing zero
// bytes are used whole.
std::string Hmac(const std::string& strKey, const std::string& s)
{
    unsigned char ab[CNelSha256::SIZE];
    CNelSha256::Hmac(strKey.data(), strKey.size(), s.data(), s.size(), ab);
    return CNelSha256::Hex(ab, sizeof ab).pszText;
}

std::string Bytes(int nByte, size_t n) { return std::string(n, (char)nByte); }

TEST(Sha256Test, PublishedVectors)
{
    // The lengths matter: 56 bytes leave no room for the padding in the first block, and a million
    // bytes are exactly 15625 blocks of 64, so the padding gets a block of its own.
    struct {
        std::string strIn;
        const char* pszDigest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
         "opqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.pszDigest, Sha(c.strIn)) << c.strIn.size() << " bytes";
}

// The million 'a' in pieces that straddle the block boundary every way.
TEST(Sha256Test, MillionAInUnevenPieces)
{
    CNelSha256 sha;
    std::string strChunk(997, 'a');
    size_t nLeft = 1000000;
    // Piece sizes run 1, 2, ... 997 and start again at 1. Two rounds take 995006 bytes; the third
    // stops after size 99 with 44 bytes left.
    for (size_t nPiece = 1; nLeft > 0; nPiece = nPiece % 997 + 1) {
        // The last piece is cut to what remains (44 instead of 100), which keeps the unsigned
        // nLeft from wrapping below zero.
        size_t n = nPiece < nLeft ? nPiece : nLeft;
        sha.Update(strChunk.data(), n);
        nLeft -= n;
    }
    unsigned char ab[CNelSha256::SIZE];
    sha.Final(ab);
    EXPECT_STREQ("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
                 CNelSha256::Hex(ab, sizeof ab).pszText);
}

// Every split of messages around the padding edges (55, 56, 63, 64 bytes and
// beyond) gives the one-shot digest; Final starts the object over.
TEST(Sha256Test, AnySplitGivesTheOneShotDigest)
{
    // Padding adds one byte and an 8-byte length: 55 + 9 fills a 64-byte block exactly, while 56
    // spills into a second. 119 and 120 are the same edge one block later.
    for (size_t nLength : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 200}) {
        std::string s;
        // As 37 is odd, the bytes within one message all differ, so a byte lost, repeated or moved
        // at a split changes the input.
        for (size_t i = 0; i < nLength; i++)
            s += (char)(i * 37 + 11);
        std::string strWant = Sha(s);
        // Declared outside the split loop on purpose: each pass reuses the object, so state left
        // behind by Final would spoil the next digest.
        CNelSha256 sha;
        // Both ends are included, so one of the two Update calls also gets zero bytes.
        for (size_t nSplit = 0; nSplit <= nLength; nSplit++) {
            sha.Update(s.data(), nSplit);
            sha.Update(s.data() + nSplit, nLength - nSplit);
            unsigned char ab[CNelSha256::SIZE];
            sha.Final(ab);
            ASSERT_EQ(strWant, CNelSha256::Hex(ab, sizeof ab).pszText) << nLength << " split " << nSplit;
        }
    }
}

TEST(HmacSha256Test, Rfc4231Cases)
{
    std::string strKey4;
    for (int i = 1; i <= 25; i++)
        strKey4 += (char)i;
    struct {
        std::string strKey, strData;
        const char* pszMac;
    } cases[] = {
        {Bytes(0x0b, 20), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {Bytes(0xaa, 20), Bytes(0xdd, 50),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {strKey4, Bytes(0xcd, 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        // case 5 publishes the first 128 bits only
        {Bytes(0x0c, 20), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        {Bytes(0xaa, 131), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {Bytes(0xaa, 131),
         "This is a test using a larger than block-size key and a larger than block-size data. The "
         "key needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    int nCase = 1;
    for (const auto& c : cases) {
        std::string strMac = Hmac(c.strKey, c.strData);
        // Compares only as many digits as are published: 32 for case 5, the full 64 for the
        // others.
        EXPECT_EQ(c.pszMac, strMac.substr(0, std::string(c.pszMac).size())) << "case " << nCase;
        nCase++;
    }
}

// Each line must hold four fields. An empty key or message is written as '-', since split() would
// drop an empty field and the unpacking would fail. The closing count shows how many lines were
// really read.
const char* const ORACLE_SCRIPT = R"PY(
import sys, hashlib, hmac
h = lambda s: b'' if s == '-' else bytes.fromhex(s)
n = bad = 0
for line in open(sys.argv[1]):
    key, msg, digest, mac = line.split()
    n += 1
    want_digest = hashlib.sha256(h(msg)).hexdigest()
    want_mac = hmac.new(h(key), h(msg), hashlib.sha256).hexdigest()
    if want_digest != digest or want_mac != mac:
        bad += 1
        print('mismatch', len(h(key)), len(h(msg)), digest, want_digest, mac, want_mac)
print('checked', n, 'bad', bad)
)PY";

// Random keys (0..200 bytes, across the 64-byte block) and messages
// (0..300 bytes), all checked by one Python process.
TEST(HmacSha256Test, AgreesWithPythonOnRandomInputs)
{
    // The fixed seed gives the same inputs on each run, so a mismatch can be reproduced.
    std::mt19937 rng(20240614);
    std::string strData;
    const int kCases = 400;
    for (int i = 0; i < kCases; i++) {
        std::string strKey(rng() % 201, '\0'), strMsg(rng() % 301, '\0');
        for (char& c : strKey)
            c = (char)rng();
        for (char& c : strMsg)
            c = (char)rng();
        // Digests travel as their hex text; Line hex-encodes every field.
        std::string strLine = oraclerun::Line({strKey, strMsg}) ;
        // The script wants the digests on the same line as key and message, so the last character
        // of Line's result comes off and a new line end follows the MAC.
        strLine.pop_back();
        strData += strLine + " " + Sha(strMsg) + " " + Hmac(strKey, strMsg) + "\n";
    }
    std::string strOut = oraclerun::Run("python3", ORACLE_SCRIPT, strData);
    // Looks for the summary of a run over kCases lines; on failure the script's output, with its
    // mismatch lines, is shown.
    EXPECT_NE(std::string::npos, strOut.find(oraclerun::Clean(kCases))) << strOut;
}

TEST(Sha256HelpersTest, HexAndEqual)
{
    // Small values check that leading zeros are kept, and those above 0x7f that a byte is not
    // sign-extended.
    const unsigned char ab[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_STREQ("000fa5ff", CNelSha256::Hex(ab, sizeof ab).pszText);
    EXPECT_STREQ("", CNelSha256::Hex(ab, 0).pszText);

    const char* pszA = "0123456789abcdef";
    // Differences sit at the first byte, at the last, and just past the compared length (index 7
    // with n = 7), which must not count. With n = 0 the contents do not matter.
    struct {
        const char* pszB;
        size_t n;
        bool bEqual;
    } cases[] = {
        {"0123456789abcdef", 16, true}, {"x123456789abcdef", 16, false},
        {"0123456789abcdex", 16, false}, {"0123456x", 7, true},
        {"zzz", 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bEqual, CNelSha256::Equal(pszA, c.pszB, c.n)) << c.pszB << " " << c.n;
}

}  // namespace
