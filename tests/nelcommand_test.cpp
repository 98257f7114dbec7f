#include "nelcommand.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <sys/wait.h>

#include "testutil.h"

namespace {

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool GroupGone(int nPgid) { return kill(-nPgid, 0) != 0 && errno == ESRCH; }

// What Start, Write and Finish make of commands that end well, fail, never
// end, stop reading or leave processes behind; never longer than the deadline
// and the grace. A command ended for its deadline leaves nothing of its group;
// one that exited in time may leave a process running (a background delivery).
TEST(CommandTest, EndsAndStatuses)
{
    signal(SIGPIPE, SIG_IGN);  // as the mail sender does while it writes
    struct Case {
        const char* pszName;
        const char* pszCommand;
        int nTimeoutMs;
        int nWrite;        // bytes to write
        int nWriteResult;  // of Write
        int nExit;         // exit status Finish reports; -1 when it gives -1
        bool bTimedOut, bLeftBehind;
        double dMax;  // seconds for the whole run
    } cases[] = {
        {"reads all, exits 0", "cat >/dev/null", 5000, 100000, 0, 0, false, false, 2},
        {"its exit status", "cat >/dev/null; exit 3", 5000, 10, 0, 3, false, false, 2},
        {"a command that is not there", "./no-such-command", 5000, 0, 0, 127, false, false, 2},
        {"never ends", "sleep 30", 200, 0, 0, -1, true, false, 2},
        {"stops reading: the write gives up", "sleep 30", 200, 1 << 20, -1, -1, true, false, 2},
        {"exits early: the write fails", "exit 1", 5000, 1 << 20, -1, 1, false, false, 2},
        {"leaves a child running", "sleep 30 & exit 0", 5000, 0, 0, 0, false, true, 2},
        {"its child ignores TERM: killed at the deadline",
         "(trap '' TERM; sleep 30) & wait", 300, 0, 0, -1, true, false, 3},
    };
    for (const Case& c : cases) {
        auto start = std::chrono::steady_clock::now();
        CNelCommand cmd;
        ASSERT_EQ(cmd.Start(c.pszCommand, c.nTimeoutMs), 0) << c.pszName;
        int nPgid = cmd.nPid;
        std::string strData(c.nWrite, 'x');
        EXPECT_EQ(cmd.Write(strData.data(), c.nWrite), c.nWriteResult) << c.pszName;
        int nStatus = cmd.Finish();
        if (c.nExit < 0)
            EXPECT_EQ(nStatus, -1) << c.pszName;
        else
            EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == c.nExit) << c.pszName;
        EXPECT_EQ(cmd.bTimedOut, c.bTimedOut) << c.pszName;
        EXPECT_EQ(cmd.bLeftBehind, c.bLeftBehind) << c.pszName;
        EXPECT_LT(Since(start), c.dMax) << c.pszName;
        EXPECT_EQ(GroupGone(nPgid), !c.bLeftBehind) << c.pszName;
        if (c.bLeftBehind)
            kill(-nPgid, SIGKILL);
        EXPECT_EQ(cmd.nPid, -1);
        EXPECT_EQ(cmd.Finish(), -1);  // nothing runs any more
    }
}

// What the command prints must not land in this process's output, which
// a CGI's response is.
TEST(CommandTest, OutputGoesToStandardError)
{
    testutil::Captured out = testutil::RunCaptured([] {
        CNelCommand cmd;
        cmd.Start("echo into-the-page", 5000);
        cmd.Finish();
    });
    EXPECT_EQ(out.nStatus, 0);
    EXPECT_EQ(out.strOut, "");
}

// A command left running by its user is ended with its object, not at its deadline.
TEST(CommandTest, DestructionEndsTheGroup)
{
    auto start = std::chrono::steady_clock::now();
    int nPgid = -1;
    {
        CNelCommand cmd;
        ASSERT_EQ(cmd.Start("sleep 30", 30000), 0);
        nPgid = cmd.nPid;
    }
    EXPECT_LT(Since(start), 2.0);
    EXPECT_TRUE(GroupGone(nPgid));
}

}  // namespace
