/*
 * Exercises file access and the advisory locks that guard it, within one process and between two.
 * The lock lives in a lock file separate from the data file: Open takes it first, shared for
 * reading and exclusive for writing, then opens the data, and Close gives both back. Failures are
 * told apart by number: -1 for the file itself, -2 for a lock held elsewhere, -3 for a lock file
 * that cannot be used. An object with nothing open stands on stdout, which is why many tests
 * compare pFile with it. Tests that read from or close standard streams run in a child process.
 */
#include "nelfile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>

#include "nelglobal.h"
#include "testutil.h"

using testutil::ChildHolder;
using testutil::TempDir;

namespace {

// Restores the working directory, umask and go.nFileMode on scope exit.
class ProcessState {
public:
    // The umask can be read only by setting it, so the initializer sets 022 to learn the old value
    // and the body puts that back at once.
    ProcessState() : nUmask(umask(022)), nFileMode(go.nFileMode)
    {
        umask(nUmask);
        // An empty path marks a directory that could not be read; the destructor then skips chdir.
        if (getcwd(szCwd, sizeof szCwd) == nullptr)
            szCwd[0] = '\0';
    }
    ~ProcessState()
    {
        if (szCwd[0] != '\0' && chdir(szCwd) != 0)
            ADD_FAILURE() << "cannot restore the working directory";
        umask(nUmask);
        go.nFileMode = nFileMode;
    }

private:
    mode_t nUmask;
    int nFileMode;
    char szCwd[4096];
};

// Result of taking the lock through a fresh open file description, which
// conflicts with any lock this or another process holds.
int Probe(const std::string& strLock, bool bShared)
{
    CNelFlock probe;
    // A lock won here lasts only until probe goes out of scope, so probing does not disturb the
    // steps that follow it.
    return probe.Lock(strLock.c_str(), bShared);
}

// Asks for the exclusive lock, so a shared holder counts as well. Only -2 means locked: a lock
// file that cannot be opened gives -1 and reads as not locked.
bool LockedElsewhere(const std::string& strLock) { return Probe(strLock, false) == -2; }

// ---- locks across processes ----------------------------------------------------

struct LockCase {
    const char* pszName;
    const char* pszHolderMode;
    const char* pszOpenerMode;
    int nExpected;
};

// Keeps CTest's test names stable: without it gtest prints the raw bytes.
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.pszName; }

class CrossProcessLock : public ::testing::TestWithParam<LockCase> {};

// A second process opens a file with the lock and keeps it open; this
// process then tries to open under the same lock file without waiting.
TEST_P(CrossProcessLock, ReadersShareWritersExclude)
{
    const LockCase& c = GetParam();
    TempDir dir;
    std::string strFile = dir / "data.dat", strLock = dir / "my.lock";
    // The file must exist beforehand, or the modes "rb" and "r+" would fail with -1 for the
    // missing file and say nothing about the lock.
    testutil::WriteText(strFile, "k=v\n");

    ChildHolder holder([&] {
        static CNelFile file;  // stays open in the child until it ends
        return file.Open(strFile.c_str(), c.pszHolderMode, true, strLock.c_str()) == 0;
    });
    // Without a holder that really has the lock, an Open that returns 0 would prove nothing.
    ASSERT_TRUE(holder.bHolding);

    CNelFile file;
    EXPECT_EQ(c.nExpected, file.Open(strFile.c_str(), c.pszOpenerMode, true, strLock.c_str()));
    // A refused Open leaves the object as if nothing had been opened: back on stdout and without a
    // path.
    if (c.nExpected == -2) {
        EXPECT_EQ(stdout, file.pFile);
        EXPECT_STREQ("", file.strPath.pszText);
    }
    // Gives up the lock where Open succeeded; after a refusal it has no file to close. Either way
    // the object must be usable for the second Open.
    file.Close();

    holder.Release();
    EXPECT_EQ(0, file.Open(strFile.c_str(), c.pszOpenerMode, true, strLock.c_str()));
}

