// CNelSha256: SHA-256 (FIPS 180-4) and HMAC-SHA256 (RFC 2104), with the two
// helpers every user of a MAC needs: lowercase hex and a comparison whose
// time does not depend on where two byte strings differ.
//
// Incremental use:
//     CNelSha256 sha;
//     sha.Update(p1, n1);
//     sha.Update(p2, n2);
//     unsigned char digest[CNelSha256::SIZE];
//     sha.Final(digest);          // the object starts over afterwards
// One-shot: CNelSha256::Digest(p, n, digest), CNelSha256::Hmac(key, nKey,
// p, n, mac). Any key length works (a key longer than the block is hashed
// first, as RFC 2104 says). Lengths are size_t; nothing here allocates.
#ifndef NELSHA256_H
#define NELSHA256_H

#include <cstddef>
#include <cstdint>

#include "nelstring.h"

class CNelSha256 {
public:
    static constexpr int SIZE = 32;   // bytes of a digest
    static constexpr int BLOCK = 64;  // bytes of a compression block

    uint32_t anState[8];
    uint64_t nBytes;                  // message bytes taken so far
    unsigned char abBlock[BLOCK];     // the part of a block not compressed yet
    int nBlock;                       // bytes in abBlock

    CNelSha256();
    virtual ~CNelSha256();

    void Reset();
    void Update(const void* p, size_t n);
    // Writes the digest of everything given since the last Reset, then resets.
    void Final(unsigned char* pDigest);

    static void Digest(const void* p, size_t n, unsigned char* pDigest);
    static void Hmac(const void* pKey, size_t nKey, const void* p, size_t n,
                     unsigned char* pMac);

    // n bytes as 2n lowercase hex digits.
    static CNelString Hex(const unsigned char* p, size_t n);
    // True when the n bytes at a and b are equal; reads all n bytes whatever
    // they hold, so the time taken tells nothing about a secret compared.
    static bool Equal(const void* a, const void* b, size_t n);

private:
    void Compress(const unsigned char* p);
};

#endif
