// Start-up and end of a run: the installation files, the system settings,
// the trace log and the exit status.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "cgirun.h"

using namespace cgirun;
using testutil::FileMode;

namespace {

// The expected trace texts carry no date or process id, because CgiSite::Trace cuts that prefix
// off each line.
const char* const pszStart = "nel-form.cgi START =====================================================";
// A single trace message with line feeds inside. Trace keeps it as one entry, since it ends a line
// only at a line feed followed by a new prefix or by the end of the log.
const char* const pszDefaults =
    "\n Default SkinDir(skin/default/)\n Default SkinUrl(/cgi-bin/skin/default/)\n"
    " Default DataDir(data/)\n Default ConfDir(skin/config/)";
// The two line feeds belong to the message. At the end of the log a third one follows as the
// line's own end, and Trace drops only that one.
const char* const pszEnd = "nel-form.cgi  END  =====================================================\n\n";
const char* const pszProgramEnd = "Program END  =====================================================\n\n";

class StartupTest : public ::testing::Test {
protected:
    CgiSite site;
    // Each test gets its own site with tracing on; tests that need other settings overwrite or
    // remove single files afterwards.
    void SetUp() override { WriteInstallation(site); }
};

}  // namespace

TEST_F(StartupTest, CompletedRequestTracesItsStepsAndExitsZero)
{
    // Without userid and formid the program takes user default and form 0, which is the
    // data/default/default0.dat that WriteInstallation made.
    CgiResult r = site.Run(GetEnv("submit=1"));
    EXPECT_EQ(r.nStatus, 0);
    bool bFormatOk = false;
    // The environment snapshots are taken before the log has a name.
    EXPECT_EQ(site.Trace(r.nPid, &bFormatOk),
              (std::vector<std::string>{
                  pszStart, pszDefaults,
                  "QueryTextPlain START\n --- QueryString dump start ---\n[]\n"
                  " --- QueryString dump  end ---",
                  "QueryTextPlain END item num=0",
                  "QueryUrlEncoded START\n --- QueryString dump start ---\n[submit=1]\n"
                  " --- QueryString dump  end ---",
                  "QueryUrlEncoded END item num=1", "-- userid=default, formid=0",
                  "CNelCGIFormBase::ServerPath2UrlDir Result(/cgi-bin/skin/default)",
                  ">> CNelCGIFormMain::CheckForm START >>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>",
                  "-- GetTemplate(skin/default/templ_check.html)",
                  "<< CNelCGIFormMain::CheckForm END   <<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<",
                  pszEnd}));
    // Trace checks the prefix of the lines of every process, and the line feed that closes the
    // log, before it sets this to true.
    EXPECT_TRUE(bFormatOk);
}

TEST_F(StartupTest, ErrorPageExitsOneAndEndsTheLogWithProgramEnd)
{
    // The installation has form data for the user default alone, so this request ends in msg11.
    CgiResult r = site.Run(GetEnv("userid=nobody"));
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(r.strOut, ErrorPage("M11 no user"));
    std::vector<std::string> lines = site.Trace(r.nPid);
    // Must stop the test here: with fewer than three lines the unsigned index size() - 3 would
    // wrap around to a huge number.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3],
              "MessageForm =====================================================");
    EXPECT_EQ(lines[lines.size() - 2], "-- GetTemplate(skin/default/templ_error.html)");
    EXPECT_EQ(lines.back(), pszProgramEnd);
}

TEST_F(StartupTest, TraceSwitch)
{
    // Tracing is on for any number other than 0, also a negative one; text that is no number, or
    // no text, leaves it off.
    struct Case {
        const char* pszSystem;
        bool bLog;
    } cases[] = {
        {"", false},               {"opt_trace=0\n", false}, {"opt_trace=abc\n", false},
        {"opt_trace=\n", false},   {"opt_trace=1\n", true},  {"opt_trace=-3\n", true},
        {"opt_trace=%32\n", true},  // percent-decoded: "2"
    };
    for (const Case& c : cases) {
        // A fresh site for each case, because a log left by an earlier case would make the check
        // for its existence meaningless.
        CgiSite s;
        WriteInstallation(s);
        s.Write("dat-system.dat", c.pszSystem);
        CgiResult r = s.Run(GetEnv("submit=1"));
        EXPECT_EQ(r.nStatus, 0) << c.pszSystem;
        EXPECT_EQ(s.Exists("nel-form.cgi.log"), c.bLog) << c.pszSystem;
    }
}

TEST_F(StartupTest, MissingSystemSettingsKeepDefaults)
{
    site.Remove("dat-system.dat");
    CgiResult r = site.Run(GetEnv("userid=nobody"));
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(r.strOut, ErrorPage("M11 no user"));
    // Tracing is off by default, so without the settings file no log appears even though the run
    // ends in an error.
    EXPECT_FALSE(site.Exists("nel-form.cgi.log"));
}

TEST_F(StartupTest, MissingMessageTableGivesEmptyMessages)
{
    site.Remove("dat-message.dat");
    CgiResult r = site.Run(GetEnv("userid=nobody"));
    EXPECT_EQ(r.nStatus, 1);
    // The template is still filled; only the text between its brackets is missing.
    EXPECT_EQ(r.strOut, ErrorPage(""));
}

TEST_F(StartupTest, MessageTextIsShownAsItStands)
{
    // Neither percent-decoded nor expanded as a format.
    CgiResult r = site.Run(GetEnv("formid=9"));
    EXPECT_EQ(r.nStatus, 1);
    // A value in dat-system.dat is percent-decoded (see TraceSwitch), but message texts are not,
    // so %s%d must reach the page unchanged.
    EXPECT_EQ(r.strOut, ErrorPage("M14 no form %s%d"));
}

