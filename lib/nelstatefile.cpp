/*
 * Gives processes that share a small file a lock, a read with a size limit, and a replacement that
 * readers see either whole or not at all. Replace writes a temporary file, syncs it, and renames
 * it over the old one. Read and Replace do not lock, so a caller that changes what it has read
 * must hold the lock across both.
 */
#include "nelstatefile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nelglobal.h"
#include "nelstring.h"

namespace {

bool WriteAll(int fd, const char* p, int n)
{
    while (n > 0) {
        ssize_t nDone = write(fd, p, (size_t)n);
        if (nDone < 0 && errno == EINTR)
            continue;
        // write may take only part of the data, hence the loop. A result of 0 counts as failure,
        // as retrying it could loop forever.
        if (nDone <= 0)
            return false;
        p += nDone;
        n -= (int)nDone;
    }
    return true;
}

// The directory that holds pszPath, so that the rename itself is made durable.
void SyncDirectoryOf(const char* pszPath)
{
    const char* pszSlash = std::strrchr(pszPath, '/');
    CNelString strDir = pszSlash == nullptr ? CNelString(".") : CNelString(pszPath).Left((int)(pszSlash - pszPath));
    // For a path such as "/x" nothing is left before the slash, and the directory is the root.
    if (strDir.pszText[0] == '\0')
        strDir = "/";
    int fd = open(strDir.pszText, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

}  // namespace

int CNelStateFile::Lock(const char* pszLockFile)
{
    if (pszLockFile != nullptr && pszLockFile[0] == '\0')
        pszLockFile = nullptr;
    int nResult = lock.Lock(pszLockFile, false, go.nLockWait);
    if (nResult == 0)
        return 0;
    lock.Unlock();
    // Only "held elsewhere" keeps its own code; every other failure becomes -3.
    return nResult == -2 ? -2 : -3;
}

void CNelStateFile::Unlock() { lock.Unlock(); }

int CNelStateFile::LockAndRead(const char* pszLockFile, const char* pszPath, CNelBuffer& buf,
                               int nMaxBytes)
{
    int nLock = Lock(pszLockFile);
    if (nLock != 0)
        return nLock;
    // Read's byte count is folded into 0, so callers see only success or failure. The lock is not
    // released here when the read fails.
    return Read(pszPath, buf, nMaxBytes) < 0 ? -1 : 0;
}

int CNelStateFile::Read(const char* pszPath, CNelBuffer& buf, int nMaxBytes)
{
    buf.Free();
    int fd = open(pszPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    struct stat st;
    // The size is checked before it is narrowed to int below.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > nMaxBytes) {
        close(fd);
        return -1;
    }
    // One byte of room past the size tells a file that grows while it is read.
    int nSize = (int)st.st_size;
    buf.Alloc((unsigned int)nSize + 1);
    int nHave = 0;
    while (nHave < buf.nLength) {
        ssize_t nGot = read(fd, buf.pData + nHave, (size_t)(buf.nLength - nHave));
        if (nGot < 0 && errno == EINTR)
            continue;
        if (nGot <= 0)
            break;
        nHave += (int)nGot;
    }
    // Also catches a file that shrank during the read. For a file of 65 bytes, 66 are asked for
    // and exactly 65 must arrive.
    bool bOk = nHave == nSize;
    close(fd);
    if (!bOk || nSize == 0) {
        buf.Free();
        return bOk ? 0 : -1;
    }
    buf.ReAlloc((unsigned int)nSize);
    return nSize;
}

int CNelStateFile::Replace(const char* pszPath, const char* p, int n)
{
    // The temporary file is in the same directory because a rename is atomic only within one file
    // system. Its name is fixed, so two writers must not run at once.
    CNelString strTemp = CNelString(pszPath) + ".tmp";
    unlink(strTemp.pszText);  // left by a process that died before its rename
    int fd = open(strTemp.pszText, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, MODE);
    if (fd < 0)
        return -1;
    // fchmod sets the exact mode whatever the umask took away at creation. The fsync precedes the
    // rename so that a crash cannot leave the final name on incomplete data.
    bool bOk = fchmod(fd, MODE) == 0 && WriteAll(fd, p, n) && fsync(fd) == 0;
    if (close(fd) != 0)
        bOk = false;
    if (bOk && rename(strTemp.pszText, pszPath) == 0) {
        SyncDirectoryOf(pszPath);
        return 0;
    }
    unlink(strTemp.pszText);
    return -1;
}

bool CNelStateFile::ParseNumber(const char* p, size_t n, long long& nValue)
{
    // 18 digits stay below 10^18, which fits a long long, so the loop needs no overflow check.
    if (n < 1 || n > 18)
        return false;
    long long nRead = 0;
    for (size_t i = 0; i < n; i++) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        nRead = nRead * 10 + (p[i] - '0');
    }
    nValue = nRead;
    return true;
}

int CNelStateFile::FormatNumber(long long n, char* p)
{
    char sz[20];
    int nDigits = 0;
    // Negative numbers are written as "0", since ParseNumber reads no sign.
    unsigned long long u = n > 0 ? (unsigned long long)n : 0;
    // Digits come out last first, 305 as 5, 0, 3, and are reversed below. The do loop gives zero
    // its one digit.
    do {
        sz[nDigits++] = (char)('0' + u % 10);
        u /= 10;
    } while (u > 0);
    for (int i = 0; i < nDigits; i++)
        p[i] = sz[nDigits - 1 - i];
    return nDigits;
}
