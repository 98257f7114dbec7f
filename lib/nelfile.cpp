#include "nelfile.h"

#include <climits>
#include <cstdarg>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

#include "nelglobal.h"

namespace {

constexpr const char* kDefaultLockFile = "lockfile.lock";

// Chunk size for line reads: at most 2,047 bytes per fgets.
constexpr int kLineChunk = 2048;

// A mode that only reads: begins with "r" and has no "+".
bool IsReadOnlyMode(const char* pszMode)
{
    return pszMode[0] == 'r' && std::strchr(pszMode, '+') == nullptr;
}

bool EndsWithLineFeed(const char* psz)
{
    size_t n = std::strlen(psz);
    return n > 0 && psz[n - 1] == '\n';
}

long long MonotonicMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Polls for the lock until it is taken or nWaitMs have passed; the pauses
// grow from 5 to 50 ms, so a lock held for a moment costs little.
bool TakeLock(int nFd, int nOperation, int nWaitMs)
{
    long long nEnd = MonotonicMs() + (nWaitMs > 0 ? nWaitMs : 0);
    long long nPause = 5;
    while (flock(nFd, nOperation | LOCK_NB) != 0) {
        long long nLeft = nEnd - MonotonicMs();
        if (nLeft <= 0)
            return false;
        usleep(static_cast<useconds_t>((nPause < nLeft ? nPause : nLeft) * 1000));
        nPause = nPause * 2 < 50 ? nPause * 2 : 50;
    }
    return true;
}

}  // namespace

// ---- CNelFlock ------------------------------------------------------------

CNelFlock::CNelFlock() : nFd(-1) {}

CNelFlock::~CNelFlock() { Unlock(); }

