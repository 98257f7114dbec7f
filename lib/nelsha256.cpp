/*
 * Hashes a message given in pieces: Update compresses whole blocks and keeps the rest in abBlock,
 * and Final pads, writes the digest and resets. Between calls nBlock stays in 0..63 and nBytes
 * counts the whole message, which the padding needs. Digest and Hmac are built on these calls, and
 * Hmac relies on the reset to use one object for both of its passes.
 */
#include "nelsha256.h"

#include <cstring>
#include <string.h>

namespace {

const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

const uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must be 1 to 31, as here: 0 would shift by 32, which is undefined for a 32-bit value.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t LoadBigEndian(const unsigned char* p)
{
    // The casts matter: a byte of 0x80 or more would be promoted to int, and shifting it by 24
    // would reach the sign bit.
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

inline void StoreBigEndian(uint32_t n, unsigned char* p)
{
    p[0] = (unsigned char)(n >> 24);
    p[1] = (unsigned char)(n >> 16);
    p[2] = (unsigned char)(n >> 8);
    p[3] = (unsigned char)n;
}

}  // namespace

CNelSha256::CNelSha256() { Reset(); }

// A hash state of keyed data (the HMAC pads) must not stay in memory.
CNelSha256::~CNelSha256()
{
    explicit_bzero(anState, sizeof anState);
    explicit_bzero(abBlock, sizeof abBlock);
}

void CNelSha256::Reset()
{
    std::memcpy(anState, kInitial, sizeof anState);
    nBytes = 0;
    nBlock = 0;
}

void CNelSha256::Compress(const unsigned char* p)
{
    uint32_t w[64];
    for (int i = 0; i < 16; i++)
        w[i] = LoadBigEndian(p + 4 * i);
    // Stretches the 16 message words to 64, each from four earlier ones. Sums wrap modulo 2^32, as
    // the algorithm requires, which is why everything is unsigned.
    for (int i = 16; i < 64; i++) {
        uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = anState[0], b = anState[1], c = anState[2], d = anState[3];
    uint32_t e = anState[4], f = anState[5], g = anState[6], h = anState[7];
    for (int i = 0; i < 64; i++) {
        uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                      kRound[i] + w[i];
        uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The variables move down one place, so the order counts: each is copied before it is
        // overwritten, and e takes d + t1 while d still has its old value.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the previous state, rather than replacing it, chains this block to all those
    // before it.
    anState[0] += a;
    anState[1] += b;
    anState[2] += c;
    anState[3] += d;
    anState[4] += e;
    anState[5] += f;
    anState[6] += g;
    anState[7] += h;
    // The words are a copy of the message block, which for Hmac includes the padded key.
    explicit_bzero(w, sizeof w);
}

void CNelSha256::Update(const void* pData, size_t n)
{
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    nBytes += n;
    // A started block is filled up first. With 60 bytes waiting and 10 new ones, 4 complete the
    // block and 6 are left for the end of the method.
    if (nBlock > 0) {
        size_t nTake = (size_t)(BLOCK - nBlock) < n ? (size_t)(BLOCK - nBlock) : n;
        std::memcpy(abBlock + nBlock, p, nTake);
        nBlock += (int)nTake;
        p += nTake;
        n -= nTake;
        // Still short of a block: the bytes wait in abBlock for the next call.
        if (nBlock < BLOCK)
            return;
        Compress(abBlock);
        nBlock = 0;
    }
    // Whole blocks are compressed straight from the caller's memory, without a copy.
    for (; n >= (size_t)BLOCK; p += BLOCK, n -= BLOCK)
        Compress(p);
    if (n > 0) {
        std::memcpy(abBlock, p, n);
        nBlock = (int)n;
    }
}

void CNelSha256::Final(unsigned char* pDigest)
{
    // Must be taken before the padding goes through Update, which adds to nBytes.
    uint64_t nBits = nBytes * 8;
    // The largest pad is 64 bytes, when nBlock is 56, so with the length 72 bytes are enough. With
    // nBlock 3 the pad is 53 and 3 + 53 + 8 = 64; with 60 it is 60 and the sum is 128, two blocks.
    unsigned char abTail[BLOCK + 8] = {0x80};
    // The pad runs to 56 bytes past a block boundary, then the bit length.
    size_t nPad = (size_t)((nBlock < 56 ? 56 : 120) - nBlock);
    for (int i = 0; i < 8; i++)
        abTail[nPad + i] = (unsigned char)(nBits >> (56 - 8 * i));
    Update(abTail, nPad + 8);
    for (int i = 0; i < 8; i++)
        StoreBigEndian(anState[i], pDigest + 4 * i);
    Reset();
}

void CNelSha256::Digest(const void* p, size_t n, unsigned char* pDigest)
{
    CNelSha256 sha;
    sha.Update(p, n);
    sha.Final(pDigest);
}

void CNelSha256::Hmac(const void* pKey, size_t nKey, const void* p, size_t n,
                      unsigned char* pMac)
{
    unsigned char abKey[BLOCK] = {0};
    // A key of up to 64 bytes is used as it is, and the zeros already in abKey fill the rest. A
    // hashed key fills only the first 32 bytes.
    if (nKey > (size_t)BLOCK)
        Digest(pKey, nKey, abKey);
    else if (nKey > 0)
        std::memcpy(abKey, pKey, nKey);
    unsigned char abPad[BLOCK];
    for (int i = 0; i < BLOCK; i++)
        abPad[i] = abKey[i] ^ 0x36;
    CNelSha256 sha;
    sha.Update(abPad, BLOCK);
    sha.Update(p, n);
    unsigned char abInner[SIZE];
    // Ends the inner hash and resets sha, so the outer hash below starts from the initial state.
    sha.Final(abInner);
    for (int i = 0; i < BLOCK; i++)
        abPad[i] = abKey[i] ^ 0x5c;
    sha.Update(abPad, BLOCK);
    sha.Update(abInner, SIZE);
    sha.Final(pMac);
    explicit_bzero(abKey, sizeof abKey);
    explicit_bzero(abPad, sizeof abPad);
    explicit_bzero(abInner, sizeof abInner);
}

CNelString CNelSha256::Hex(const unsigned char* p, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    CNelString str;
    char* psz = str.Alloc((unsigned int)(2 * n));
    for (size_t i = 0; i < n; i++) {
        psz[2 * i] = kDigits[p[i] >> 4];
        psz[2 * i + 1] = kDigits[p[i] & 15];
    }
    return str;
}

bool CNelSha256::Equal(const void* a, const void* b, size_t n)
{
    const volatile unsigned char* pa = static_cast<const volatile unsigned char*>(a);
    const volatile unsigned char* pb = static_cast<const volatile unsigned char*>(b);
    // Differences are collected with OR and looked at only after the loop. The volatile reads keep
    // the compiler from ending the loop early. With n = 0 the result is true.
    unsigned char nDiff = 0;
    for (size_t i = 0; i < n; i++)
        nDiff |= pa[i] ^ pb[i];
    return nDiff == 0;
}
