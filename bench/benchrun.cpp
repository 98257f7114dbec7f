// nel-bench-run: times a program run as a process, the way a web server
// starts a CGI: its own working directory, only the given environment,
// standard input from a file.
//
//   nel-bench-run [-n N] [-w W] [-t S] [-C DIR] [-e ENVFILE] [-i IN] [-o OUT]
//                 -- PROG [ARG...] [--vs REF [ARG...]]
//
// Runs PROG W times untimed, then N times timed (spawn to reaped exit), and
// prints runs, min_ms, median_ms, max_ms and maxrss_kb (the largest max RSS
// of a timed run) as key=value lines. With --vs, REF runs in the same way
// right after each run of PROG (A B A B ...), with the same directory,
// environment and input (its output is discarded), and the same figures
// follow for it as ref_*, then ratio_median, ratio_min and ratio_max of the
// per-round ratios PROG / REF and rss_ratio. A run that takes longer than S
// seconds (-t) is killed: timed_out_ms=... is printed and the exit status is
// 3. Otherwise: 0 done, 1 wrong usage, 2 when a program could not start or
// ended with a status other than 0.
//
// Only the C library is used: a child's max RSS starts at its parent's
// resident size when it is spawned, and this keeps that floor at the size of
// a C program (which a C reference shows).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct RunSpec {
    int nRuns = 10;
    int nWarm = 1;
    double nTimeoutSec = 0;  // 0: no limit
    const char* pszDir = nullptr;
    const char* pszEnvFile = nullptr;
    const char* pszIn = "/dev/null";
    const char* pszOut = "/dev/null";
    char** argv = nullptr;     // the program
    char** argvRef = nullptr;  // the reference, or null
};

enum RunResult { kOk, kFailed, kTimedOut };

double NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The environment: one NAME=value a line, blank lines skipped. Null on error.
char** ReadEnv(const char* pszFile)
{
    size_t nCount = 0, nCap = 16;
    char** envp = (char**)std::malloc(nCap * sizeof(char*));
    if (!envp)
        return nullptr;
    envp[0] = nullptr;
    if (!pszFile)
        return envp;
    FILE* fp = std::fopen(pszFile, "r");
    if (!fp) {
        std::free(envp);
        return nullptr;
    }
    char* pszLine = nullptr;
    size_t nSize = 0;
    for (ssize_t n; (n = getline(&pszLine, &nSize, fp)) >= 0;) {
        if (n > 0 && pszLine[n - 1] == '\n')
            pszLine[--n] = '\0';
        if (n == 0)
            continue;
        if (nCount + 2 > nCap) {
            nCap *= 2;
            char** p = (char**)std::realloc(envp, nCap * sizeof(char*));
            if (!p)
                std::abort();
            envp = p;
        }
        envp[nCount++] = strdup(pszLine);
        envp[nCount] = nullptr;
    }
    std::free(pszLine);
    std::fclose(fp);
    return envp;
}

// Waits for the child; with a limit, kills it when the limit passes first.
// SIGCHLD is blocked in this process (never in the child), so its arrival
// ends the wait at once.
RunResult Reap(pid_t pid, double nTimeoutSec, int& nStatus, rusage& ru)
{
    if (nTimeoutSec > 0) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGCHLD);
        timespec tsEnd;
        clock_gettime(CLOCK_MONOTONIC, &tsEnd);
        double nEnd = tsEnd.tv_sec + tsEnd.tv_nsec / 1e9 + nTimeoutSec;
        for (;;) {
            siginfo_t info;
            info.si_pid = 0;
            if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
                break;
            timespec tsNow;
            clock_gettime(CLOCK_MONOTONIC, &tsNow);
            double nLeft = nEnd - (tsNow.tv_sec + tsNow.tv_nsec / 1e9);
            if (nLeft <= 0) {
                kill(pid, SIGKILL);
                wait4(pid, &nStatus, 0, &ru);
                return kTimedOut;
            }
            timespec tsWait = {(time_t)nLeft, (long)((nLeft - (time_t)nLeft) * 1e9)};
            sigtimedwait(&set, nullptr, &tsWait);
        }
    }
    return wait4(pid, &nStatus, 0, &ru) == pid ? kOk : kFailed;
}

// One run: wall time from spawn to reaped exit, and the child's max RSS.
RunResult RunOnce(const RunSpec& spec, char** argv, const char* pszOut, char** envp, double& ms,
                  long& nRss)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, spec.pszIn, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, pszOut, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (spec.pszDir)
        posix_spawn_file_actions_addchdir_np(&fa, spec.pszDir);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    double t0 = NowMs();
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv, envp);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "nel-bench-run: cannot start %s: %s\n", argv[0], std::strerror(rc));
        return kFailed;
    }
    int nStatus = 0;
    rusage ru;
    RunResult result = Reap(pid, spec.nTimeoutSec, nStatus, ru);
    ms = NowMs() - t0;
    nRss = ru.ru_maxrss;
    if (result != kOk)
        return result;
    if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
        if (WIFEXITED(nStatus))
            std::fprintf(stderr, "nel-bench-run: %s exited with %d\n", argv[0], WEXITSTATUS(nStatus));
        else
            std::fprintf(stderr, "nel-bench-run: %s ended by a signal\n", argv[0]);
        return kFailed;
    }
    return kOk;
}

