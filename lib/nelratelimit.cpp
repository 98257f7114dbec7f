/*
 * Admit drives everything here: it locks and reads the state file, parses it into a vector of
 * RateKey, prunes old times, lets Decide check and record the send, and writes the whole vector
 * back. The vector lives for one call, so the file is the only state that calls share. The steps
 * depend on their order: windows are set before pruning, pruning comes before counting, and
 * eviction comes last because it moves keys to new indexes. Parsing and formatting mirror each
 * other, so what FormatState writes ParseLine can read.
 */
#include "nelratelimit.h"

#include <algorithm>
#include <arpa/inet.h>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "nelbuffer.h"
#include "nelstatefile.h"

namespace {

const int kMaxFileBytes = 64 << 20;  // far past what the caps let the file hold
const int kMaxRawAddress = 64;

// A form key keeps strAddress empty, and lookups compare it too, so callers pass "" for kind 'f'.
// Evict takes times.back() as the latest send, which relies on the oldest-first order.
struct RateKey {
    char cKind;  // 'a' address and form, 'f' form
    long long nWindow;
    std::string strForm, strAddress;
    std::vector<long long> times;  // oldest first
};

// ---- parsing ------------------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Digits with blanks around them, up to pszEnd; false when anything else.
bool ParseNumber(const char* p, const char* pEnd, long long nMax, int& nValue)
{
    while (p < pEnd && IsBlank(*p))
        p++;
    while (pEnd > p && IsBlank(pEnd[-1]))
        pEnd--;
    // The limit is on digits, not on value: ten digits are refused even for "0000000005". Nine
    // digits at most keep the sum below far from overflow.
    if (p == pEnd || pEnd - p > 9)
        return false;
    long long n = 0;
    for (; p < pEnd; p++) {
        if (*p < '0' || *p > '9')
            return false;
        n = n * 10 + (*p - '0');
    }
    // Zero is refused because a count of 0 is how a rule says that it is off.
    if (n < 1 || n > nMax)
        return false;
    nValue = (int)n;
    return true;
}

bool IsPlainKeyByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("._-/:", c) != nullptr;
}

void AppendEscaped(std::string& strOut, const std::string& str)
{
    static const char kDigits[] = "0123456789ABCDEF";
    for (unsigned char c : str) {
        // strchr also matches the terminating zero of its list, so IsPlainKeyByte accepts a NUL;
        // the second test sends it to the escape, as %00.
        if (IsPlainKeyByte(c) && c != '\0') {
            strOut += (char)c;
        } else {
            strOut += '%';
            strOut += kDigits[c >> 4];
            strOut += kDigits[c & 15];
        }
    }
}

// Only uppercase digits count, as AppendEscaped writes them; "%2f" makes the line damaged.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reverses AppendEscaped: "a%20b" gives "a b", since 2 << 4 | 0 is 32. An empty result is refused,
// because Admit turns away an empty form and AddressKey gives at least a two-byte prefix.
bool UnescapeKey(const char* p, size_t n, std::string& strOut)
{
    strOut.clear();
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)p[i];
        if (c != '%') {
            if (!IsPlainKeyByte(c))
                return false;
            strOut += (char)c;
            continue;
        }
        // Both digits must lie inside the field: with n = 3 an escape may start at 0, where i + 2
        // is 2, but not at 1.
        int nHigh = i + 2 < n ? HexDigit(p[i + 1]) : -1;
        int nLow = i + 2 < n ? HexDigit(p[i + 2]) : -1;
        if (nHigh < 0 || nLow < 0)
            return false;
        strOut += (char)(nHigh << 4 | nLow);
        i += 2;
    }
    return !strOut.empty();
}

// The fields of one line, split at single blanks.
class FieldReader {
public:
    FieldReader(const char* p, size_t n) : pNext(p), pEnd(p + n), bMore(true) {}

    // The next field (possibly empty); false when the line has no more.
    bool Next(const char*& p, size_t& n)
    {
        if (!bMore)
            return false;
        const char* pBlank = static_cast<const char*>(std::memchr(pNext, ' ', (size_t)(pEnd - pNext)));
        p = pNext;
        n = (size_t)((pBlank ? pBlank : pEnd) - pNext);
        // bMore, not pNext, marks the end, so a trailing blank still yields one last empty field.
        // Two blanks in a row also yield an empty field, which the number and key parsers refuse.
        bMore = pBlank != nullptr;
        pNext = pBlank ? pBlank + 1 : pEnd;
        return true;
    }

private:
    const char* pNext;
    const char* pEnd;
    bool bMore;
};

