// CNelRandom: bytes from the kernel's random generator, for secrets and
// nonces. getrandom(2) first (it waits, once after boot, until the pool is
// seeded); where the kernel lacks it, /dev/urandom. Never a weaker source:
// a failure is reported, and the caller must not use the bytes.
#ifndef NELRANDOM_H
#define NELRANDOM_H

#include <cstddef>

class CNelRandom {
public:
    // Fills n bytes at p: 0, or -1 when no source gave them all.
    static int Fill(void* p, size_t n);
    // Fills from a character device (the fallback; a parameter for tests):
    // 0, or -1 when it cannot be opened, is not a character device, or ends
    // early.
    static int FillFromDevice(void* p, size_t n, const char* pszDevice);
};

#endif