int CompareMs(const void* a, const void* b)
{
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

// Sorts the values and prints PREFIXmin_ms, median_ms, max_ms.
double PrintSpread(const char* pszPrefix, const char* pszUnit, double* ary, int n)
{
    std::qsort(ary, n, sizeof(double), CompareMs);
    double median = n % 2 ? ary[n / 2] : (ary[n / 2 - 1] + ary[n / 2]) / 2;
    std::printf("%smin%s=%.3f\n%smedian%s=%.3f\n%smax%s=%.3f\n", pszPrefix, pszUnit, ary[0],
                pszPrefix, pszUnit, median, pszPrefix, pszUnit, ary[n - 1]);
    return median;
}

int Run(const RunSpec& spec)
{
    char** envp = ReadEnv(spec.pszEnvFile);
    if (!envp) {
        std::fprintf(stderr, "nel-bench-run: cannot read %s\n", spec.pszEnvFile);
        return 2;
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    double* aryMs = (double*)std::calloc(spec.nRuns, sizeof(double));
    double* aryRefMs = (double*)std::calloc(spec.nRuns, sizeof(double));
    double* aryRatio = (double*)std::calloc(spec.nRuns, sizeof(double));
    if (!aryMs || !aryRefMs || !aryRatio)
        return 2;
    long nRssMax = 0, nRefRssMax = 0;
    for (int i = 0; i < spec.nWarm + spec.nRuns; i++) {
        double ms, msRef = 0;
        long nRss, nRefRss = 0;
        RunResult result = RunOnce(spec, spec.argv, spec.pszOut, envp, ms, nRss);
        if (result == kTimedOut) {
            std::printf("timed_out_ms=%.0f\n", ms);
            return 3;
        }
        if (result != kOk)
            return 2;
        if (spec.argvRef && RunOnce(spec, spec.argvRef, "/dev/null", envp, msRef, nRefRss) != kOk)
            return 2;
        if (i < spec.nWarm)
            continue;
        int k = i - spec.nWarm;
        aryMs[k] = ms;
        aryRefMs[k] = msRef;
        aryRatio[k] = msRef > 0 ? ms / msRef : 0;
        if (nRss > nRssMax)
            nRssMax = nRss;
        if (nRefRss > nRefRssMax)
            nRefRssMax = nRefRss;
    }
    int n = spec.nRuns;
    std::printf("runs=%d\n", n);
    PrintSpread("", "_ms", aryMs, n);
    std::printf("maxrss_kb=%ld\n", nRssMax);
    if (spec.argvRef) {
        PrintSpread("ref_", "_ms", aryRefMs, n);
        std::printf("ref_maxrss_kb=%ld\n", nRefRssMax);
        PrintSpread("ratio_", "", aryRatio, n);
        std::printf("rss_ratio=%.3f\n", nRefRssMax > 0 ? (double)nRssMax / nRefRssMax : 0.0);
    }
    return 0;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: nel-bench-run [-n N] [-w W] [-t S] [-C DIR] [-e ENVFILE] [-i IN] [-o OUT] "
                 "-- PROG [ARG...] [--vs REF [ARG...]]\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    RunSpec spec;
    int i = 1;
    for (; i + 1 < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
        const char* pszOpt = argv[i];
        const char* pszVal = argv[i + 1];
        if (std::strcmp(pszOpt, "-n") == 0)
            spec.nRuns = std::atoi(pszVal);
        else if (std::strcmp(pszOpt, "-w") == 0)
            spec.nWarm = std::atoi(pszVal);
        else if (std::strcmp(pszOpt, "-t") == 0)
            spec.nTimeoutSec = std::atof(pszVal);
        else if (std::strcmp(pszOpt, "-C") == 0)
            spec.pszDir = pszVal;
        else if (std::strcmp(pszOpt, "-e") == 0)
            spec.pszEnvFile = pszVal;
        else if (std::strcmp(pszOpt, "-i") == 0)
            spec.pszIn = pszVal;
        else if (std::strcmp(pszOpt, "-o") == 0)
            spec.pszOut = pszVal;
        else
            return Usage();
    }
    if (i + 1 >= argc || std::strcmp(argv[i], "--") != 0 || spec.nRuns < 1 || spec.nWarm < 0)
        return Usage();
    spec.argv = argv + i + 1;
    for (int k = i + 1; k < argc; k++) {
        if (std::strcmp(argv[k], "--vs") == 0) {
            argv[k] = nullptr;  // ends PROG's arguments
            spec.argvRef = argv + k + 1;
            break;
        }
    }
    if (!spec.argv[0] || (spec.argvRef && !spec.argvRef[0]))
        return Usage();
    return Run(spec);
}