// Reads kind, window and form, then an address for kind 'a' only, and takes all remaining fields
// as times. The key may be half filled when this returns false, so the caller must discard it.
bool ParseLine(const char* pLine, size_t nLine, RateKey& key)
{
    FieldReader fields(pLine, nLine);
    const char* p;
    size_t n;
    if (!fields.Next(p, n) || n != 1 || (p[0] != 'a' && p[0] != 'f'))
        return false;
    key.cKind = p[0];
    if (!fields.Next(p, n) || !CNelStateFile::ParseNumber(p, n, key.nWindow) ||
        !fields.Next(p, n) || !UnescapeKey(p, n, key.strForm))
        return false;
    if (key.cKind == 'a' && (!fields.Next(p, n) || !UnescapeKey(p, n, key.strAddress)))
        return false;
    while (fields.Next(p, n)) {
        long long nTime;
        if (!CNelStateFile::ParseNumber(p, n, nTime))
            return false;
        key.times.push_back(nTime);
    }
    // A key without times is never written, so such a line counts as damage.
    return !key.times.empty();
}

bool ParseState(const CNelBuffer& buf, std::vector<RateKey>& keys)
{
    return CNelStateFile::EachLine(buf, [&](const char* p, size_t n) {
        RateKey key;
        if (!ParseLine(p, n, key))
            return false;
        keys.push_back(std::move(key));
        return true;
    });
}

void AppendNumber(std::string& strText, long long n)
{
    // A long long has at most 19 digits, and FormatNumber adds no terminator, so the length it
    // returns is what bounds the append.
    char sz[20];
    strText.append(sz, (size_t)CNelStateFile::FormatNumber(n, sz));
}

std::string FormatState(const std::vector<RateKey>& keys)
{
    std::string strText;
    for (const RateKey& key : keys) {
        strText += key.cKind;
        strText += ' ';
        AppendNumber(strText, key.nWindow);
        strText += ' ';
        AppendEscaped(strText, key.strForm);
        if (key.cKind == 'a') {
            strText += ' ';
            AppendEscaped(strText, key.strAddress);
        }
        for (long long nTime : key.times) {
            strText += ' ';
            AppendNumber(strText, nTime);
        }
        strText += '\n';
    }
    return strText;
}

// ---- the counts -----------------------------------------------------------------

// Keeps the times of the last nWindow seconds. A time ahead of the clock
// (the clock was set back) counts as now, so that it ages out within one
// window; true when there was one, and the state must be written to keep that.
bool Prune(RateKey& key, long long nNow)
{
    bool bAhead = false;
    size_t nKept = 0;
    // Compacts in place: nKept never passes the element being read, so no unread time is
    // overwritten.
    for (long long nTime : key.times) {
        bAhead = bAhead || nTime > nNow;
        nTime = std::min(nTime, nNow);
        // The window is half open. With nWindow 60 and nNow 1000, a time of 941 is kept (59 < 60)
        // and one of 940 is dropped.
        if (nNow - nTime < key.nWindow)
            key.times[nKept++] = nTime;
    }
    key.times.resize(nKept);
    if (bAhead)
        std::sort(key.times.begin(), key.times.end());
    return bAhead;
}

void DropEmpty(std::vector<RateKey>& keys)
{
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [](const RateKey& key) { return key.times.empty(); }),
               keys.end());
}

// Covers the keys of every form in the file, each by its own stored window, so forms that get no
// more sends are cleaned up by the traffic of others.
bool PruneAll(std::vector<RateKey>& keys, long long nNow)
{
    bool bAhead = false;
    // Prune stands first in the expression on purpose: with bAhead first, the short circuit would
    // skip pruning every key after the first one with a time ahead.
    for (RateKey& key : keys)
        bAhead = Prune(key, nNow) || bAhead;
    DropEmpty(keys);
    return bAhead;
}

bool IsKey(const RateKey& key, char cKind, const std::string& strForm,
           const std::string& strAddress)
{
    return key.cKind == cKind && key.strForm == strForm && key.strAddress == strAddress;
}

// The index of a key, created without times when it is not there yet.
size_t Find(std::vector<RateKey>& keys, char cKind, const std::string& strForm,
            const std::string& strAddress, int nWindow)
{
    // The result is an index rather than a reference, so that it stays valid when a later
    // push_back moves the vector's storage.
    for (size_t i = 0; i < keys.size(); i++)
        if (IsKey(keys[i], cKind, strForm, strAddress))
            return i;
    RateKey key;
    key.cKind = cKind;
    key.nWindow = nWindow;
    key.strForm = strForm;
    key.strAddress = strAddress;
    keys.push_back(key);
    return keys.size() - 1;
}

// A rule's current SECONDS replaces the window its key was written with.
void SetWindow(std::vector<RateKey>& keys, char cKind, const std::string& strForm,
               const std::string& strAddress, int nWindow)
{
    for (RateKey& key : keys)
        if (IsKey(key, cKind, strForm, strAddress))
            key.nWindow = nWindow;
}

