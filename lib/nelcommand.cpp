#include "nelcommand.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The time after the last pause is at most this: a command that ends at
// once is noticed at once, one that runs long costs few wake-ups.
const long long kMaxPauseMs = 20;
const int kKillWaitMs = 1000;  // for the group to vanish after KILL

long long NowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Sleeps for the next pause of a growing series, never past nEnd; false
// once nEnd has come.
bool PauseUntil(long long nEnd, long long& nPause)
{
    long long nLeft = nEnd - NowMs();
    if (nLeft <= 0)
        return false;
    usleep(static_cast<useconds_t>((nPause < nLeft ? nPause : nLeft) * 1000));
    nPause = nPause * 2 < kMaxPauseMs ? nPause * 2 : kMaxPauseMs;
    return true;
}

// In the child: fd becomes nTarget and stays open across exec (a pipe end
// may already be nTarget when this process was started without it).
bool PlaceAt(int fd, int nTarget)
{
    if (fd == nTarget)
        return fcntl(fd, F_SETFD, 0) == 0;
    return dup2(fd, nTarget) >= 0;
}

// In the child between fork and exec: async-signal-safe calls only.
// Standard input reads fdRead; standard output and error write fdWrite.
[[noreturn]] void ExecShell(char* const* argv, int fdRead, int fdWrite)
{
    setpgid(0, 0);
    if (!PlaceAt(fdRead, STDIN_FILENO) || !PlaceAt(fdWrite, STDOUT_FILENO) ||
        !PlaceAt(fdWrite, STDERR_FILENO))
        _exit(127);
    execv("/bin/sh", argv);
    _exit(127);
}

// What the command printed goes to this process's standard error (the web
// server's error log); then the pipe is closed, so a process it left running
// holds none of this process's descriptors, which the web server waits on.
void PassOutput(int& fdOut)
{
    if (fdOut < 0)
        return;
    char buf[4096];
    for (ssize_t n; (n = read(fdOut, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0 && write(STDERR_FILENO, buf, static_cast<size_t>(n)) < 0)
            break;
    close(fdOut);
    fdOut = -1;
}

// Waits for the shell itself until nEnd; false when it is still running.
// A process descriptor wakes the wait the moment the shell ends; without
// one (an old kernel) the wait polls.
bool WaitShell(int nPid, long long nEnd, int& nStatus)
{
    int fdPid = static_cast<int>(syscall(SYS_pidfd_open, nPid, 0));
    long long nPause = 1;
    bool bEnded = false;
    for (;;) {
        pid_t n = waitpid(nPid, &nStatus, WNOHANG);
        if (n == nPid || (n < 0 && errno != EINTR)) {
            if (n != nPid)
                nStatus = -1;
            bEnded = true;
            break;
        }
        long long nLeft = nEnd - NowMs();
        if (nLeft <= 0)
            break;
        struct pollfd pfd = {fdPid, POLLIN, 0};
        if (fdPid >= 0 && poll(&pfd, 1, static_cast<int>(nLeft)) < 0 && errno != EINTR) {
            close(fdPid);
            fdPid = -1;
        }
        if (fdPid < 0 && !PauseUntil(nEnd, nPause))
            break;
    }
    if (fdPid >= 0)
        close(fdPid);
    return bEnded;
}

// Whether any process of the group is left, after reaping those that are
// ours (as the subreaper, the orphans of the group are ours too).
bool GroupExists(int nPgid)
{
    while (waitpid(-nPgid, nullptr, WNOHANG) > 0) {
    }
    return kill(-nPgid, 0) == 0 || errno == EPERM;
}

bool WaitGroupGone(int nPgid, int nMs)
{
    long long nEnd = NowMs() + nMs;
    long long nPause = 1;
    while (GroupExists(nPgid))
        if (!PauseUntil(nEnd, nPause))
            return false;
    return true;
}

void EndGroup(int nPgid, int nGraceMs)
{
    kill(-nPgid, SIGTERM);
    if (WaitGroupGone(nPgid, nGraceMs))
        return;
    kill(-nPgid, SIGKILL);
    WaitGroupGone(nPgid, kKillWaitMs);
}

}  // namespace

CNelCommand::CNelCommand()
    : nPid(-1), nFdIn(-1), nFdOut(-1), nDeadline(0), nGraceMs(1000), bTimedOut(false),
      bLeftBehind(false)
{
}

// A command not finished by its user is ended now, not at its deadline.
CNelCommand::~CNelCommand()
{
    if (nPid < 0)
        return;
    nDeadline = NowMs();
    Finish();
}

int CNelCommand::Start(const char* pszCommand, int nTimeoutMs)
{
    if (nPid >= 0 || pszCommand == nullptr)
        return -1;
    int fds[2], fdsOut[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(fdsOut, O_CLOEXEC) != 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    // An inherited SIG_IGN would reap the shell before it is waited for.
    signal(SIGCHLD, SIG_DFL);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    char szName[] = "sh", szOption[] = "-c";
    char* argv[] = {szName, szOption, const_cast<char*>(pszCommand), nullptr};
    pid_t pid = fork();
    if (pid == 0)
        ExecShell(argv, fds[0], fdsOut[1]);
    close(fds[0]);
    close(fdsOut[1]);
    if (pid < 0) {
        close(fds[1]);
        close(fdsOut[0]);
        return -1;
    }
    setpgid(pid, pid);  // on both sides: the group exists whichever runs first
    nPid = pid;
    nFdIn = fds[1];
    fcntl(nFdIn, F_SETFL, O_NONBLOCK);
    nFdOut = fdsOut[0];
    fcntl(nFdOut, F_SETFL, O_NONBLOCK);
    nDeadline = NowMs() + (nTimeoutMs > 0 ? nTimeoutMs : 0);
    bTimedOut = false;
    bLeftBehind = false;
    return 0;
}

int CNelCommand::Write(const char* pData, int nLength)
{
    if (nFdIn < 0 || bTimedOut)
        return -1;
    while (nLength > 0) {
        ssize_t n = write(nFdIn, pData, static_cast<size_t>(nLength));
        if (n > 0) {
            pData += n;
            nLength -= static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno != EAGAIN)
            return -1;  // EPIPE: the command closed its input
        long long nLeft = nDeadline - NowMs();
        if (nLeft <= 0) {
            bTimedOut = true;
            return -1;
        }
        struct pollfd pfd = {nFdIn, POLLOUT, 0};
        poll(&pfd, 1, static_cast<int>(nLeft));
    }
    return 0;
}

int CNelCommand::Finish()
{
    if (nPid < 0)
        return -1;
    if (nFdIn >= 0) {
        close(nFdIn);
        nFdIn = -1;
    }
    int nStatus = -1;
    if (!WaitShell(nPid, bTimedOut ? 0 : nDeadline, nStatus))
        bTimedOut = true;
    // A command that took the message may leave its delivery running in the
    // background (mail servers do): that is its own business. Only a command
    // that did not finish in time is ended, with all it started.
    if (bTimedOut)
        EndGroup(nPid, nGraceMs);
    else
        bLeftBehind = GroupExists(nPid);
    PassOutput(nFdOut);
    nPid = -1;
    return bTimedOut ? -1 : nStatus;
}
