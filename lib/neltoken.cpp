/*
 * Ties a form's entries, user and issue time together in a keyed token, and later decides whether
 * a returned token still fits them. CNelEntryDigest reduces the entries to one hash, which
 * ComputeMac covers along with the other fields. Issue and Check share ComputeMac, so a change to
 * its fields or their order makes tokens already handed out fail. Verify runs Check first and
 * turns to the nonce store after everything else has passed.
 */
#include "neltoken.h"

#include <cstdio>
#include <cstring>

#include "nelbuffer.h"
#include "nelnonce.h"
#include "nelrandom.h"

namespace {

// Hashed with their terminators, since sizeof counts them. The differing tags keep an entry
// digest's input apart from a token's MAC input.
const char kEntriesTag[] = "nel-form entries 1";
const char kTokenTag[] = "nel-form token 1";

// Must agree with the leading 10 in MAX_LENGTH; ten digits also fit easily in a long long.
const int kTimeDigits = 10;

// A length as 8 bytes, most significant first.
void PutLength(unsigned char* p, unsigned long long n)
{
    // Takes the lowest byte first and fills from the end: 258 ends in the bytes 1, 2 after six
    // zeros.
    for (int i = 7; i >= 0; i--, n >>= 8)
        p[i] = (unsigned char)n;
}

// Appends a length-prefixed field to a MAC's input.
void AppendField(CNelBuffer& buf, const void* p, size_t n)
{
    unsigned char abLength[8];
    PutLength(abLength, n);
    buf.Append(reinterpret_cast<const char*>(abLength), 8);
    // An empty field still contributes its eight length bytes, so "ab", "c" and "a", "bc" give
    // different inputs.
    if (n > 0)
        buf.Append(static_cast<const char*>(p), (unsigned int)n);
}

// Bytes of p[0..n) with line ends read as LF.
size_t NormalizedLength(const char* p, size_t n)
{
    // A CR LF pair shrinks by one byte, while a lone CR is replaced one for one: "a\r\nb" counts 3
    // instead of 4. The test i + 1 < n also holds up for n = 0, where n - 1 would wrap around.
    size_t nLength = n;
    for (size_t i = 0; i + 1 < n; i++)
        if (p[i] == '\r' && p[i + 1] == '\n')
            nLength--;
    return nLength;
}

bool IsLowerHex(const char* p, int n)
{
    for (int i = 0; i < n; i++)
        if (!((p[i] >= '0' && p[i] <= '9') || (p[i] >= 'a' && p[i] <= 'f')))
            return false;
    return true;
}

}  // namespace

// ---- CNelEntryDigest ----------------------------------------------------------

CNelEntryDigest::CNelEntryDigest() { sha.Update(kEntriesTag, sizeof kEntriesTag); }

CNelEntryDigest::~CNelEntryDigest() {}

void CNelEntryDigest::AddText(const char* p, size_t n)
{
    unsigned char abLength[8];
    // The length goes in before the text, so it is counted in a separate pass. That pass must
    // follow the same line-end rule as the loop below.
    PutLength(abLength, NormalizedLength(p, n));
    sha.Update(abLength, 8);
    size_t nRun = 0;  // start of the bytes not yet hashed
    for (size_t i = 0; i < n; i++) {
        if (p[i] != '\r')
            continue;
        sha.Update(p + nRun, i - nRun);
        sha.Update("\n", 1);
        // Steps over the LF of a pair so that it is not hashed twice. In "a\r\nb" the CR at 1 sets
        // nRun to 3, and i becomes 2 for the loop's own increment.
        nRun = i + 1 < n && p[i + 1] == '\n' ? i + 2 : i + 1;
        i = nRun - 1;
    }
    sha.Update(p + nRun, n - nRun);
}

void CNelEntryDigest::Add(const char* pName, size_t nName, const char* pValue, size_t nValue)
{
    AddText(pName, nName);
    AddText(pValue, nValue);
}

