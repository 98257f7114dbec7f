// Runs the built nel-form.cgi the way a web server does: in a working
// directory of its own, with only CGI variables in its environment, the
// request body on standard input and the response read from standard output.
// A CgiSite is such a working directory, made fresh for each test.
#ifndef CGIRUN_H
#define CGIRUN_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil.h"

namespace cgirun {

// What one run of the program left behind.
struct CgiResult {
    int nStatus = -1;     // exit status; -1 when it was killed or did not end
    std::string strOut;   // the response, byte for byte
    std::string strErr;   // standard error; the program writes nothing there
    long nPid = 0;        // its process id, as the trace log shows it
};

// One line of the trace log, its prefix taken apart.
struct TraceLine {
    long nPid = 0;
    std::string strText;  // the message, without the prefix and the final line feed
};

inline std::string CgiPath() { return std::string(NEL_BINARY_DIR) + "/nel-form.cgi"; }

// The variables a web server always sets; a test adds the request's own.
inline std::vector<std::string> BaseEnv()
{
    return {"GATEWAY_INTERFACE=CGI/1.1", "SERVER_NAME=www.example.com",
            "SCRIPT_NAME=/cgi-bin/nel-form.cgi", "DOCUMENT_ROOT=/var/www/html",
            "SERVER_PROTOCOL=HTTP/1.1", "REMOTE_ADDR=127.0.0.1"};
}

// A GET request with the given query string (none when empty).
inline std::vector<std::string> GetEnv(const std::string& strQuery,
                                       std::initializer_list<std::string> extra = {})
{
    std::vector<std::string> env = BaseEnv();
    env.push_back("REQUEST_METHOD=GET");
    if (!strQuery.empty())
        env.push_back("QUERY_STRING=" + strQuery);
    env.insert(env.end(), extra);
    return env;
}

// A POST request whose CONTENT_LENGTH is the length of strBody.
inline std::vector<std::string> PostEnv(const std::string& strType, const std::string& strBody,
                                        std::initializer_list<std::string> extra = {})
{
    std::vector<std::string> env = BaseEnv();
    env.push_back("REQUEST_METHOD=POST");
    env.push_back("CONTENT_TYPE=" + strType);
    env.push_back("CONTENT_LENGTH=" + std::to_string(strBody.size()));
    env.insert(env.end(), extra);
    return env;
}

inline std::vector<std::string> PostForm(const std::string& strBody,
                                         std::initializer_list<std::string> extra = {})
{
    return PostEnv("application/x-www-form-urlencoded", strBody, extra);
}

class CgiSite {
    testutil::TempDir dir;  // made before strDir, removed last

public:
    std::string strDir;  // the working directory, absolute

    CgiSite() : strDir(dir.strPath) {}

    std::string Path(const std::string& strRel) const { return strDir + "/" + strRel; }

    // Writes a file below the working directory, making its directories.
    void Write(const std::string& strRel, const std::string& strText) const
    {
        std::filesystem::path path(Path(strRel));
        std::filesystem::create_directories(path.parent_path());
        testutil::WriteText(path.string(), strText);
    }
    void MakeDir(const std::string& strRel) const
    {
        std::filesystem::create_directories(Path(strRel));
    }
    void Remove(const std::string& strRel) const
    {
        std::error_code ec;
        std::filesystem::remove_all(Path(strRel), ec);
    }
    bool Exists(const std::string& strRel) const
    {
        std::error_code ec;
        return std::filesystem::exists(Path(strRel), ec);
    }
    std::string Read(const std::string& strRel) const { return testutil::ReadText(Path(strRel)); }

    // Runs the program once; waits at most nTimeout seconds for it.
    // With bHold the input stays open after the body (see Exchange).
    CgiResult Run(const std::vector<std::string>& env, const std::string& strBody = "",
                  bool bHold = false, int nTimeout = 60) const;