// Drops the address keys least recently sent from until the caps hold,
// never the one at nKeep.
void Evict(std::vector<RateKey>& keys, size_t nKeep, int nMaxAddresses, int nMaxStamps)
{
    // The totals include the key at nKeep although it is no candidate for dropping. If that key
    // alone exceeds nMaxStamps, the loop below runs out of candidates and the cap stays exceeded.
    long long nAddresses = 0, nStamps = 0;
    std::vector<size_t> order;
    for (size_t i = 0; i < keys.size(); i++) {
        if (keys[i].cKind != 'a')
            continue;
        nAddresses++;
        nStamps += (long long)keys[i].times.size();
        if (i != nKeep)
            order.push_back(i);
    }
    if (nAddresses <= nMaxAddresses && nStamps <= nMaxStamps)
        return;
    // back() needs a time in each candidate. PruneAll has removed the empty keys by now, and the
    // one Find may have added is nKeep, which is not in order.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return keys[a].times.back() < keys[b].times.back();
    });
    // Keys are marked first and removed afterwards, because order holds indexes that an erase
    // would shift. With a cap of 3 and 4 address keys, one key is marked, unless the times cap
    // asks for more.
    std::vector<bool> drop(keys.size(), false);
    for (size_t i = 0; i < order.size() && (nAddresses > nMaxAddresses || nStamps > nMaxStamps); i++) {
        drop[order[i]] = true;
        nAddresses--;
        nStamps -= (long long)keys[order[i]].times.size();
    }
    std::vector<RateKey> kept;
    for (size_t i = 0; i < keys.size(); i++)
        if (!drop[i])
            kept.push_back(std::move(keys[i]));
    // The survivors keep their order but may change index, so indexes taken before the call, nKeep
    // included, are stale from here on.
    keys.swap(kept);
}

// The outcome for a send at nNow, recorded in keys when it is admitted.
int Decide(std::vector<RateKey>& keys, const std::string& strForm, const std::string& strAddress,
           const CNelRateRule& ruleAddress, const CNelRateRule& ruleForm, long long nNow,
           const CNelRateLimit& limit)
{
    // SIZE_MAX stands for a rule that is off and has no key to record under.
    size_t nAddressKey = SIZE_MAX, nFormKey = SIZE_MAX;
    if (ruleAddress.IsOn()) {
        nAddressKey = Find(keys, 'a', strForm, strAddress, ruleAddress.nSeconds);
        // The times are already pruned, so their number is the count within the window. With N =
        // 3, the sizes 0, 1 and 2 pass and a size of 3 is refused.
        if ((int)keys[nAddressKey].times.size() >= ruleAddress.nCount)
            return CNelRateLimit::OVER_ADDRESS;
    }
    if (ruleForm.IsOn()) {
        nFormKey = Find(keys, 'f', strForm, "", ruleForm.nSeconds);
        if ((int)keys[nFormKey].times.size() >= ruleForm.nCount)
            return CNelRateLimit::OVER_FORM;
    }
    // Nothing is recorded until both rules have passed, so a send that the form rule refuses does
    // not use up the address's count. Pruning left no time later than nNow, so appending keeps the
    // list sorted.
    if (nFormKey != SIZE_MAX)
        keys[nFormKey].times.push_back(nNow);
    if (nAddressKey != SIZE_MAX) {
        keys[nAddressKey].times.push_back(nNow);
        // Must stay the last use of keys here, as it can invalidate both indexes.
        Evict(keys, nAddressKey, limit.nMaxAddresses, limit.nMaxStamps);
    }
    return CNelRateLimit::ADMITTED;
}

}  // namespace

// ---- CNelRateRule ---------------------------------------------------------------

CNelRateRule::CNelRateRule() : nCount(0), nSeconds(0) {}

CNelRateRule::~CNelRateRule() {}

int CNelRateRule::Parse(const char* psz)
{
    nCount = 0;
    nSeconds = 0;
    if (psz == nullptr)
        return 0;
    // Looks at no more than 64 bytes. If no terminator is found by then, psz[n] below is not zero
    // and the text is refused.
    size_t n = strnlen(psz, 64);
    const char* pEnd = psz + n;
    const char* p = psz;
    while (p < pEnd && IsBlank(*p))
        p++;
    if (p == pEnd && psz[n] == '\0')
        return 0;
    // Splits at the first slash. "5 / 3600" gives 5 and 3600, while "5/60/2" fails because "60/2"
    // is not a number.
    const char* pSlash = static_cast<const char*>(std::memchr(psz, '/', n));
    // The numbers go into locals first, so a good count followed by bad seconds still leaves the
    // rule off.
    int nN = 0, nS = 0;
    if (psz[n] != '\0' || pSlash == nullptr || !ParseNumber(psz, pSlash, MAX_COUNT, nN) ||
        !ParseNumber(pSlash + 1, pEnd, MAX_SECONDS, nS))
        return -1;
    nCount = nN;
    nSeconds = nS;
    return 0;
}