int CNelFlock::Lock(const char* pszLockFile, bool bShared, int nWaitMs)
{
    Unlock();  // a descriptor left behind would keep its lock until exit
    const char* pszPath = pszLockFile ? pszLockFile : kDefaultLockFile;
    struct stat st;
    if (stat(pszPath, &st) != 0) {
        int fd = open(pszPath, O_WRONLY | O_CREAT | O_CLOEXEC, go.nFileMode);
        if (fd >= 0)
            close(fd);
        // The umask must not narrow the mode every process relies on.
        chmod(pszPath, go.nFileMode);
    }
    // Not inherited: a command started later must not keep the lock alive.
    int fd = open(pszPath, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    nFd = fd;
    if (!TakeLock(nFd, bShared ? LOCK_SH : LOCK_EX, nWaitMs))
        return -2;
    return 0;
}

int CNelFlock::Unlock()
{
    if (nFd == -1)
        return -1;
    int nResult = flock(nFd, LOCK_UN);
    close(nFd);
    nFd = -1;
    return nResult == 0 ? 0 : -1;
}

// ---- CNelFile: open, close, lock -------------------------------------------

CNelFile::CNelFile() : pFile(stdout) {}

CNelFile::~CNelFile()
{
    Close();
    Unlock();
}

bool CNelFile::IsOwned() const
{
    return pFile != nullptr && pFile != stdin && pFile != stdout && pFile != stderr;
}

int CNelFile::Open(const char* pszPath, const char* pszMode, bool bLock,
                   const char* pszLockFile)
{
    Close();
    if (pszPath == nullptr || pszMode == nullptr)
        return -1;
    if (bLock) {
        int nLock = lock.Lock(pszLockFile, IsReadOnlyMode(pszMode), go.nLockWait);
        if (nLock != 0)
            return nLock == -1 ? -3 : -2;
    }
    FILE* fp = std::fopen(pszPath, pszMode);
    if (fp == nullptr) {
        Unlock();
        return -1;
    }
    pFile = fp;
    strPath = pszPath;
    return 0;
}

void CNelFile::Close()
{
    if (!IsOwned())
        return;
    std::fclose(pFile);
    pFile = stdout;
    strPath = "";
    Unlock();
}

// CNelFlock::Lock releases what it held before taking the new lock.
int CNelFile::Lock(const char* pszLockFile, bool bShared)
{
    return lock.Lock(pszLockFile, bShared);
}

int CNelFile::Unlock() { return lock.Unlock(); }

int CNelFile::Flush()
{
    if (pFile == nullptr)
        return -1;
    return std::fflush(pFile) == 0 ? 0 : -1;
}

// ---- reading -----------------------------------------------------------------

int CNelFile::ReadString(char* pszBuf, int nSize)
{
    if (pFile == nullptr || pszBuf == nullptr || nSize <= 0)
        return -1;
    if (std::fgets(pszBuf, nSize, pFile) != nullptr)
        return 1;
    return std::ferror(pFile) ? -1 : 0;
}

CNelString CNelFile::ReadString(int nSize)
{
    CNelString str;
    if (nSize > 0) {
        str.Alloc(nSize + 1);
        if (ReadString(str.pszText, nSize) != 1)
            str = "";  // what fgets leaves after an error is undefined
    }
    return str;
}

int CNelFile::ReadString(CNelString& strLine)
{
    strLine.Alloc(kLineChunk + 1);
    int nResult = ReadString(strLine.pszText, kLineChunk);
    if (nResult != 1)
        return nResult;
    if (strLine.pszText[0] == '\0' || EndsWithLineFeed(strLine.pszText))
        return 1;
    // A long line comes in chunks; each chunk's text (up to a NUL in it) is
    // appended until the line ends in a line feed.
    std::string sLine(strLine.pszText);
    char szChunk[kLineChunk + 1];
    do {
        nResult = ReadString(szChunk, kLineChunk);
        if (nResult == 1)
            sLine.append(szChunk, std::strlen(szChunk));
    } while (nResult == 1 && sLine.back() != '\n');
    strLine = CNelString(sLine.data(), static_cast<unsigned int>(sLine.size()));
    return nResult;
}

int CNelFile::ReadBuffer(char* pBuf, int nLength)
{
    if (pFile == nullptr || pBuf == nullptr || nLength <= 0)
        return 0;
    size_t n = std::fread(pBuf, 1, static_cast<size_t>(nLength), pFile);
    if (n > 0)
        return static_cast<int>(n);
    return std::ferror(pFile) ? -1 : 0;
}

CNelBuffer CNelFile::ReadBuffer(int nLength)
{
    CNelBuffer buf;
    if (nLength <= 0)
        return buf;
    buf.Alloc(nLength);
    int n = ReadBuffer(buf.pData, nLength);
    if (n <= 0)
        buf.Free();
    else if (n < nLength)
        buf.ReAlloc(n);  // no zeros in place of bytes that never came
    return buf;
}

// ---- writing -----------------------------------------------------------------

int CNelFile::WriteFormat(const char* pszFormat, ...)
{
    if (pFile == nullptr || pszFormat == nullptr)
        return -1;
    va_list args;
    va_start(args, pszFormat);
    int nResult = std::vfprintf(pFile, pszFormat, args);
    va_end(args);
    return nResult < 0 ? -1 : nResult;
}

int CNelFile::WriteString(const char* pszText)
{
    if (pszText == nullptr)
        return 0;
    size_t n = std::strlen(pszText);
    if (n > INT_MAX)
        return -1;  // cannot be reported as a count
    return WriteBuffer(pszText, static_cast<int>(n));
}

int CNelFile::WriteBuffer(const char* pData, int nLength)
{
    if (pData == nullptr || nLength <= 0)
        return 0;
    if (pFile == nullptr)
        return -1;
    size_t n = std::fwrite(pData, 1, static_cast<size_t>(nLength), pFile);
    return n == static_cast<size_t>(nLength) ? nLength : -1;
}

int CNelFile::Seek(long nOffset, int nOrigin)
{
    if (!IsOwned())
        return -1;
    return std::fseek(pFile, nOffset, nOrigin);
}

// ---- whole files and attributes ----------------------------------------------

int CNelFile::GetFileAttr(const char* pszPath)
{
    struct stat st;
    if (pszPath == nullptr || stat(pszPath, &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode);
}

long CNelFile::GetFileSize(const char* pszPath)
{
    struct stat st;
    if (pszPath == nullptr || stat(pszPath, &st) != 0)
        return -1;
    return static_cast<long>(st.st_size);
}

int CNelFile::ReadFile(const char* pszPath, CNelBuffer& buf, bool bLock,
                       const char* pszLockFile)
{
    buf.Free();
    int nResult = Open(pszPath, "rb", bLock, pszLockFile);
    if (nResult != 0)
        return nResult;
    long nSize = GetFileSize(pszPath);
    if (nSize > INT_MAX) {
        nResult = -1;  // cannot be reported as a byte count
    } else if (nSize > 0) {
        buf.Alloc(static_cast<unsigned int>(nSize));
        nResult = ReadBuffer(buf.pData, buf.nLength) == buf.nLength ? buf.nLength : -1;
    }
    Close();
    if (nResult < 0)
        buf.Free();
    return nResult;
}

CNelBuffer CNelFile::ReadFile(const char* pszPath, bool bLock, const char* pszLockFile)
{
    CNelBuffer buf;
    ReadFile(pszPath, buf, bLock, pszLockFile);
    return buf;
}

int CNelFile::WriteFile(const char* pszPath, const char* pData, int nLength, bool bLock,
                        const char* pszLockFile)
{
    int nResult = Open(pszPath, "wb", bLock, pszLockFile);
    if (nResult != 0)
        return nResult;
    int nWant = nLength > 0 ? nLength : 0;
    bool bOk = nWant == 0 || WriteBuffer(pData, nWant) == nWant;
    // Data still in the stdio buffer has not reached the file yet.
    if (Flush() != 0)
        bOk = false;
    Close();
    return bOk ? nWant : -1;
}
