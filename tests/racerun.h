// Processes that race: each runs the same step at (nearly) the same moment,
// released together, and reports a small result through its exit status.
#ifndef RACERUN_H
#define RACERUN_H

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "nelfile.h"

namespace racerun {

// Runs fn(i) in nProcs child processes, all released at once when the
// parent has started the last one. Each result must lie in -100..100;
// a child that does not exit normally reports 1000.
inline std::vector<int> Race(int nProcs, const std::function<int(int)>& fn)
{
    std::vector<int> results;
    int fdGo[2];
    if (pipe(fdGo) != 0)
        return results;
    std::vector<pid_t> pids;
    fflush(nullptr);
    for (int i = 0; i < nProcs; i++) {
        pid_t pid = fork();
        if (pid == 0) {
            alarm(60);  // never outlive a stuck test
            close(fdGo[1]);
            char c;
            while (read(fdGo[0], &c, 1) < 0 && errno == EINTR) {
            }
            _exit(fn(i) + 100);
        }
        pids.push_back(pid);
    }
    close(fdGo[0]);
    close(fdGo[1]);  // end of file for every child: go
    for (pid_t pid : pids) {
        int nStatus = 0;
        bool bExited = pid > 0 && waitpid(pid, &nStatus, 0) == pid && WIFEXITED(nStatus);
        results.push_back(bExited ? WEXITSTATUS(nStatus) - 100 : 1000);
    }
    return results;
}

// Calls fn until it gives something other than nBusy (a lock held by a
// rival that does not wait), at most nTries times, pausing a little between.
inline int RetryWhileBusy(const std::function<int()>& fn, int nBusy = -2, int nTries = 5000)
{
    int nResult = nBusy;
    for (int i = 0; i < nTries && nResult == nBusy; i++) {
        nResult = fn();
        if (nResult == nBusy)
            usleep(200 + (getpid() % 7) * 100);
    }
    return nResult;
}

// For testutil::ChildHolder: takes the exclusive lock on strLock and keeps
// it for the rest of the (child) process.
inline std::function<bool()> TakeLock(const std::string& strLock)
{
    return [strLock] {
        static CNelFlock lock;
        return lock.Lock(strLock.c_str()) == 0;
    };
}

inline int CountOf(const std::vector<int>& results, int nValue)
{
    int n = 0;
    for (int r : results)
        n += r == nValue;
    return n;
}

}  // namespace racerun

#endif
