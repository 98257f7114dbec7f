// Helpers shared by the library tests: scratch directories, whole-file
// access, child processes (captured output, lock holders, a writer that
// rewrites a file in place), a hex dump for messages, an independent Base64
// for expected encodings, the C library's charset converter for expected
// texts, and a string map's entries.
#ifndef NEL_TESTUTIL_H
#define NEL_TESTUTIL_H

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace testutil {

// A fresh directory under TMPDIR, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        const char* pszBase = std::getenv("TMPDIR");
        std::string strTemplate = std::string(pszBase && *pszBase ? pszBase : "/tmp") + "/nelXXXXXX";
        char* psz = mkdtemp(&strTemplate[0]);
        strPath = psz ? psz : "";
    }
    ~TempDir()
    {
        if (!strPath.empty())
            nftw(strPath.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& strName) const { return strPath + "/" + strName; }

    std::string strPath;

private:
    static int RemoveEntry(const char* psz, const struct stat*, int, struct FTW*)
    {
        return remove(psz);
    }
};

inline void WriteText(const std::string& strPath, const std::string& strData)
{
    FILE* fp = std::fopen(strPath.c_str(), "wb");
    if (fp == nullptr)
        return;
    std::fwrite(strData.data(), 1, strData.size(), fp);
    std::fclose(fp);
}

// Everything left to read from fp.
inline std::string ReadAll(FILE* fp)
{
    std::string str;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
        str.append(buf, n);
    return str;
}

inline std::string ReadText(const std::string& strPath)
{
    FILE* fp = std::fopen(strPath.c_str(), "rb");
    if (fp == nullptr)
        return std::string();
    std::string str = ReadAll(fp);
    std::fclose(fp);
    return str;
}

inline bool Exists(const std::string& strPath)
{
    struct stat st;
    return stat(strPath.c_str(), &st) == 0;
}