void CNelEntryDigest::Add(const char* pszName, const char* pszValue)
{
    pszName = pszName ? pszName : "";
    pszValue = pszValue ? pszValue : "";
    Add(pszName, std::strlen(pszName), pszValue, std::strlen(pszValue));
}

void CNelEntryDigest::Final(unsigned char* pDigest)
{
    sha.Final(pDigest);
    // The tag goes in again, as in the constructor, so a reused object gives the next list the
    // same digest as a new one. This relies on sha.Final leaving the hash ready for new input.
    sha.Update(kEntriesTag, sizeof kEntriesTag);
}

void CNelEntryDigest::Of(CNelStrMap& data, unsigned char* pDigest)
{
    CNelEntryDigest digest;
    for (int i = 0; i < data.nCount; i++) {
        CNelTagDat<CNelString>* pEntry = data.Data(i);
        digest.Add(pEntry->strTag.pszText, pEntry->data.pszText);
    }
    digest.Final(pDigest);
}

// ---- CNelToken ------------------------------------------------------------------

CNelToken::CNelToken() : nStoreResult(0) { Clear(); }

CNelToken::~CNelToken() {}

void CNelToken::Clear()
{
    nTime = 0;
    szNonce[0] = '\0';
    szMac[0] = '\0';
}

int CNelToken::Parse(const char* psz)
{
    // Cleared first, so a failed parse leaves no parts of an earlier token.
    Clear();
    if (psz == nullptr)
        return -1;
    // Never further than one byte past the longest token.
    size_t n = strnlen(psz, MAX_LENGTH + 1);
    const char* pDot1 = static_cast<const char*>(std::memchr(psz, '.', n));
    if (n > (size_t)MAX_LENGTH || pDot1 == nullptr)
        return -1;
    int nDigits = (int)(pDot1 - psz);
    // ComputeMac prints the time from its number, so "007" and "7" would share one MAC; refusing
    // leading zeros leaves one spelling per time. A single "0" is accepted.
    if (nDigits < 1 || nDigits > kTimeDigits || (psz[0] == '0' && nDigits > 1))
        return -1;
    long long nValue = 0;
    for (int i = 0; i < nDigits; i++) {
        if (psz[i] < '0' || psz[i] > '9')
            return -1;
        nValue = nValue * 10 + (psz[i] - '0');
    }
    // With ten digits the nonce starts at 11 and the MAC at 44, and 44 + 64 gives the full 108
    // bytes.
    size_t nNonce = (size_t)nDigits + 1, nMac = nNonce + 2 * NONCE_BYTES + 1;
    // The length test must come first: it guarantees that the reads after it stay inside the text.
    if (nMac + 2 * CNelSha256::SIZE != n || psz[nMac - 1] != '.' ||
        !IsLowerHex(psz + nNonce, 2 * NONCE_BYTES) || !IsLowerHex(psz + nMac, 2 * CNelSha256::SIZE))
        return -1;
    nTime = nValue;
    std::memcpy(szNonce, psz + nNonce, 2 * NONCE_BYTES);
    szNonce[2 * NONCE_BYTES] = '\0';
    std::memcpy(szMac, psz + nMac, 2 * CNelSha256::SIZE);
    szMac[2 * CNelSha256::SIZE] = '\0';
    return 0;
}

void CNelToken::ComputeMac(const CNelSecret& secret, const char* pszUser, const char* pszForm,
                           long long nTime, const char* pszNonce, const unsigned char* pDigest,
                           char* pszMac)
{
    char szTime[24];
    std::snprintf(szTime, sizeof szTime, "%lld", nTime);
    pszUser = pszUser ? pszUser : "";
    pszForm = pszForm ? pszForm : "";
    CNelBuffer buf;
    AppendField(buf, kTokenTag, sizeof kTokenTag);
    AppendField(buf, pszUser, std::strlen(pszUser));
    AppendField(buf, pszForm, std::strlen(pszForm));
    AppendField(buf, szTime, std::strlen(szTime));
    AppendField(buf, pszNonce, std::strlen(pszNonce));
    AppendField(buf, pDigest, CNelSha256::SIZE);
    unsigned char abMac[CNelSha256::SIZE];
    secret.Mac(buf.pData, (size_t)buf.nLength, abMac);
    CNelString strHex = CNelSha256::Hex(abMac, CNelSha256::SIZE);
    // The extra byte copies the terminator, so pszMac needs room for 65 bytes.
    std::memcpy(pszMac, strHex.pszText, 2 * CNelSha256::SIZE + 1);
}