TEST_F(StartupTest, FileModeAppliesToTheLog)
{
    site.Write("dat-system.dat", "opt_trace=1\nfmode666=0600\n");
    // The program inherits this mask. It would cut 0666 down to 0644, so the 0666 expected of the
    // lock file also shows that the mask has no effect.
    umask(022);
    CgiResult r = site.Run(GetEnv("submit=1"));
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(FileMode(site.Path("nel-form.cgi.log")), 0600);
    // The lock file is made while dat-system.dat is read, before its setting applies.
    EXPECT_EQ(FileMode(site.Path("lockfile.lock")), 0666);
}

TEST_F(StartupTest, DefaultFileModeIsNotNarrowedByTheUmask)
{
    // A mask of 077 would leave 0600 of a requested 0666. It is put back right after the run,
    // since it belongs to the whole test process and would affect files made by later tests.
    mode_t old = umask(077);
    CgiResult r = site.Run(GetEnv("submit=1"));
    umask(old);
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(FileMode(site.Path("nel-form.cgi.log")), 0666);
    EXPECT_EQ(FileMode(site.Path("lockfile.lock")), 0666);
}

// dat-system.dat holds lockwait, so it is read with the default wait of 3 s;
// the fault is traced to the log its settings name, read without the lock.
TEST_F(StartupTest, LockedSystemSettingsEndWithMsg90AfterTheDefaultWait)
{
    site.Write("dat-system.dat", "opt_trace=1\nlockwait=1\n");
    // O_CREAT is needed because no run has made the lock file yet. O_CLOEXEC keeps the descriptor
    // out of the started program, so the lock hangs on this process alone.
    int fd = open(site.Path("lockfile.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes an unexpected holder fail the test instead of blocking it.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    auto start = std::chrono::steady_clock::now();
    CgiResult r = site.Run(GetEnv("submit=1"));
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    close(fd);
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(r.strOut, ErrorPage("M90 locked"));
    // The lower bound shows that lockwait=1 was not used for this wait.
    EXPECT_GE(took.count(), 3.0);
    // A second full wait on the way to the error page, for instance for the message table, would
    // bring the time to 3 + 3 = 6 s and fail here.
    EXPECT_LT(took.count(), 6.0);
    EXPECT_EQ(site.Trace(r.nPid),
              (std::vector<std::string>{
                  "-- dat-system.dat: the lock is held elsewhere (waited 3000 ms)",
                  "MessageForm =====================================================",
                  "-- GetTemplate(skin/default/templ_error.html)", pszProgramEnd}));
}

// A lock file that cannot be opened is not a busy moment: its own message,
// at once, and a trace line.
TEST_F(StartupTest, UnusableLockFileEndsWithMsg91)
{
    site.MakeDir("lockfile.lock");  // cannot be opened for writing, not even by root
    auto start = std::chrono::steady_clock::now();
    CgiResult r = site.Run(GetEnv("submit=1"));
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(r.strOut, ErrorPage("M91 lock file unusable"));
    // Well below the default wait of 3 s, so the program cannot have waited for the lock first.
    EXPECT_LT(took.count(), 2.0);
    std::vector<std::string> lines = site.Trace(r.nPid);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "-- dat-system.dat: lockfile.lock cannot be opened or created "
                        "(installation fault)");
}

// The lock file nel-form-admin made as root before it gave files to the
// installation's owner: root's, mode 0600. The CGI, running as that owner,
// cannot open it.
TEST_F(StartupTest, RootOwnedLockFileIsAnInstallationFaultNotBusy)
{
    // Only root can give files away and switch to another user, and GTEST_SKIP leaves the test at
    // once.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a root-owned lock file and run the CGI as another user";
    if (access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs setpriv (util-linux) to run the CGI as another user";
    const uid_t nOwner = 65534;  // nobody
    // The program runs from a copy inside the site, which is handed to nOwner below, so the run
    // does not depend on that user's access to the build directory.
    std::filesystem::copy_file(CgiPath(), site.Path("nel-form.cgi"));
    site.Write("lockfile.lock", "");
    // The file stays with root, and mode 0600 gives user 65534 neither read nor write access.
    chmod(site.Path("lockfile.lock").c_str(), 0600);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(site.strDir)) {
        if (entry.path().filename() != "lockfile.lock") {
            ASSERT_EQ(lchown(entry.path().c_str(), nOwner, nOwner), 0);
        }
    }
    // The recursive iterator yields only what lies below strDir, so the directory itself needs its
    // own call.
    ASSERT_EQ(chown(site.strDir.c_str(), nOwner, nOwner), 0);
    std::vector<std::string> env = GetEnv("submit=1");
    // CgiSite::Run normally adds these variables; it is bypassed here because the command is
    // setpriv, which then starts the program.
    detail::AddSanitizerEnv(env);
    procrun::Result r = procrun::Run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                      "--clear-groups", site.Path("nel-form.cgi")},
                                     site.strDir, "", env, false);
    EXPECT_EQ(r.strErr, "");
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(r.strOut, ErrorPage("M91 lock file unusable"));
}

TEST_F(StartupTest, ProgramWritesOnlyToItsWorkingDirectory)
{
    CgiResult r = site.Run(GetEnv("submit=1"));
    EXPECT_EQ(r.nStatus, 0);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(site.strDir))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    // WriteInstallation made the two dat files, data and skin; the run itself adds just the lock
    // file and the log.
    EXPECT_EQ(names, (std::vector<std::string>{"dat-message.dat", "dat-system.dat", "data",
                                               "lockfile.lock", "nel-form.cgi.log", "skin"}));
}