// ---- CNelRateLimit --------------------------------------------------------------

CNelRateLimit::CNelRateLimit()
    : strPath(DEFAULT_PATH), nMaxAddresses(DEFAULT_MAX_ADDRESSES), nMaxStamps(DEFAULT_MAX_STAMPS)
{
}

CNelRateLimit::~CNelRateLimit() {}

CNelString CNelRateLimit::AddressKey(const char* pszRemoteAddr)
{
    // A null address becomes empty text and ends up under the key "x:", which all senders without
    // an address share.
    std::string strAddr = pszRemoteAddr ? std::string(pszRemoteAddr, strnlen(pszRemoteAddr, 256)) : "";
    size_t nZone = strAddr.find('%');
    std::string strHost = nZone == std::string::npos ? strAddr : strAddr.substr(0, nZone);
    unsigned char ab[16];
    char sz[INET6_ADDRSTRLEN + 8];
    // Parsing and printing again gives each address one spelling, so different notations cannot
    // get separate counts. IPv4 is tried on the whole text; the zone is cut only for the IPv6
    // attempt.
    if (inet_pton(AF_INET, strAddr.c_str(), ab) == 1) {
        inet_ntop(AF_INET, ab, sz, sizeof sz);
        return CNelString("4:") + sz;
    }
    if (inet_pton(AF_INET6, strHost.c_str(), ab) == 1) {
        // This test must come before the /64 cut: the mapped marker and the IPv4 address both lie
        // in bytes 8 to 15, so clearing those would put all mapped addresses under the single key
        // "6:::/64".
        static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (std::memcmp(ab, kMapped, sizeof kMapped) == 0) {
            inet_ntop(AF_INET, ab + 12, sz, sizeof sz);
            return CNelString("4:") + sz;
        }
        // Clears the host half, so 2001:db8:1:2::5 and 2001:db8:1:2::9 both count as
        // "6:2001:db8:1:2::/64".
        std::memset(ab + 8, 0, 8);
        inet_ntop(AF_INET6, ab, sz, sizeof sz);
        return CNelString("6:") + sz + "/64";
    }
    return CNelString("x:") + strAddr.substr(0, kMaxRawAddress).c_str();
}

int CNelRateLimit::Admit(const char* pszForm, const char* pszRemoteAddr,
                         const CNelRateRule& ruleAddress, const CNelRateRule& ruleForm,
                         long long nNow)
{
    if (!ruleAddress.IsOn() && !ruleForm.IsOn())
        return ADMITTED;
    std::string strForm = pszForm ? pszForm : "";
    std::string strAddress = AddressKey(pszRemoteAddr).pszText;
    if (strForm.empty())
        return -1;
    // Reading, deciding and replacing happen under this one lock. Otherwise two processes could
    // both read N - 1 times and both admit the last send.
    CNelStateFile state;
    CNelBuffer buf;
    // A missing or empty file gives 0 and no data, so counting starts from nothing and the first
    // admitted send creates the file.
    int nRead = state.LockAndRead(strLockFile.pszText, strPath.pszText, buf, kMaxFileBytes);
    if (nRead != 0)
        return nRead;
    std::vector<RateKey> keys;
    if (!ParseState(buf, keys))
        return -1;
    // Comes before PruneAll so that a changed rule applies at once: shortened from 3600 to 60
    // seconds, it drops the older times now. Lengthening it cannot bring back times already
    // dropped.
    if (ruleAddress.IsOn())
        SetWindow(keys, 'a', strForm, strAddress, ruleAddress.nSeconds);
    if (ruleForm.IsOn())
        SetWindow(keys, 'f', strForm, "", ruleForm.nSeconds);
    bool bAhead = PruneAll(keys, nNow);
    int nOutcome = Decide(keys, strForm, strAddress, ruleAddress, ruleForm, nNow, *this);
    // A refusal is still written when a time was ahead of the clock. Without that, the next call
    // would find the same future time, set it to its own later nNow, and the time would not start
    // to age.
    if (nOutcome != ADMITTED && !bAhead)
        return nOutcome;  // nothing to record
    DropEmpty(keys);      // a key Decide made for a send it refused
    std::string strText = FormatState(keys);
    // A send that cannot be recorded is reported as a failure, not as admitted, since it would be
    // missing from later counts.
    if (CNelStateFile::Replace(strPath.pszText, strText.data(), (int)strText.size()) != 0)
        return -1;
    return nOutcome;
}
