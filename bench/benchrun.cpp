// nel-bench-run: times a program run as a process, the way a web server
// starts a CGI: its own working directory, only the given environment,
// standard input from a file.
//
//   nel-bench-run [-n N] [-w W] [-C DIR] [-e ENVFILE] [-i IN] [-o OUT] -- PROG [ARG...]
//
// Runs PROG W times untimed, then N times timed (spawn to reaped exit), and
// prints runs, min_ms, median_ms, max_ms and maxrss_kb (the largest max RSS
// of a timed run) as key=value lines. Exit status: 0 done, 1 wrong usage,
// 2 when PROG could not start or ended with a status other than 0.
//
// Only the C library is used: a child's max RSS starts at its parent's
// resident size when it is spawned, and this keeps that floor at the size of
// a C program (which /bin/true shows).
#include <fcntl.h>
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
    const char* pszDir = nullptr;
    const char* pszEnvFile = nullptr;
    const char* pszIn = "/dev/null";
    const char* pszOut = "/dev/null";
    char** argv = nullptr;
};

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

// One run: wall time from spawn to reaped exit, and the child's max RSS.
bool RunOnce(const RunSpec& spec, char** envp, double& ms, long& nRss)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, spec.pszIn, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, spec.pszOut, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (spec.pszDir)
        posix_spawn_file_actions_addchdir_np(&fa, spec.pszDir);
    double t0 = NowMs();
    pid_t pid;
    int rc = posix_spawn(&pid, spec.argv[0], &fa, nullptr, spec.argv, envp);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        std::fprintf(stderr, "nel-bench-run: cannot start %s: %s\n", spec.argv[0], std::strerror(rc));
        return false;
    }
    int nStatus = 0;
    rusage ru;
    if (wait4(pid, &nStatus, 0, &ru) != pid)
        return false;
    ms = NowMs() - t0;
    nRss = ru.ru_maxrss;
    if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
        if (WIFEXITED(nStatus))
            std::fprintf(stderr, "nel-bench-run: %s exited with %d\n", spec.argv[0], WEXITSTATUS(nStatus));
        else
            std::fprintf(stderr, "nel-bench-run: %s ended by a signal\n", spec.argv[0]);
        return false;
    }
    return true;
}

int CompareMs(const void* a, const void* b)
{
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

int Run(const RunSpec& spec)
{
    char** envp = ReadEnv(spec.pszEnvFile);
    if (!envp) {
        std::fprintf(stderr, "nel-bench-run: cannot read %s\n", spec.pszEnvFile);
        return 2;
    }
    double* aryMs = (double*)std::malloc(spec.nRuns * sizeof(double));
    if (!aryMs)
        return 2;
    long nRssMax = 0;
    for (int i = 0; i < spec.nWarm + spec.nRuns; i++) {
        double ms;
        long nRss;
        if (!RunOnce(spec, envp, ms, nRss))
            return 2;
        if (i < spec.nWarm)
            continue;
        aryMs[i - spec.nWarm] = ms;
        if (nRss > nRssMax)
            nRssMax = nRss;
    }
    int n = spec.nRuns;
    std::qsort(aryMs, n, sizeof(double), CompareMs);
    double median = n % 2 ? aryMs[n / 2] : (aryMs[n / 2 - 1] + aryMs[n / 2]) / 2;
    std::printf("runs=%d\nmin_ms=%.3f\nmedian_ms=%.3f\nmax_ms=%.3f\nmaxrss_kb=%ld\n", n, aryMs[0],
                median, aryMs[n - 1], nRssMax);
    return 0;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: nel-bench-run [-n N] [-w W] [-C DIR] [-e ENVFILE] [-i IN] [-o OUT] -- PROG "
                 "[ARG...]\n");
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
    return Run(spec);
}
