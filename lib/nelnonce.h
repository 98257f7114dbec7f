// CNelNonceStore: the nonces of send tokens already used, so that each
// token sends once.
//
// File: data/nonces.dat (strPath), one line per used nonce,
//     EXPIRES NONCE
// EXPIRES the second (decimal) after which the token is expired anyway,
// NONCE 32 lowercase hex digits. Replaced whole under the exclusive lock
// (CNelStateFile), mode 0600. A line that is not of this form makes the
// file damaged: Use then fails (-1) rather than forget what it held; removing
// the file clears it (and lets the tokens of the last tokenlife seconds be
// sent once more).
//
// Bound: entries whose EXPIRES has passed are dropped at every Use; they
// need no keeping, since their tokens fail as expired before the store is
// asked. At most nMaxEntries unexpired entries are kept. When that many are
// live, a new nonce is refused (-4) rather than an unexpired one dropped:
// dropping one would let its token be sent again. The cap is far above what
// the rate limits let through in a token's life, so only a flood that gets
// past them can reach it, and sends resume as its entries expire.
#ifndef NELNONCE_H
#define NELNONCE_H

#include "nelstring.h"

class CNelNonceStore {
public:
    static constexpr const char* DEFAULT_PATH = "data/nonces.dat";
    static constexpr int DEFAULT_MAX_ENTRIES = 20000;

    CNelString strPath;      // the store's file
    CNelString strLockFile;  // empty: lockfile.lock in the working directory
    int nMaxEntries;

    CNelNonceStore();
    virtual ~CNelNonceStore();

    // Checks and records, under one lock, the use of pszNonce (32 lowercase
    // hex digits), kept until nExpires: 0 its first use, now recorded; 1 used
    // before (nothing changes); -1 the file cannot be read or written, is
    // damaged, or the nonce is not 32 hex digits; -2 the lock is held
    // elsewhere; -3 the lock file cannot be used; -4 the store is full.
    int Use(const char* pszNonce, long long nExpires, long long nNow);
};

#endif
