/*
 * Checks the trace log by what reaches the disk: the tests point a CNelLog at a file in a fresh
 * temporary directory, call Trace, then read the file back and split it with Lines. IsTraceLine
 * leaves the prefix layout to cgirun::TracePrefixAt and itself compares only the process id and
 * the message. One test changes the process-wide umask and go.nFileMode and puts both back at its
 * end; another forks writers that share one log.
 */
#include "nellog.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "cgirun.h"
#include "nelglobal.h"
#include "testutil.h"

using testutil::TempDir;

namespace {

// Splits at line feeds and drops them. Text after the last line feed still counts as a line, but a
// final line feed adds no empty one: "a\nb" and "a\nb\n" both give two lines, and "" gives none.
std::vector<std::string> Lines(const std::string& strText)
{
    std::vector<std::string> lines;
    size_t nStart = 0, nEnd;
    while ((nEnd = strText.find('\n', nStart)) != std::string::npos) {
        lines.push_back(strText.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    if (nStart < strText.size())
        lines.push_back(strText.substr(nStart));
    return lines;
}

// Date, time with milliseconds, this process's id, then the message.
bool IsTraceLine(const std::string& strLine, const std::string& strMessage)
{
    long nPid = 0;
    // The result is both the success flag and the offset of the message: 0 means no prefix was
    // found, and nPid is looked at only above 0.
    size_t nPrefix = cgirun::TracePrefixAt(strLine, 0, nPid);
    return nPrefix > 0 && nPid == getpid() &&
           strLine.compare(nPrefix, std::string::npos, strMessage) == 0;
}

// Local time to the second in the line's layout; ordered like the clock.
// Read from the same clock as the log: time() may lag it by a tick.
std::string LocalStamp()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    time_t nNow = tv.tv_sec;
    struct tm tmNow;
    localtime_r(&nNow, &tmNow);
    char sz[32];
    // Fixed-width, zero-padded fields from year down to second make string order equal time order:
    // "2024/01/09 23:59:59" sorts before "2024/01/10 00:00:00".
    std::strftime(sz, sizeof sz, "%Y/%m/%d %H:%M:%S", &tmNow);
    return sz;
}

TEST(LogTest, InitialValuesAndInitialize)
{
    CNelLog log;
    EXPECT_STREQ("", log.strLogFile.pszText);
    EXPECT_EQ(1, log.nTrace);
    EXPECT_EQ(10, log.nTraceLimit);
    EXPECT_EQ(0, log.nTraceDefault);
    log.Initialize("a.log");
    // A null name must leave the one already set in place.
    log.Initialize(nullptr);
    EXPECT_STREQ("a.log", log.strLogFile.pszText);
}

TEST(LogTest, EachTraceAppendsOnePrefixedLine)
{
    TempDir dir;
    std::string strLog = dir / "t.log";
    testutil::WriteText(strLog, "earlier line\n");
    CNelLog log;
    log.Initialize(strLog.c_str());
    std::string strBefore = LocalStamp();
    log.Trace("start %d", 7);
    // Level 10 equals the initial nTraceLimit of 10, so the line is still written; 11 would be
    // dropped.
    log.Trace(10, "level %s", "ten");
    std::string strAfter = LocalStamp();

    std::vector<std::string> lines = Lines(testutil::ReadText(strLog));
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("earlier line", lines[0]);
    EXPECT_TRUE(IsTraceLine(lines[1], "start 7")) << lines[1];
    EXPECT_TRUE(IsTraceLine(lines[2], "level ten")) << lines[2];
    // Cut to the length of LocalStamp's text, which drops the milliseconds. With them, a line from
    // the same second as strAfter would compare greater than it.
    std::string strStamp = lines[1].substr(0, strBefore.size());
    EXPECT_LE(strBefore, strStamp);
    EXPECT_GE(strAfter, strStamp);
}

// Request data goes into the arguments only: conversions inside it are
// printed as they stand.
TEST(LogTest, ArgumentsArePrintedVerbatim)
{
    TempDir dir;
    std::string strLog = dir / "t.log";
    CNelLog log;
    log.Initialize(strLog.c_str());
    log.Trace("value=[%s]", "100%s %n %x");
    std::vector<std::string> lines = Lines(testutil::ReadText(strLog));
    ASSERT_EQ(1u, lines.size());
    EXPECT_TRUE(IsTraceLine(lines[0], "value=[100%s %n %x]")) << lines[0];
}

// A format longer than the 4,095 characters of a formatted string is kept
// whole, with its conversions and line end.
TEST(LogTest, LongFormatIsNotCut)
{
    TempDir dir;
    std::string strLog = dir / "t.log";
    CNelLog log;
    log.Initialize(strLog.c_str());
    std::string strFormat(5000, 'f');
    strFormat += "%d";
    log.Trace(strFormat.c_str(), 42);
    std::string strText = testutil::ReadText(strLog);
    EXPECT_NE(std::string::npos, strText.find(std::string(5000, 'f') + "42\n"));
    EXPECT_EQ(1u, Lines(strText).size());
}

TEST(LogTest, NothingIsWrittenWhenOffUnnamedOrAboveLimit)
{
    TempDir dir;
    std::string strLog = dir / "t.log";

    CNelLog unnamed;
    unnamed.Trace("x");  // no file name: nowhere to write

    CNelLog off;
    off.Initialize(strLog.c_str());
    off.nTrace = 0;
    off.Trace("x");
    EXPECT_FALSE(testutil::Exists(strLog));

    CNelLog limited;
    limited.Initialize(strLog.c_str());
    // Level 11 is over the limit of 10, first given directly, then through nTraceDefault. Once the
    // limit is 11 the same level passes, so "y" is the only line in the file.
    limited.Trace(11, "x");
    EXPECT_FALSE(testutil::Exists(strLog));
    limited.nTraceDefault = 11;
    limited.Trace("x");
    EXPECT_FALSE(testutil::Exists(strLog));
    limited.nTraceLimit = 11;
    limited.Trace("y");
    EXPECT_EQ(1u, Lines(testutil::ReadText(strLog)).size());
}

TEST(LogTest, UnopenableLogIsDroppedSilently)
{
    TempDir dir;
    CNelLog log;
    log.Initialize(dir.strPath.c_str());  // a directory cannot be appended to
    log.Trace("x");
    log.Initialize((dir / "no/such/t.log").c_str());
    log.Trace("x");
    EXPECT_FALSE(testutil::Exists(dir / "no"));
}

TEST(LogTest, LogFileGetsFileModeWhateverTheUmask)
{
    int nOldMode = go.nFileMode;
    // The umask can be read only by setting it; the loop sets its own value each round.
    mode_t nOldUmask = umask(0);
    for (int nMode : {0600, 0666}) {
        TempDir dir;
        std::string strLog = dir / "t.log";
        // Each mode meets the umask that would spoil it: under 0 nothing trims a file down to
        // 0600, and under 077 a plain create with 0666 would end as 0600.
        umask(nMode == 0600 ? 0 : 077);
        go.nFileMode = nMode;
        CNelLog log;
        log.Initialize(strLog.c_str());
        log.Trace("x");
        EXPECT_EQ(nMode, testutil::FileMode(strLog));
    }
    umask(nOldUmask);
    go.nFileMode = nOldMode;
}

// Lines far longer than a stdio buffer, from many processes at once, each
// reach the file whole.
TEST(LogTest, LongLinesFromManyProcessesStayWhole)
{
    TempDir dir;
    std::string strLog = dir / "t.log";
    const int nProcesses = 12, nLines = 20;
    auto text = [](int p, int i) { return std::string(8200 + 37 * i, static_cast<char>('a' + p)); };
    std::vector<pid_t> pids;
    for (int p = 0; p < nProcesses; p++) {
        pid_t pid = fork();
        if (pid == 0) {
            CNelLog log;
            log.Initialize(strLog.c_str());
            for (int i = 0; i < nLines; i++)
                log.Trace("%d %d %s", p, i, text(p, i).c_str());
            // Leaves without returning into the test runner, which would otherwise go on with the
            // remaining tests in the child as well.
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids)
        waitpid(pid, nullptr, 0);
    std::vector<std::string> lines = Lines(testutil::ReadText(strLog));
    ASSERT_EQ(lines.size(), static_cast<size_t>(nProcesses * nLines));
    std::vector<int> next(nProcesses, 0);  // each process's lines come in its order
    for (const std::string& strLine : lines) {
        long nPid = 0;
        size_t nPrefix = cgirun::TracePrefixAt(strLine, 0, nPid);
        ASSERT_GT(nPrefix, 0u) << strLine.substr(0, 80);
        int p = -1, i = -1;
        ASSERT_EQ(std::sscanf(strLine.c_str() + nPrefix, "%d %d", &p, &i), 2);
        ASSERT_TRUE(p >= 0 && p < nProcesses);
        // Processes may interleave freely, but within one process the numbers must run 0, 1, 2
        // without a gap or a repeat.
        EXPECT_EQ(i, next[p]++);
        EXPECT_EQ(strLine.substr(nPrefix), std::to_string(p) + " " + std::to_string(i) + " " + text(p, i));
    }
}

}  // namespace