// Only two readers get along. "r" and "rb" take the shared lock, while "wb", "a+" and "r+" take
// the exclusive one, even though the last two can read too.
INSTANTIATE_TEST_SUITE_P(
    Modes, CrossProcessLock,
    ::testing::Values(LockCase{"ReaderThenReader", "rb", "rb", 0},
                      LockCase{"TextReaderThenReader", "r", "rb", 0},
                      LockCase{"ReaderThenWriter", "rb", "wb", -2},
                      LockCase{"ReaderThenAppender", "rb", "a+", -2},
                      LockCase{"ReaderThenUpdater", "rb", "r+", -2},
                      LockCase{"WriterThenReader", "wb", "rb", -2},
                      LockCase{"WriterThenWriter", "wb", "wb", -2},
                      LockCase{"AppenderThenReader", "a+", "rb", -2}),
    [](const ::testing::TestParamInfo<LockCase>& info) { return info.param.pszName; });

TEST(FlockTest, HeldElsewhereFailsAtOnceAndKeepsDescriptorUntilUnlock)
{
    TempDir dir;
    std::string strLock = dir / "my.lock";
    ChildHolder holder([&] {
        static CNelFlock lock;
        return lock.Lock(strLock.c_str()) == 0;
    });
    ASSERT_TRUE(holder.bHolding);

    CNelFlock lock;
    EXPECT_EQ(-2, lock.Lock(strLock.c_str()));
    // The holder asked for the default, exclusive lock, so a shared request is refused too.
    EXPECT_EQ(-2, lock.Lock(strLock.c_str(), true));
    // A refused Lock still has the lock file open, so the descriptor does not tell whether the
    // lock is held; the return value does. Unlock closes it in both cases.
    EXPECT_NE(-1, lock.nFd);
    lock.Unlock();
    EXPECT_EQ(-1, lock.nFd);

    holder.Release();
    EXPECT_EQ(0, lock.Lock(strLock.c_str()));
    EXPECT_EQ(0, lock.Unlock());
    // Nothing is held any more, and a second Unlock reports that as -1.
    EXPECT_EQ(-1, lock.Unlock());
}

