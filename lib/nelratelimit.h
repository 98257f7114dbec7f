// Rate limits on accepted sends: per client address and form, and per form.
//
// A rule is "N/SECONDS": at most N accepted sends in any SECONDS-long
// window (a sliding window: the times of the accepted sends are kept, not a
// count per fixed period, so no burst of 2N fits across a period's edge).
// Only accepted sends count; a refused one leaves no trace.
//
// Addresses (AddressKey): IPv4 as itself; IPv6 by its /64 (one subscriber's
// network, where one host can have any number of addresses); an IPv4-mapped
// IPv6 address (::ffff:a.b.c.d) as the IPv4 address; an address neither
// reads as (a zone suffix "%eth0" is ignored) as its text, cut to 64 bytes.
// Many people behind one NAT share one address and one count: the per-
// address N must allow for that.
//
// File: data/ratelimit.dat (strPath), mode 0600, replaced whole under the
// exclusive lock (CNelStateFile), one line per key:
//     a WINDOW FORM ADDRESS TIME...   sends of one address to one form
//     f WINDOW FORM TIME...           sends to one form
// WINDOW the rule's SECONDS when last written, TIME the accepted sends
// (decimal seconds, oldest first), FORM and ADDRESS with every byte but
// letters, digits and ". _ - / :" written as %XX. A line not of this form
// makes the file damaged: Admit then fails (-1) rather than forget the
// counts; removing the file resets them.
//
// Bound: at every Admit that records, each key's times older than its
// window are dropped, and keys left without times go. The address keys
// together hold at most nMaxAddresses keys and nMaxStamps times; past that,
// the address keys least recently sent from are dropped first (never the
// one being recorded). Nobody is refused because the table is full, so a
// person behind a busy NAT is never turned away for others' traffic; what
// the cap gives up is only the count of an address that has been quiet the
// longest, and reaching it takes sends from more distinct addresses than
// the cap, each of which has its own N anyway. The per-form rule is the
// limit on many addresses together, and form keys are never dropped for
// room (there is one per form and rule).
#ifndef NELRATELIMIT_H
#define NELRATELIMIT_H

#include "nelstring.h"

class CNelRateRule {
public:
    static constexpr int MAX_COUNT = 10000;
    static constexpr int MAX_SECONDS = 31 * 86400;

    int nCount;    // N; 0 when the rule is off
    int nSeconds;  // SECONDS

    CNelRateRule();
    virtual ~CNelRateRule();

    // "N/SECONDS", digits only, blanks allowed around each number, N in
    // 1..MAX_COUNT, SECONDS in 1..MAX_SECONDS: 0 and the rule set. Null or
    // blank text: 0 and the rule off. Anything else: -1 and the rule off.
    int Parse(const char* psz);
    bool IsOn() const { return nCount > 0; }
};

class CNelRateLimit {
public:
    // Admit's outcomes.
    enum { ADMITTED = 0, OVER_ADDRESS = 1, OVER_FORM = 2 };
    static constexpr const char* DEFAULT_PATH = "data/ratelimit.dat";
    static constexpr int DEFAULT_MAX_ADDRESSES = 10000;
    static constexpr int DEFAULT_MAX_STAMPS = 100000;

    CNelString strPath;      // the state file
    CNelString strLockFile;  // empty: lockfile.lock in the working directory
    int nMaxAddresses;
    int nMaxStamps;

    CNelRateLimit();
    virtual ~CNelRateLimit();

    // May a send to pszForm (e.g. "user/form") from pszRemoteAddr go out at
    // nNow? Checks the rules that are on (the address rule first) and, when
    // both allow it, records the send for both, under one lock: ADMITTED;
    // OVER_ADDRESS or OVER_FORM (nothing recorded); -1 the file cannot be
    // read or written or is damaged; -2 the lock is held elsewhere; -3 the
    // lock file cannot be used. With both rules off: ADMITTED, file untouched.
    int Admit(const char* pszForm, const char* pszRemoteAddr, const CNelRateRule& ruleAddress,
              const CNelRateRule& ruleForm, long long nNow);

    // The key an address counts under: "4:192.0.2.1", "6:2001:db8:1:2::/64",
    // or "x:" and the text.
    static CNelString AddressKey(const char* pszRemoteAddr);
};

#endif
