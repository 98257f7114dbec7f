// Runs a built program as a child process: its own working directory, a given
// environment, standard input from a string, standard output and error captured,
// every wait bounded. The one runner of the process tests (the CGI site of
// cgirun.h builds on it), with the request body of the sample form; scratch
// directories and whole files come from testutil.h.
#ifndef PROCRUN_H
#define PROCRUN_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testutil.h"

namespace procrun {

struct Result {
    int nStatus = -1;        // exit status; -1 when it died from a signal or did not end
    std::string strOut;
    std::string strErr;
    long nPid = 0;           // the child's process id
    bool bTimedOut = false;  // still open when the time was up, and killed
};

namespace detail {

inline std::vector<char*> CStrings(const std::vector<std::string>& items)
{
    std::vector<char*> ptrs;
    for (const std::string& s : items)
        ptrs.push_back(const_cast<char*>(s.c_str()));
    ptrs.push_back(nullptr);
    return ptrs;
}

// Everything is prepared before the fork: the child only redirects and execs.
[[noreturn]] inline void ExecChild(char* const* argv, char* const* envp, const char* pszDir,
                                   int fdIn, int fdOut, int fdErr)
{
    dup2(fdIn, 0);
    dup2(fdOut, 1);
    dup2(fdErr, 2);
    signal(SIGPIPE, SIG_DFL);  // the test ignores it; a program started normally does not
    if (chdir(pszDir) != 0)
        _exit(126);
    execve(argv[0], argv, envp);
    _exit(127);
}

inline double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Feeds the input and collects both outputs until the child closes them or
// the time is up. With bHold the input stays open after strIn, as a client
// that sent less than it announced leaves it: a program that reads beyond
// it then waits until it is killed.
inline bool Exchange(int fdIn, int fdOut, int fdErr, const std::string& strIn, bool bHold,
                     Result& result, double dDeadline)
{
    size_t nSent = 0;
    if (strIn.empty() && !bHold) {
        close(fdIn);
        fdIn = -1;
    }
    while (fdOut >= 0 || fdErr >= 0) {
        short nInEvents = nSent < strIn.size() ? POLLOUT : 0;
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
        bool bClose = nSent == strIn.size();  // held input: the program went away
        if (!bClose) {
            ssize_t n = write(fdIn, strIn.data() + nSent, strIn.size() - nSent);
            if (n > 0)
                nSent += n;
            bool bBroken = n < 0 && errno != EAGAIN && errno != EINTR;
            bClose = bBroken || (nSent == strIn.size() && !bHold);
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

// argv[0] is the program's path. With bInheritEnv the child also gets this
// process's environment (PATH for the shell a mail command runs in). With
// bHold the input stays open after strIn (see Exchange). The child gets at
// most nTimeout seconds.
inline Result Run(const std::vector<std::string>& argv, const std::string& strDir,
                  const std::string& strIn = "", const std::vector<std::string>& env = {},
                  bool bInheritEnv = true, bool bHold = false, int nTimeout = 60)
{
    signal(SIGPIPE, SIG_IGN);  // a program that ignores its input must not kill the test
    Result result;
    // A variable of env replaces the inherited one of its name.
    std::vector<std::string> envAll;
    auto given = [&](const char* psz) {
        for (const std::string& s : env) {
            size_t n = s.find('=');
            if (n != std::string::npos && std::strncmp(psz, s.c_str(), n + 1) == 0)
                return true;
        }
        return false;
    };
    if (bInheritEnv)
        for (char** pp = environ; *pp; pp++)
            if (!given(*pp))
                envAll.push_back(*pp);
    envAll.insert(envAll.end(), env.begin(), env.end());
    std::vector<char*> args = detail::CStrings(argv), envp = detail::CStrings(envAll);
    int pin[2], pout[2], perr[2];
    if (pipe2(pin, O_CLOEXEC) != 0 || pipe2(pout, O_CLOEXEC) != 0 ||
        pipe2(perr, O_CLOEXEC) != 0)
        return result;
    pid_t pid = fork();
    if (pid == 0)
        detail::ExecChild(args.data(), envp.data(), strDir.c_str(), pin[0], pout[1], perr[1]);
    close(pin[0]);
    close(pout[1]);
    close(perr[1]);
    fcntl(pin[1], F_SETFL, O_NONBLOCK);
    result.nPid = pid;
    double dDeadline = detail::Now() + nTimeout;
    bool bDone = detail::Exchange(pin[1], pout[0], perr[0], strIn, bHold, result, dDeadline);
    result.bTimedOut = !bDone;
    result.nStatus = detail::WaitChild(pid, !bDone, dDeadline);
    return result;
}

// The sample form's fields as its Shift_JIS page sends them: お名前=山田 太郎,
// メールアドレス, 件名=在庫, お問い合わせ内容=一行目 / 二行目.
// The sample form's entries as a browser on its UTF-8 page sends them: 山田
// 太郎, taro@example.jp, 在庫, and two lines of text.
const std::string kSampleEntries =
    "userid=default&formid=0"
    "&%E3%81%8A%E5%90%8D%E5%89%8D=%E5%B1%B1%E7%94%B0+%E5%A4%AA%E9%83%8E"
    "&%E3%83%A1%E3%83%BC%E3%83%AB%E3%82%A2%E3%83%89%E3%83%AC%E3%82%B9=taro%40example.jp"
    "&%E4%BB%B6%E5%90%8D=%E5%9C%A8%E5%BA%AB"
    "&%E3%81%8A%E5%95%8F%E3%81%84%E5%90%88%E3%82%8F%E3%81%9B%E5%86%85%E5%AE%B9="
    "%E4%B8%80%E8%A1%8C%E7%9B%AE%0D%0A%E4%BA%8C%E8%A1%8C%E7%9B%AE";

}  // namespace procrun

#endif