// Uses the monotonic clock, so setting the system time during a test cannot distort a measured
// wait. For example, 2 s and 500,000,000 ns give 2.5.
double Seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A wait polls for a lock held elsewhere: it gets the lock once the holder
// lets go, and gives up when the time is over; Open waits go.nLockWait.
TEST(FlockTest, WaitingForALockHeldElsewhere)
{
    TempDir dir;
    std::string strLock = dir / "my.lock", strFile = dir / "f.dat";
    testutil::WriteText(strFile, "x");
    // The upper limit of 2.0 s lies below the 3 s of the longer time in each waiting case: a call
    // that slept through its whole wait, or until the holder left, would exceed it. The lower
    // limit for a 300 ms hold is 0.2 because part of the hold may have passed before the clock is
    // read.
    struct Case {
        const char* pszName;
        bool bOpen;  // through CNelFile::Open, else CNelFlock::Lock
        int nHoldMs;
        int nWaitMs;
        int nExpected;
        double dMin, dMax;  // seconds the call may take (the clock counts whole ms)
    } cases[] = {
        {"released in time", false, 300, 3000, 0, 0.2, 2.0},
        {"held too long", false, 3000, 300, -2, 0.29, 2.0},
        {"no wait asked for", false, 3000, 0, -2, 0.0, 0.2},
        {"Open: released in time", true, 300, 3000, 0, 0.2, 2.0},
        {"Open: held too long", true, 3000, 300, -2, 0.29, 2.0},
    };
    int nOldWait = go.nLockWait;
    for (const Case& c : cases) {
        pid_t pid = testutil::HoldLock(strLock, c.nHoldMs);
        ASSERT_GT(pid, 0);
        double dStart = Seconds();
        int nResult;
        CNelFile file;
        CNelFlock lock;
        if (c.bOpen) {
            // Open takes no waiting time as an argument, so the global is changed for this one
            // call and restored right after it, before later cases can see it.
            go.nLockWait = c.nWaitMs;
            nResult = file.Open(strFile.c_str(), "rb", true, strLock.c_str());
            go.nLockWait = nOldWait;
        } else {
            // Asks for the shared lock, as opening with "rb" does, so both kinds of case meet the
            // holder on the same terms.
            nResult = lock.Lock(strLock.c_str(), true, c.nWaitMs);
        }
        double dTook = Seconds() - dStart;
        EXPECT_EQ(nResult, c.nExpected) << c.pszName;
        EXPECT_GE(dTook, c.dMin) << c.pszName;
        EXPECT_LT(dTook, c.dMax) << c.pszName;
        // A holder with 3,000 ms may still be running here. It is ended and reaped so that its
        // lock cannot reach into the next case, which uses the same lock file.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// Locking again releases what the object held before.
TEST(FlockTest, RelockingReleasesThePreviousLock)
{
    TempDir dir;
    std::string strFirst = dir / "first.lock", strSecond = dir / "second.lock";
    CNelFlock lock;
    ASSERT_EQ(0, lock.Lock(strFirst.c_str()));
    ASSERT_EQ(0, lock.Lock(strSecond.c_str()));
    EXPECT_FALSE(LockedElsewhere(strFirst));
    EXPECT_TRUE(LockedElsewhere(strSecond));
    // The object remembers just the latest lock, so a single Unlock is enough after two calls of
    // Lock.
    lock.Unlock();
    EXPECT_FALSE(LockedElsewhere(strSecond));
}

// ---- the lock file -----------------------------------------------------------------

TEST(FlockTest, DefaultLockFileIsCreatedWithFileModeWhateverTheUmask)
{
    // With umask 077 a plain create with 0666 would end up as 0600, so the first mode shows that
    // the umask is overridden. The second shows that the mode follows go.nFileMode and is not
    // fixed.
    for (int nMode : {0666, 0600}) {
        // Declared before dir and so destroyed after it. The saved working directory is restored
        // last, by its full path.
        ProcessState state;
        TempDir dir;
        // Without a lock name, Open uses lockfile.lock in the current directory, so the test must
        // move there to keep the file out of the caller's directory.
        ASSERT_EQ(0, chdir(dir.strPath.c_str()));
        umask(077);
        go.nFileMode = nMode;
        testutil::WriteText(dir / "f.dat", "x");

        CNelFile file;
        EXPECT_EQ(0, file.Open("f.dat", "rb", true, nullptr));
        EXPECT_EQ(nMode, testutil::FileMode(dir / "lockfile.lock"));
        EXPECT_EQ(0, Probe(dir / "lockfile.lock", true));  // a reader holds it
        EXPECT_EQ(-2, Probe(dir / "lockfile.lock", false));
        file.Close();
    }
}

TEST(FlockTest, UnusableLockFileFailsWithoutOpening)
{
    TempDir dir;
    std::string strFile = dir / "f.dat", strLock = dir / "no/such/dir/my.lock";
    testutil::WriteText(strFile, "x");
    CNelFlock lock;
    EXPECT_EQ(-1, lock.Lock(strLock.c_str()));
    // Not "held elsewhere": waiting would not help.
    CNelFile file;
    // The lock's own -1 becomes -3 here, because -1 from Open already means that the data file
    // could not be opened.
    EXPECT_EQ(-3, file.Open(strFile.c_str(), "rb", true, strLock.c_str()));
    EXPECT_EQ(stdout, file.pFile);
    EXPECT_EQ(-1, file.lock.nFd);
    CNelBuffer buf;
    EXPECT_EQ(-3, file.ReadFile(strFile.c_str(), buf, true, strLock.c_str()));
    // Opening for writing would truncate the file, so the lock has to be settled first; the old
    // "x" checked below shows that this order is kept.
    EXPECT_EQ(-3, file.WriteFile(strFile.c_str(), "y", 1, true, strLock.c_str()));
    EXPECT_EQ("x", testutil::ReadText(strFile));
}

TEST(FlockTest, LockIsHeldFromOpenToClose)
{
    TempDir dir;
    std::string strFile = dir / "f.dat", strLock = dir / "my.lock";
    CNelFile file;
    ASSERT_EQ(0, file.Open(strFile.c_str(), "wb", true, strLock.c_str()));
    EXPECT_TRUE(LockedElsewhere(strLock));
    // Close alone must release the lock, since the object stays in scope during the second probe.
    file.Close();
    EXPECT_FALSE(LockedElsewhere(strLock));
    EXPECT_EQ(-1, file.lock.nFd);
}

TEST(FlockTest, MissingFileReleasesTheLock)
{
    TempDir dir;
    std::string strLock = dir / "my.lock";
    CNelFile file;
    // The lock is taken before the missing file is noticed, so the failing Open has to give it
    // back itself; otherwise this object would block others while having nothing open.
    EXPECT_EQ(-1, file.Open((dir / "missing").c_str(), "rb", true, strLock.c_str()));
    EXPECT_EQ(-1, file.lock.nFd);
    EXPECT_EQ(stdout, file.pFile);
    EXPECT_FALSE(LockedElsewhere(strLock));
}

TEST(FlockTest, WholeFileOperationsReleaseTheLock)
{
    TempDir dir;
    std::string strFile = dir / "f.dat", strLock = dir / "my.lock";
    CNelFile file;
    EXPECT_EQ(3, file.WriteFile(strFile.c_str(), "abc", 3, true, strLock.c_str()));
    // The object is still alive here, so the release comes from WriteFile and not from a
    // destructor.
    EXPECT_FALSE(LockedElsewhere(strLock));
    CNelBuffer buf;
    EXPECT_EQ(3, file.ReadFile(strFile.c_str(), buf, true, strLock.c_str()));
    EXPECT_FALSE(LockedElsewhere(strLock));
}

TEST(FlockTest, WholeFileOperationsReportHeldLock)
{
    TempDir dir;
    std::string strFile = dir / "f.dat", strLock = dir / "my.lock";
    testutil::WriteText(strFile, "old");
    ChildHolder holder([&] {
        static CNelFlock lock;
        return lock.Lock(strLock.c_str()) == 0;
    });
    ASSERT_TRUE(holder.bHolding);
    CNelFile file;
    // Starts with old content to show that a refused read empties the buffer, so a caller who
    // overlooks the -2 does not go on with stale data.
    CNelBuffer buf("stale");
    EXPECT_EQ(-2, file.ReadFile(strFile.c_str(), buf, true, strLock.c_str()));
    EXPECT_EQ(0, buf.nLength);
    EXPECT_EQ(-2, file.WriteFile(strFile.c_str(), "new", 3, true, strLock.c_str()));
    // The refused write must not have truncated the file either.
    EXPECT_EQ("old", testutil::ReadText(strFile));
}

// ---- reading lines ---------------------------------------------------------------

// Lines of every length come back whole, line feed included; the chunked
// read must not drop or repeat bytes at the 2,047-byte boundaries.
TEST(FileReadTest, ReadStringReturnsWholeLinesOfAnyLength)
{
    TempDir dir;
    // The lengths leave out the line feed. With 2046 the line feed is the last byte of a full
    // chunk; with 2047 it comes alone in the second chunk, and with 4094 (2 x 2047) alone in the
    // third.
    for (size_t nLen : {0, 1, 2046, 2047, 2048, 4094, 4095, 5000}) {
        std::string strLine(nLen, 'x');
        // A running alphabet instead of one repeated letter makes misplaced bytes visible as well
        // as missing ones.
        for (size_t i = 0; i < nLen; i++)
            strLine[i] = static_cast<char>('a' + i % 26);
        strLine += "\n";
        testutil::WriteText(dir / "f", strLine + "next\n");

        CNelFile file;
        ASSERT_EQ(0, file.Open((dir / "f").c_str(), "rb"));
        CNelString str;
        EXPECT_EQ(1, file.ReadString(str)) << nLen;
        EXPECT_EQ(strLine, str.pszText) << nLen;
        EXPECT_EQ(1, file.ReadString(str));
        EXPECT_STREQ("next\n", str.pszText);
        EXPECT_EQ(0, file.ReadString(str));
    }
}

TEST(FileReadTest, ReadStringKeepsCarriageReturnAndReportsUnterminatedLastLine)
{
    TempDir dir;
    std::string strLong(3000, 'z');
    testutil::WriteText(dir / "f", "k=v\r\nlast=1");
    testutil::WriteText(dir / "g", strLong);

    CNelFile file;
    CNelString str;
    ASSERT_EQ(0, file.Open((dir / "f").c_str(), "rb"));
    EXPECT_EQ(1, file.ReadString(str));
    EXPECT_STREQ("k=v\r\n", str.pszText);
    // 0 means that no line feed ended the text, not that nothing was read: the rest of the file is
    // still in str, and a caller who wants it must look there.
    EXPECT_EQ(0, file.ReadString(str));
    EXPECT_STREQ("last=1", str.pszText);

    // Opened again without a Close in between; the object moves on to the new file.
    ASSERT_EQ(0, file.Open((dir / "g").c_str(), "rb"));
    // 3,000 bytes need a second chunk, so the first one must survive when the end of the file cuts
    // the next short.
    EXPECT_EQ(0, file.ReadString(str));
    EXPECT_EQ(strLong, str.pszText);
}

TEST(FileReadTest, ReadStringIntoBufferAndBySize)
{
    TempDir dir;
    testutil::WriteText(dir / "empty", "");
    testutil::WriteText(dir / "f", "abcdef\nxy\n");

    CNelFile file;
    char szBuf[16] = "unchanged";
    ASSERT_EQ(0, file.Open((dir / "empty").c_str(), "rb"));
    EXPECT_EQ(0, file.ReadString(szBuf, sizeof szBuf));

    ASSERT_EQ(0, file.Open((dir / "f").c_str(), "rb"));
    EXPECT_STREQ("abc", file.ReadString(4).pszText);  // at most size - 1 bytes
    // Continues in the same line where the previous call stopped, and ends at the line feed
    // although more would fit.
    EXPECT_STREQ("def\n", file.ReadString(100).pszText);
    EXPECT_EQ(1, file.ReadString(szBuf, sizeof szBuf));
    EXPECT_STREQ("xy\n", szBuf);
    // At the end of the file this form returns an empty string, so it has no separate sign for the
    // end.
    EXPECT_STREQ("", file.ReadString(100).pszText);
}

// Standard output is the write end of a pipe in the child, so reading it fails.
TEST(FileReadTest, ReadFromNothingOpenIsAnError)
{
    testutil::Captured result = testutil::RunCaptured([] {
        CNelFile file;
        char szBuf[8];
        CNelString str;
        bool bOk = file.ReadString(szBuf, sizeof szBuf) == -1 && file.ReadString(str) == -1;
        // The failed reads leave the error flag set on stdout, the stream an unopened object uses;
        // it is cleared before the answer goes out through that same stream.
        std::clearerr(stdout);
        std::fputs(bOk ? "-1" : "read", stdout);
    });
    EXPECT_EQ("-1", result.strOut);
}

// ---- reading blocks and whole files ----------------------------------------------------

// A short read gives the bytes that came, never zeros in place of the rest.
TEST(FileReadTest, ReadBufferHoldsWhatWasRead)
{
    TempDir dir;
    // The length is given explicitly because the data contains a zero byte, at which a plain C
    // string would end.
    testutil::WriteText(dir / "f", std::string("ab\0cdef", 7));
    CNelFile file;
    ASSERT_EQ(0, file.Open((dir / "f").c_str(), "rb"));
    CNelBuffer buf = file.ReadBuffer(3);
    EXPECT_EQ(std::string("ab\0", 3), std::string(buf.pData, buf.nLength));
    buf = file.ReadBuffer(10);
    ASSERT_EQ(4, buf.nLength);
    // Comparing five bytes covers the four that were left (7 - 3) and the zero behind them, which
    // nLength does not count.
    EXPECT_EQ(0, std::memcmp(buf.pData, "cdef", 5));  // the terminator included
    EXPECT_EQ(0, file.ReadBuffer(10).nLength);        // end of file
    EXPECT_EQ(nullptr, file.ReadBuffer(10).pData);
    char sz[4];
    EXPECT_EQ(0, file.ReadBuffer(sz, sizeof sz));
}

TEST(FileReadTest, ReadFileWholeFile)
{
    TempDir dir;
    std::string strData("x\0y\r\nz", 6);
    testutil::WriteText(dir / "f", strData);
    testutil::WriteText(dir / "empty", "");

    CNelFile file;
    CNelBuffer buf;
    EXPECT_EQ(6, file.ReadFile((dir / "f").c_str(), buf));
    ASSERT_EQ(6, buf.nLength);
    EXPECT_EQ(strData, std::string(buf.pData, 6));
    EXPECT_EQ(stdout, file.pFile);  // closed again

    // The buffer still holds six bytes from the read before. An empty file and a missing one both
    // have to clear it, and only the return value, 0 or -1, tells them apart.
    EXPECT_EQ(0, file.ReadFile((dir / "empty").c_str(), buf));
    EXPECT_EQ(0, buf.nLength);
    EXPECT_EQ(-1, file.ReadFile((dir / "missing").c_str(), buf));
    EXPECT_EQ(0, buf.nLength);

    EXPECT_EQ(6, file.ReadFile((dir / "f").c_str()).nLength);
    // This form returns the buffer itself, so a missing file shows just as length 0.
    EXPECT_EQ(0, file.ReadFile((dir / "missing").c_str()).nLength);
}

// ---- writing -------------------------------------------------------------------

TEST(FileWriteTest, WritesReachTheFile)
{
    TempDir dir;
    CNelFile file;
    ASSERT_EQ(0, file.Open((dir / "f").c_str(), "wb"));
    EXPECT_STREQ((dir / "f").c_str(), file.strPath.pszText);
    EXPECT_EQ(0, file.WriteString(nullptr));
    EXPECT_EQ(3, file.WriteString("abc"));
    // A null pointer writes nothing, whatever length comes with it.
    EXPECT_EQ(0, file.WriteBuffer(nullptr, 5));
    // Counts the bytes given, not the characters up to a zero: both "\0" and "d" must arrive. With
    // 3 and 5 from the other writes the file has 10 bytes.
    EXPECT_EQ(2, file.WriteBuffer("\0d", 2));
    EXPECT_EQ(5, file.WriteFormat("%d-%s", 42, "xy"));
    // The writes may still be in the stdio buffer; they have to be flushed before the file is read
    // back.
    file.Close();
    EXPECT_STREQ("", file.strPath.pszText);
    EXPECT_EQ(std::string("abc\0d42-xy", 10), testutil::ReadText(dir / "f"));
}

// Every write reports a failure as -1: a stream that does not take writes,
// or no stream at all; nothing to write is 0 even then.
TEST(FileWriteTest, FailedWritesAreMinusOne)
{
    TempDir dir;
    testutil::WriteText(dir / "f", "old");
    CNelFile file;
    ASSERT_EQ(0, file.Open((dir / "f").c_str(), "rb"));
    EXPECT_EQ(-1, file.WriteString("abc"));
    EXPECT_EQ(-1, file.WriteBuffer("abc", 3));
    EXPECT_EQ(-1, file.WriteFormat("%d", 42));
    EXPECT_EQ(0, file.WriteString(""));
    file.Close();
    // An object with nothing open would write to stdout and succeed, so the case without any
    // stream has to be set up by hand.
    file.pFile = nullptr;
    EXPECT_EQ(-1, file.WriteString("abc"));
    EXPECT_EQ(-1, file.WriteBuffer("abc", 3));
    EXPECT_EQ(-1, file.WriteFormat("%d", 42));
    EXPECT_EQ(0, file.WriteString(nullptr));
    EXPECT_EQ(0, file.WriteBuffer(nullptr, 3));
    EXPECT_EQ("old", testutil::ReadText(dir / "f"));
}

TEST(FileWriteTest, WriteFileCreatesOrTruncates)
{
    TempDir dir;
    testutil::WriteText(dir / "f", "a much longer old content");
    CNelFile file;
    // The new content is shorter than the old, so a file that was not truncated would show
    // leftovers.
    EXPECT_EQ(4, file.WriteFile((dir / "f").c_str(), "n\0ew", 4));
    EXPECT_EQ(std::string("n\0ew", 4), testutil::ReadText(dir / "f"));
    EXPECT_EQ(-1, file.WriteFile((dir / "no/such/f").c_str(), "x", 1));
}

// Bytes that stay in the stdio buffer until close must not be reported as
// written when they never reach the disk.
TEST(FileWriteTest, WriteFileReportsFailureOnFullDevice)
{
    if (!testutil::Exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    CNelFile file;
    EXPECT_EQ(-1, file.WriteFile("/dev/full", "abc", 3));
    // The stream is given up even when closing it reports the failure.
    EXPECT_EQ(stdout, file.pFile);
}

TEST(FileWriteTest, SeekOnlyOnOwnedStreams)
{
    TempDir dir;
    testutil::WriteText(dir / "f", "abcdef");
    CNelFile file;
    // The object has opened nothing and stands on stdout, which Seek refuses just as it refuses
    // stdin below.
    EXPECT_EQ(-1, file.Seek(0, SEEK_SET));
    file.pFile = stdin;
    EXPECT_EQ(-1, file.Seek(0, SEEK_SET));
    ASSERT_EQ(0, file.Open((dir / "f").c_str(), "rb"));
    EXPECT_EQ(0, file.Seek(4, SEEK_SET));
    EXPECT_STREQ("ef", file.ReadString(10).pszText);
}

// ---- standard streams ------------------------------------------------------------------

// Closing or destroying a CNelFile pointed at a standard stream leaves the
// stream open; checked in a child so a fault cannot break this process.
TEST(FileStreamTest, StandardStreamsAreNeverClosed)
{
    testutil::Captured result = testutil::RunCaptured([] {
        FILE* streams[] = {stdin, stdout, stderr};
        bool bKept = true;
        // First round: an explicit Close must leave pFile where it was. The second loop leaves the
        // closing to the destructor.
        for (FILE* fp : streams) {
            CNelFile file;
            file.pFile = fp;
            file.Close();
            bKept = bKept && file.pFile == fp;
        }
        for (FILE* fp : streams) {
            CNelFile file;
            file.pFile = fp;
        }
        // Asks the kernel about the descriptors, since using a FILE that had been closed would be
        // undefined. fcntl gives -1 for a closed descriptor.
        bool bOpen = bKept && fcntl(0, F_GETFD) != -1 && fcntl(1, F_GETFD) != -1 &&
                     fcntl(2, F_GETFD) != -1;
        std::fputs(bOpen ? "open" : "closed", stdout);
    });
    EXPECT_EQ(0, result.nStatus);
    EXPECT_EQ("open", result.strOut);
}

TEST(FileStreamTest, NothingOpenWritesToStandardOutput)
{
    testutil::Captured result = testutil::RunCaptured([] {
        CNelFile file;
        file.WriteString("to ");
        file.WriteFormat("%s", "stdout");
    });
    EXPECT_EQ("to stdout", result.strOut);
}

// ---- attributes ------------------------------------------------------------------------

TEST(FileAttrTest, StatWrappers)
{
    TempDir dir;
    testutil::WriteText(dir / "f", "12345");
    EXPECT_EQ(-1, CNelFile::GetFileAttr((dir / "missing").c_str()));
    EXPECT_EQ(-1, CNelFile::GetFileSize((dir / "missing").c_str()));
    int nAttr = CNelFile::GetFileAttr(dir.strPath.c_str());
    ASSERT_NE(-1, nAttr);
    // The attribute is the whole st_mode, file type bits included, so the usual S_IS macros work
    // on it once -1 has been ruled out.
    EXPECT_TRUE(S_ISDIR(static_cast<mode_t>(nAttr)));
    nAttr = CNelFile::GetFileAttr((dir / "f").c_str());
    EXPECT_TRUE(S_ISREG(static_cast<mode_t>(nAttr)));
    EXPECT_EQ(5, CNelFile::GetFileSize((dir / "f").c_str()));
}

// A line of 40 MB comes back whole: appending each chunk to all that came
// before, and measuring it again, would take minutes.
TEST(FileReadTest, ReadStringOfAVeryLongLine)
{
    TempDir dir;
    // 40 << 20 is 41,943,040 bytes, some 20,490 chunks of 2,047. Copying all earlier bytes again
    // for each chunk would move about 430 GB.
    std::string strLine(40 << 20, 'x');
    // One odd byte far into the line, in the seventh chunk, shows whether the chunks are joined in
    // order.
    strLine[12345] = 'y';
    testutil::WriteText(dir / "f", strLine + "\nnext\n");
    CNelFile file;
    ASSERT_EQ(0, file.Open((dir / "f").c_str(), "rb"));
    CNelString str;
    EXPECT_EQ(1, file.ReadString(str));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 40 MB strings on a failure.
    EXPECT_TRUE(strLine + "\n" == str.pszText);
    EXPECT_EQ(1, file.ReadString(str));
    EXPECT_STREQ("next\n", str.pszText);
}

}  // namespace