inline int FileMode(const std::string& strPath)
{
    struct stat st;
    return stat(strPath.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// What a child process wrote to its standard output, and how it ended.
struct Captured {
    std::string strOut;
    int nStatus = -1;  // exit status, or -1 when it did not exit normally
};

// Runs a shell command line (through popen) and reads its standard output;
// nStatus -1 also when it cannot be started.
inline Captured RunShell(const std::string& strCommand)
{
    Captured result;
    FILE* fp = popen(strCommand.c_str(), "r");
    if (fp == nullptr)
        return result;
    result.strOut = ReadAll(fp);
    int nWait = pclose(fp);
    if (nWait != -1 && WIFEXITED(nWait))
        result.nStatus = WEXITSTATUS(nWait);
    return result;
}

// Runs fn in a child process whose standard output goes into a pipe.
inline Captured RunCaptured(const std::function<void()>& fn)
{
    Captured result;
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(30);  // never outlive a stuck test
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        fn();
        std::fflush(stdout);
        _exit(0);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        result.strOut.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int nWait = 0;
    if (pid > 0 && waitpid(pid, &nWait, 0) == pid && WIFEXITED(nWait))
        result.nStatus = WEXITSTATUS(nWait);
    return result;
}

// A second process that runs fnAcquire (which takes a lock and returns
// true on success), reports the outcome, and keeps the lock until Release.
class ChildHolder {
public:
    explicit ChildHolder(const std::function<bool()>& fnAcquire)
    {
        int fdReady[2], fdRelease[2];
        if (pipe(fdReady) != 0)
            return;
        if (pipe(fdRelease) != 0) {
            close(fdReady[0]);
            close(fdReady[1]);
            return;
        }
        std::fflush(nullptr);
        nPid = fork();
        if (nPid == 0) {
            alarm(30);
            close(fdReady[0]);
            close(fdRelease[1]);
            bool bOk = fnAcquire();
            char c = bOk ? '1' : '0';
            if (write(fdReady[1], &c, 1) != 1)
                _exit(2);
            // Hold until the parent writes or closes its end.
            char d;
            while (read(fdRelease[0], &d, 1) < 0 && errno == EINTR) {
            }
            _exit(bOk ? 0 : 1);
        }
        close(fdReady[1]);
        close(fdRelease[0]);
        nFdRelease = fdRelease[1];
        char c = 0;
        struct pollfd pfd = {fdReady[0], POLLIN, 0};
        if (nPid > 0 && poll(&pfd, 1, 10000) > 0 && read(fdReady[0], &c, 1) == 1)
            bHolding = c == '1';
        close(fdReady[0]);
    }
    ~ChildHolder() { Release(); }
    ChildHolder(const ChildHolder&) = delete;
    ChildHolder& operator=(const ChildHolder&) = delete;

    // Lets the child end (dropping its lock) and waits for it.
    void Release()
    {
        if (nFdRelease >= 0) {
            close(nFdRelease);
            nFdRelease = -1;
        }
        if (nPid > 0) {
            int nStatus;
            waitpid(nPid, &nStatus, 0);
            nPid = -1;
        }
    }

    bool bHolding = false;

private:
    pid_t nPid = -1;
    int nFdRelease = -1;
};

// Holds an exclusive lock on strLock in a child process for nMillis, as a
// rewrite of the settings does; returns the child's id once it holds it.
inline pid_t HoldLock(const std::string& strLock, int nMillis)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(strLock.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        flock(fd, LOCK_EX);
        if (write(fds[1], "x", 1) != 1)
            _exit(1);
        usleep(nMillis * 1000);
        _exit(0);
    }
    char c;
    if (pid < 0 || read(fds[0], &c, 1) != 1)
        pid = -1;
    close(fds[0]);
    close(fds[1]);
    return pid;
}

// Rewrites a file in place until killed, the way an editor or an upload does:
// truncate, strFirst, nGapUs, strRest, close, then a pause of up to
// nMaxPauseUs (a random length). Returns the child's id.
inline pid_t RewriteInPlace(const std::string& strPath, const std::string& strFirst,
                            const std::string& strRest, int nGapUs, int nMaxPauseUs)
{
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    alarm(60);
    srand(static_cast<unsigned>(getpid()));
    for (;;) {
        int fd = open(strPath.c_str(), O_WRONLY | O_TRUNC);
        if (fd < 0 || write(fd, strFirst.data(), strFirst.size()) < 0)
            _exit(1);
        usleep(nGapUs);
        if (write(fd, strRest.data(), strRest.size()) < 0)
            _exit(1);
        close(fd);
        usleep(rand() % nMaxPauseUs);
    }
}

// Bytes as uppercase hex pairs, each followed by a space: binary text in
// failure messages.
inline std::string Hex(const std::string& s)
{
    std::string r;
    char sz[4];
    for (unsigned char c : s) {
        std::snprintf(sz, sizeof sz, "%02X ", c);
        r += sz;
    }
    return r;
}

// Base64 with padding and without line breaks, apart from the library's encoder.
inline std::string Base64(const std::string& s)
{
    static const char* b = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string r;
    for (size_t i = 0; i < s.size(); i += 3) {
        unsigned n = (unsigned char)s[i] << 16;
        if (i + 1 < s.size())
            n |= (unsigned char)s[i + 1] << 8;
        if (i + 2 < s.size())
            n |= (unsigned char)s[i + 2];
        r += b[n >> 18];
        r += b[(n >> 12) & 63];
        r += i + 1 < s.size() ? b[(n >> 6) & 63] : '=';
        r += i + 2 < s.size() ? b[n & 63] : '=';
    }
    return r;
}

// The keys and values of a string map (CNelStrMap, CNelConfig), in order.
using Entries = std::vector<std::pair<std::string, std::string>>;
template <class Map>
Entries EntriesOf(Map& map)
{
    Entries entries;
    for (int i = 0; i < map.nCount; i++)
        entries.emplace_back(map.Data(i)->strTag.pszText, map.Data(i)->data.pszText);
    return entries;
}

// The text converted by the C library's iconv from one charset to another
// ("UTF-8", "SHIFT_JIS", "EUC-JP", ...); "" when it cannot be converted.
inline std::string Iconv(const std::string& strText, const char* pszFrom, const char* pszTo)
{
    iconv_t cd = iconv_open(pszTo, pszFrom);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "";
    std::string strIn = strText, strOut(strText.size() * 4 + 16, '\0');
    char* pIn = &strIn[0];
    char* pOut = &strOut[0];
    size_t nIn = strIn.size(), nOut = strOut.size();
    size_t nResult = iconv(cd, &pIn, &nIn, &pOut, &nOut);
    iconv_close(cd);
    if (nResult == static_cast<size_t>(-1))
        return "";
    strOut.resize(strOut.size() - nOut);
    return strOut;
}

}  // namespace testutil

#endif
