/*
 * Loads, creates and replaces the key that Mac uses, with abKey and bLoaded as the state shared by
 * all methods. Load and Renew both forget the old key first and set bLoaded only on full success,
 * so a failed call leaves no key loaded. LoadOrCreate and Rotate take the lock and then call
 * Renew, which relies on it.
 */
#include "nelsecret.h"

#include <cstring>
#include <string.h>

#include "nelbuffer.h"
#include "nelrandom.h"
#include "nelsha256.h"
#include "nelstatefile.h"

namespace {

const int kFileBytes = 2 * CNelSecret::SIZE + 1;  // hex digits and a line feed

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

CNelSecret::CNelSecret() : strPath(DEFAULT_PATH), bLoaded(false) { Forget(); }

CNelSecret::~CNelSecret() { Forget(); }

void CNelSecret::Forget()
{
    explicit_bzero(abKey, sizeof abKey);
    bLoaded = false;
}

int CNelSecret::Parse(const char* p, int n)
{
    if (n != kFileBytes || p[n - 1] != '\n')
        return -1;
    // Digits are decoded straight into abKey, so a bad one halfway must wipe the part already
    // stored.
    for (int i = 0; i < SIZE; i++) {
        int nHigh = HexValue(p[2 * i]), nLow = HexValue(p[2 * i + 1]);
        if (nHigh < 0 || nLow < 0) {
            Forget();
            return -1;
        }
        abKey[i] = (unsigned char)(nHigh << 4 | nLow);
    }
    bLoaded = true;
    return 0;
}

int CNelSecret::Load()
{
    Forget();
    CNelBuffer buf;
    // The size limit is the exact file length: a longer file fails in Read, a shorter one in
    // Parse.
    int nRead = CNelStateFile::Read(strPath.pszText, buf, kFileBytes);
    int nResult = nRead > 0 ? Parse(buf.pData, buf.nLength) : -1;
    // The buffer holds the key as hex digits and is wiped whether or not parsing worked.
    if (buf.pData != nullptr)
        explicit_bzero(buf.pData, (size_t)buf.nLength);
    return nResult;
}

int CNelSecret::Write(const unsigned char* pKey)
{
    CNelString strText = CNelSha256::Hex(pKey, SIZE) + "\n";
    int nResult = CNelStateFile::Replace(strPath.pszText, strText.pszText, kFileBytes);
    explicit_bzero(strText.pszText, (size_t)kFileBytes);
    return nResult;
}

int CNelSecret::LoadOrCreate()
{
    // The usual case needs no lock.
    if (Load() == 0)
        return 0;
    CNelStateFile state;
    int nLock = state.Lock(strLockFile.pszText);
    if (nLock != 0)
        return nLock;
    if (Load() == 0)
        return 0;  // created by another process while this one waited
    CNelBuffer buf;
    // Load gives -1 for a missing and a damaged file alike. Read tells them apart: 0 means missing
    // or empty, the only case that goes on to create.
    if (CNelStateFile::Read(strPath.pszText, buf, kFileBytes) != 0)
        return -1;  // there, but damaged or unreadable: not ours to overwrite
    return Renew();
}

int CNelSecret::Rotate()
{
    CNelStateFile state;
    int nLock = state.Lock(strLockFile.pszText);
    return nLock != 0 ? nLock : Renew();
}

// Under the lock.
int CNelSecret::Renew()
{
    Forget();
    unsigned char abNew[SIZE];
    int nResult = CNelRandom::Fill(abNew, SIZE) == 0 ? Write(abNew) : -1;
    if (nResult == 0) {
        // The new key is adopted only after the file was replaced, so the loaded key is the one
        // that was written.
        std::memcpy(abKey, abNew, SIZE);
        bLoaded = true;
    }
    explicit_bzero(abNew, sizeof abNew);
    return nResult;
}

void CNelSecret::Mac(const void* p, size_t n, unsigned char* pMac) const
{
    CNelSha256::Hmac(abKey, SIZE, p, n, pMac);
}
