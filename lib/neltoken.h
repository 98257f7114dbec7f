// The send token: proof that a submit_send comes from a confirmation page
// this site showed, for exactly the entries it showed, some seconds ago,
// and for the first time.
//
// Format (printable ASCII, safe in a hidden field and in a URL-encoded
// body as it stands): TIME.NONCE.MAC
//   TIME   issue time, decimal seconds since the epoch, 1..10 digits, no
//          leading zero
//   NONCE  16 random bytes as 32 lowercase hex digits
//   MAC    HMAC-SHA256 under the site secret (CNelSecret), 64 lowercase hex
//          digits, over the user id, the form id, TIME, NONCE and the
//          entries' digest (CNelEntryDigest), each length-prefixed
// Anything else (upper case, signs, blanks, more than MAX_LENGTH bytes) is
// malformed; the parser reads at most MAX_LENGTH + 1 bytes of its input.
//
// Use, on the confirmation page, with the entries exactly as the page shows
// them, after every change made to them (trimming included):
//     unsigned char digest[CNelSha256::SIZE];
//     CNelEntryDigest::Of(data, digest);
//     CNelString strToken;
//     if (CNelToken::Issue(secret, user, form, digest, time(nullptr), strToken) != 0) ...
// and on submit_send, with the entries as they came back:
//     CNelToken token;
//     int n = token.Verify(secret, pszToken, user, form, digest, time(nullptr),
//                          nMinTime, nTokenLife, nonces);
// Verify checks, in this order: present, well formed, MAC (compared in
// constant time), age >= nMinTime, age <= nLife, then the nonce's first use
// (CNelNonceStore, recorded in the same step so that two concurrent sends of
// one token cannot both pass). A token from the future counts as too early.
#ifndef NELTOKEN_H
#define NELTOKEN_H

#include <cstddef>

#include "nelsecret.h"
#include "nelsha256.h"
#include "nelstrmap.h"
#include "nelstring.h"

class CNelNonceStore;

// SHA-256 over an ordered list of name/value pairs: each text is written
// with its length before it, so no two different lists give the same
// input. Line ends are read as LF (CR LF and a lone CR alike), because a
// browser sends a hidden field's line breaks back as CR LF whatever they
// were; nothing else is changed.
class CNelEntryDigest {
public:
    CNelSha256 sha;

    CNelEntryDigest();
    virtual ~CNelEntryDigest();

    void Add(const char* pName, size_t nName, const char* pValue, size_t nValue);
    void Add(const char* pszName, const char* pszValue);
    // Writes the digest (CNelSha256::SIZE bytes) and starts over.
    void Final(unsigned char* pDigest);

    // The digest of every entry of data in its order.
    static void Of(CNelStrMap& data, unsigned char* pDigest);

private:
    void AddText(const char* p, size_t n);
};

class CNelToken {
public:
    // Verify's outcomes.
    enum {
        OK = 0,      // valid, and its nonce is now used
        MISSING,     // no token, or an empty one
        MALFORMED,   // not TIME.NONCE.MAC
        FORGED,      // MAC wrong: made up, another secret, form or user, or entries changed
        EARLY,       // younger than nMinTime (or issued in the future)
        EXPIRED,     // older than nLife
        REPLAYED,    // its nonce was used before
        BUSY,        // the nonce store's lock is held elsewhere
        FAULT        // the nonce store cannot be used (nStoreResult tells why)
    };
    static constexpr int MAX_LENGTH = 10 + 1 + 32 + 1 + 64;
    static constexpr int NONCE_BYTES = 16;
    static constexpr int DEFAULT_MINTIME = 3;
    static constexpr int DEFAULT_LIFE = 3600;

    long long nTime;    // the parts of the last token parsed
    char szNonce[2 * NONCE_BYTES + 1];
    char szMac[2 * CNelSha256::SIZE + 1];
    int nStoreResult;   // CNelNonceStore::Use's result in the last Verify; 0 when not reached

    CNelToken();
    virtual ~CNelToken();

    // 0 and the parts set, or -1 (the parts cleared). Null counts as malformed.
    int Parse(const char* psz);

    // A new token for these entries, issued at nNow: 0, or -1 when the
    // secret is not loaded or no random bytes could be had.
    static int Issue(const CNelSecret& secret, const char* pszUser, const char* pszForm,
                     const unsigned char* pDigest, long long nNow, CNelString& strToken);

    // Verify without the nonce store: OK .. EXPIRED (FORGED, too, when the
    // secret is not loaded). Leaves the parts set when the token parsed.
    int Check(const CNelSecret& secret, const char* pszToken, const char* pszUser,
              const char* pszForm, const unsigned char* pDigest, long long nNow,
              int nMinTime, int nLife);
    // Check, then the nonce's first use, recorded until the token expires.
    int Verify(const CNelSecret& secret, const char* pszToken, const char* pszUser,
               const char* pszForm, const unsigned char* pDigest, long long nNow, int nMinTime,
               int nLife, CNelNonceStore& store);

    // "ok", "missing", "malformed", "forged", "early", "expired", "replayed",
    // "busy", "fault" ("unknown" for anything else): for trace lines.
    static const char* OutcomeName(int nOutcome);

private:
    void Clear();
    static void ComputeMac(const CNelSecret& secret, const char* pszUser, const char* pszForm,
                           long long nTime, const char* pszNonce, const unsigned char* pDigest,
                           char* pszMac);
};

#endif