    // The lines of the trace log written by one process (every process when nPid is 0).
    // A line whose prefix does not have the log's format makes bFormatOk false.
    std::vector<std::string> Trace(long nPid = 0, bool* pbFormatOk = nullptr) const;
};

// A small installation: trace on, one message per key (the texts show their
// key; msg14 holds printf directives that must come out as they stand), the
// default skin's error and confirmation templates and the form data/default/default0.dat.
inline void WriteInstallation(const CgiSite& site)
{
    site.Write("dat-system.dat", "opt_trace=1\n");
    site.Write("dat-message.dat",
               "msg90=M90 locked\n"
               "msg11=M11 no user\n"
               "msg14=M14 no form %s%d\n"
               "msg15=M15 no recipient\n"
               "msg16=M16 no action\n"
               "msg17=M17 not sent\n"
               "msg18=M18 too large\n"
               "msg20=M20 blank:\n"
               "msg21=M21 copy to %USERTO%\n");
    site.Write("skin/default/templ_error.html", "ERROR[%MESSAGE%] back[%BACK_URL%]\n");
    site.Write("skin/default/templ_check.html",
               "CHECK[%RETURN_CGI%] back[%BACK_URL%]\n%DATA%END\n");
    site.Write("data/default/default0.dat", "skindir=skin/default/\n");
}

// The response of an error page of the installation above.
inline std::string ErrorPage(const std::string& strMessage,
                             const std::string& strBack = "JavaScript:history.back()")
{
    return "Content-type: text/html\n\nERROR[" + strMessage + "] back[" + strBack + "]\n";
}

namespace detail {

inline std::vector<char*> CStrings(const std::vector<std::string>& items)
{
    std::vector<char*> ptrs;
    for (const std::string& s : items)
        ptrs.push_back(const_cast<char*>(s.c_str()));
    ptrs.push_back(nullptr);
    return ptrs;
}

// Variables that steer the sanitizers of the test build, not the program.
inline void AddSanitizerEnv(std::vector<std::string>& env)
{
    for (const char* pszName : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const char* pszValue = getenv(pszName);
        if (pszValue != nullptr)
            env.push_back(std::string(pszName) + "=" + pszValue);
    }
}

[[noreturn]] inline void ExecChild(const std::string& strDir, int fdIn, int fdOut, int fdErr,
                                   std::vector<std::string> env)
{
    dup2(fdIn, 0);
    dup2(fdOut, 1);
    dup2(fdErr, 2);
    signal(SIGPIPE, SIG_DFL);  // the test ignores it; a web server's child does not
    if (chdir(strDir.c_str()) != 0)
        _exit(126);
    std::string strPath = CgiPath();
    std::vector<std::string> argv = {"nel-form.cgi"};
    execve(strPath.c_str(), CStrings(argv).data(), CStrings(env).data());
    _exit(127);
}

inline double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Feeds the body and collects both outputs until the child closes them or
// the time is up. With bHold the input stays open after the body, as a
// client that sent less than it announced leaves it: a program that reads
// beyond the body then waits until it is killed.
inline bool Exchange(int fdIn, int fdOut, int fdErr, const std::string& strBody, bool bHold,
                     CgiResult& result, double dDeadline)
{
    size_t nSent = 0;
    if (strBody.empty() && !bHold) {
        close(fdIn);
        fdIn = -1;
    }
    while (fdOut >= 0 || fdErr >= 0) {
        short nInEvents = nSent < strBody.size() ? POLLOUT : 0;
        pollfd fds[3] = {{fdOut, POLLIN, 0}, {fdErr, POLLIN, 0}, {fdIn, nInEvents, 0}};
        int nLeft = static_cast<int>((dDeadline - Now()) * 1000);
        if (nLeft <= 0)
            break;
        if (poll(fds, 3, nLeft) < 0 && errno != EINTR)
            break;
        char buf[65536];
        int* pfds[2] = {&fdOut, &fdErr};
        std::string* pTexts[2] = {&result.strOut, &result.strErr};
        for (int i = 0; i < 2; i++) {
            if (*pfds[i] < 0 || fds[i].revents == 0)
                continue;
            ssize_t n = read(*pfds[i], buf, sizeof buf);
            if (n > 0) {
                pTexts[i]->append(buf, n);
            } else if (n == 0 || errno != EINTR) {
                close(*pfds[i]);
                *pfds[i] = -1;
            }
        }
        if (fdIn < 0 || fds[2].revents == 0)
            continue;
        bool bClose = nSent == strBody.size();  // held input: the program went away
        if (!bClose) {
            ssize_t n = write(fdIn, strBody.data() + nSent, strBody.size() - nSent);
            if (n > 0)
                nSent += n;
            bool bBroken = n < 0 && errno != EAGAIN && errno != EINTR;
            bClose = bBroken || (nSent == strBody.size() && !bHold);
        }
        if (bClose) {
            close(fdIn);  // also when the program stopped reading early
            fdIn = -1;
        }
    }
    for (int fd : {fdIn, fdOut, fdErr})
        if (fd >= 0)
            close(fd);
    return fdOut < 0 && fdErr < 0;
}

inline int WaitChild(pid_t pid, bool bKill, double dDeadline)
{
    if (bKill)
        kill(pid, SIGKILL);
    int nStatus = 0;
    while (waitpid(pid, &nStatus, WNOHANG) == 0) {
        if (Now() > dDeadline)
            kill(pid, SIGKILL);
        usleep(2000);
    }
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

}  // namespace detail

inline CgiResult CgiSite::Run(const std::vector<std::string>& env, const std::string& strBody,
                              bool bHold, int nTimeout) const
{
    signal(SIGPIPE, SIG_IGN);  // a program that ignores the body must not kill the test
    CgiResult result;
    int pin[2], pout[2], perr[2];
    if (pipe2(pin, O_CLOEXEC) != 0 || pipe2(pout, O_CLOEXEC) != 0 ||
        pipe2(perr, O_CLOEXEC) != 0)
        return result;
    std::vector<std::string> childEnv = env;
    detail::AddSanitizerEnv(childEnv);
    pid_t pid = fork();
    if (pid == 0)
        detail::ExecChild(strDir, pin[0], pout[1], perr[1], childEnv);
    close(pin[0]);
    close(pout[1]);
    close(perr[1]);
    fcntl(pin[1], F_SETFL, O_NONBLOCK);
    result.nPid = pid;
    double dDeadline = detail::Now() + nTimeout;
    bool bDone = detail::Exchange(pin[1], pout[0], perr[0], strBody, bHold, result, dDeadline);
    result.nStatus = detail::WaitChild(pid, !bDone, dDeadline);
    // The program writes nothing there; a sanitizer report lands there.
    EXPECT_EQ(result.strErr, "");
    EXPECT_TRUE(bDone) << "nel-form.cgi did not end within " << nTimeout << " s";
    return result;
}

// Length of a trace line prefix "YYYY/MM/DD hh:mm:ss.mmm, PID, " at nPos
// (0 when there is none), with the process id it names.
inline size_t TracePrefixAt(const std::string& strLog, size_t nPos, long& nPid)
{
    static const char* const pszShape = "dddd/dd/dd dd:dd:dd.ddd, ";
    size_t n = nPos;
    for (const char* p = pszShape; *p != '\0'; p++, n++) {
        if (n >= strLog.size())
            return 0;
        bool bDigit = strLog[n] >= '0' && strLog[n] <= '9';
        if (*p == 'd' ? !bDigit : strLog[n] != *p)
            return 0;
    }
    size_t nDigits = n;
    while (n < strLog.size() && strLog[n] >= '0' && strLog[n] <= '9')
        n++;
    if (n == nDigits || strLog.compare(n, 2, ", ") != 0)
        return 0;
    nPid = std::stol(strLog.substr(nDigits, n - nDigits));
    return n + 2 - nPos;
}

inline std::vector<std::string> CgiSite::Trace(long nPid, bool* pbFormatOk) const
{
    // A message may hold line feeds of its own, so a line runs up to the
    // next line feed that is followed by a prefix.
    std::string strLog = Read("nel-form.cgi.log");
    std::vector<std::string> lines;
    bool bOk = true;
    size_t nPos = 0;
    while (nPos < strLog.size()) {
        long nLinePid = 0;
        size_t nPrefix = TracePrefixAt(strLog, nPos, nLinePid);
        if (nPrefix == 0) {
            bOk = false;
            break;
        }
        size_t nStart = nPos + nPrefix;
        size_t nEnd = strLog.find('\n', nStart);
        long nIgnored = 0;
        while (nEnd != std::string::npos && nEnd + 1 < strLog.size() &&
               TracePrefixAt(strLog, nEnd + 1, nIgnored) == 0)
            nEnd = strLog.find('\n', nEnd + 1);
        if (nEnd == std::string::npos) {
            bOk = false;  // the last line lacks its line feed
            nEnd = strLog.size();
        }
        if (nPid == 0 || nLinePid == nPid)
            lines.push_back(strLog.substr(nStart, nEnd - nStart));
        nPos = nEnd + 1;
    }
    if (pbFormatOk != nullptr)
        *pbFormatOk = bOk;
    return lines;
}

}  // namespace cgirun

#endif