int CNelToken::Issue(const CNelSecret& secret, const char* pszUser, const char* pszForm,
                     const unsigned char* pDigest, long long nNow, CNelString& strToken)
{
    strToken = "";
    unsigned char abNonce[NONCE_BYTES];
    // The tests run left to right, so no random bytes are drawn without a loaded secret or for a
    // negative time.
    if (!secret.IsLoaded() || nNow < 0 || CNelRandom::Fill(abNonce, NONCE_BYTES) != 0)
        return -1;
    CNelString strNonce = CNelSha256::Hex(abNonce, NONCE_BYTES);
    char szMacHex[2 * CNelSha256::SIZE + 1];
    ComputeMac(secret, pszUser, pszForm, nNow, strNonce.pszText, pDigest, szMacHex);
    char szToken[MAX_LENGTH + 1];
    std::snprintf(szToken, sizeof szToken, "%lld.%s.%s", nNow, strNonce.pszText, szMacHex);
    strToken = szToken;
    return 0;
}

int CNelToken::Check(const CNelSecret& secret, const char* pszToken, const char* pszUser,
                     const char* pszForm, const unsigned char* pDigest, long long nNow,
                     int nMinTime, int nLife)
{
    nStoreResult = 0;
    if (pszToken == nullptr || pszToken[0] == '\0') {
        Clear();
        return MISSING;
    }
    if (Parse(pszToken) != 0)
        return MALFORMED;
    if (!secret.IsLoaded())
        return FORGED;
    char szExpected[2 * CNelSha256::SIZE + 1];
    // The MAC is computed from the time and nonce the token carries, and compared before the age
    // is judged, so an altered time ends as FORGED.
    ComputeMac(secret, pszUser, pszForm, nTime, szNonce, pDigest, szExpected);
    if (!CNelSha256::Equal(szExpected, szMac, 2 * CNelSha256::SIZE))
        return FORGED;
    long long nAge = nNow - nTime;
    // Both limits are inclusive: with 3 and 3600, ages 3 and 3600 pass, 2 is early and 3601 is
    // expired.
    if (nAge < nMinTime)
        return EARLY;
    if (nAge > nLife)
        return EXPIRED;
    return OK;
}

int CNelToken::Verify(const CNelSecret& secret, const char* pszToken, const char* pszUser,
                      const char* pszForm, const unsigned char* pDigest, long long nNow,
                      int nMinTime, int nLife, CNelNonceStore& store)
{
    int nOutcome = Check(secret, pszToken, pszUser, pszForm, pDigest, nNow, nMinTime, nLife);
    // A token refused here does not touch the store, so one sent too early keeps its nonce unused
    // and can be sent again.
    if (nOutcome != OK)
        return nOutcome;
    // The expiry is the last second Check accepts: a token issued at 1000 with a life of 3600 is
    // recorded until 4600.
    nStoreResult = store.Use(szNonce, nTime + nLife, nNow);
    switch (nStoreResult) {
    case 0:
        return OK;
    case 1:
        return REPLAYED;
    case -2:
        return BUSY;
    // Any result not listed above refuses the token; nStoreResult keeps the number for the caller.
    default:
        return FAULT;
    }
}

const char* CNelToken::OutcomeName(int nOutcome)
{
    // Indexed by outcome, so the order must match the enum; a new outcome needs its name at the
    // same place.
    static const char* const kNames[] = {"ok",      "missing",  "malformed", "forged", "early",
                                         "expired", "replayed", "busy",      "fault"};
    if (nOutcome < OK || nOutcome > FAULT)
        return "unknown";
    return kNames[nOutcome];
}
