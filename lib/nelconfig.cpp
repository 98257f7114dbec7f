#include "nelconfig.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nelfile.h"

namespace {

const int kChanged = -4;
// Reads of a file that keeps changing before it counts as unreadable.
const int kReadTries = 10;
const int kRetryPauseMs = 10;
// Without a lease, a change younger than this may be a rewrite in place
// still under way.
const long long kSettleMs = 200;

enum { LEASE_NONE = -1, LEASE_WRITER = 0, LEASE_HELD = 1 };

// While a read lease is held no other process has the file open for
// writing, and one that opens it to write waits until the lease is given
// up, so the read meets no writer between its truncate and its last write.
// LEASE_WRITER: the file is open for writing elsewhere; LEASE_NONE: no lease
// to be had (not the file's owner, a file system without leases).
int TakeReadLease(int fd)
{
    // A writer that opens the file sends the holder a signal: SIGIO would
    // end this process, SIGURG is ignored unless a handler is set.
    if (fcntl(fd, F_SETSIG, SIGURG) != 0)
        return LEASE_NONE;
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
        return LEASE_HELD;
    return errno == EAGAIN ? LEASE_WRITER : LEASE_NONE;
}

bool SameVersion(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Milliseconds since the file last changed; negative when its time is ahead
// of the clock.
long long AgeMs(const struct stat& st)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<long long>(now.tv_sec) - st.st_ctim.tv_sec) * 1000 +
           (now.tv_nsec - st.st_ctim.tv_nsec) / 1000000;
}

bool SameEntries(CNelConfig& a, CNelConfig& b)
{
    if (a.nCount != b.nCount)
        return false;
    for (int i = 0; i < a.nCount; i++) {
        CNelTagDat<CNelString>* pA = a.Data(i);
        CNelTagDat<CNelString>* pB = b.Data(i);
        if (std::strcmp(pA->strTag.pszText, pB->strTag.pszText) != 0 ||
            std::strcmp(pA->data.pszText, pB->data.pszText) != 0)
            return false;
    }
    return true;
}

// One pass over the file into cfg, with the file's state after it in st
// and whether a lease kept writers out: entries read, Open's code, -1 on a
// read error, or kChanged when a writer had it open or the file did not stay
// the same from the first byte to the last.
int ReadOnce(CNelConfig& cfg, const char* pszPath, bool bLock, const char* pszLockFile,
             struct stat& st, bool& bLeased)
{
    cfg.RemoveAll();
    CNelFile file;
    int nResult = file.Open(pszPath, "rb", bLock, pszLockFile);
    if (nResult != 0)
        return nResult;
    int fd = fileno(file.pFile);
    int nLease = TakeReadLease(fd);
    bLeased = nLease == LEASE_HELD;
    if (nLease == LEASE_WRITER)
        return kChanged;
    struct stat stBefore;
    bool bStat = fstat(fd, &stBefore) == 0;
    CNelString strLine;
    while ((nResult = file.ReadString(strLine)) == 1)
        cfg.ParseLine(strLine);
    long nEnd = std::ftell(file.pFile);
    bStat = bStat && fstat(fd, &st) == 0;
    if (bLeased)
        fcntl(fd, F_SETLEASE, F_UNLCK);
    file.Close();
    if (nResult < 0) {
        cfg.RemoveAll();
        return -1;
    }
    if (bStat && (!SameVersion(stBefore, st) || (S_ISREG(st.st_mode) && nEnd != st.st_size))) {
        cfg.RemoveAll();
        return kChanged;
    }
    if (!bStat)
        std::memset(&st, 0, sizeof st);  // nothing to compare: counts as settled
    return cfg.nCount;
}

}  // namespace

int CNelConfig::ReadFile(const char* pszPath, bool bLock, const char* pszLockFile)
{
    for (int i = 0; i < kReadTries; i++) {
        if (i > 0)
            usleep(kRetryPauseMs * 1000);
        struct stat st;
        bool bLeased = false;
        int nResult = ReadOnce(*this, pszPath, bLock, pszLockFile, st, bLeased);
        if (nResult == kChanged)
            continue;
        if (nResult < 0 || bLeased)
            return nResult;
        long long nAge = AgeMs(st);
        if (nAge < 0 || nAge >= kSettleMs)
            return nResult;
        // Read again once the file has been quiet for a while; keep it only
        // when both reads agree.
        usleep(static_cast<useconds_t>((kSettleMs - nAge) * 1000));
        CNelConfig again;
        again.bPerHex = bPerHex;
        struct stat stAgain;
        int nAgain = ReadOnce(again, pszPath, bLock, pszLockFile, stAgain, bLeased);
        if (nAgain >= 0 && SameVersion(st, stAgain) && SameEntries(*this, again))
            return nResult;
        if (nAgain < 0 && nAgain != kChanged) {
            RemoveAll();
            return nAgain;
        }
    }
    RemoveAll();
    return kChanged;
}

void CNelConfig::ParseLine(CNelString& strLine)
{
    const char* psz = strLine.pszText;
    if (psz == nullptr || psz[0] == '#' || psz[0] == '\n')
        return;
    int nEqual = strLine.Find("=", 0);
    if (nEqual < 0)
        return;
    CNelString strKey = strLine.Left(nEqual);
    CNelString strValue = strLine.Mid(nEqual + 1);
    strValue.Replace("\r", "", true);
    strValue.Replace("\n", "", true);
    if (bPerHex) {
        // After the line ends are gone, so an encoded %0D%0A survives.
        strKey = strKey.PerHexToChar();
        strValue = strValue.PerHexToChar();
    }
    Add(strKey.pszText, strValue.pszText);
}

int CNelConfig::WriteFile(const char* pszPath, bool bLock, const char* pszLockFile)
{
    CNelFile file;
    int nResult = file.Open(pszPath, "wb", bLock, pszLockFile);
    if (nResult != 0)
        return nResult;
    int nTotal = 0;
    bool bOk = true;
    for (int i = 0; i < nCount; i++) {
        CNelTagDat<CNelString>& item = pItems[i];
        CNelString strKey = bPerHex ? item.strTag.CharToPerHex() : item.strTag;
        CNelString strValue = bPerHex ? item.data.CharToPerHex() : item.data;
        int n = file.WriteFormat("%s=%s\n", strKey.pszText, strValue.pszText);
        if (n < 0)
            bOk = false;
        else
            nTotal += n;
    }
    // A write error may show only when the buffer reaches the file.
    if (file.Flush() != 0)
        bOk = false;
    file.Close();
    return bOk ? nTotal : -1;
}
