// The CGI among other processes: settings rewritten in place while visitors
// post, long trace lines from many requests at once, and requests that meet
// the lock held by a rewrite.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "cgirun.h"
#include "testutil.h"

using namespace cgirun;

namespace {

const std::string strThanks = strHeader + "THANKS\n";
const std::string strBusy = ErrorPage("M90 locked");

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class ConcurrencyTest : public ::testing::Test {
protected:
    CgiSite site;
    void SetUp() override
    {
        WriteInstallation(site);
        // Each run keeps its message under its own name: runs overlap.
        site.Write("mailer", "#!/bin/sh\ncat > mails/$$.msg\n");
        chmod(site.Path("mailer").c_str(), 0755);
        site.MakeDir("mails");
        site.Write("dat-system.dat", "opt_trace=1\nsendmail=exec ./mailer\n");
        site.Write("skin/default/templ_thanks.html", "THANKS\n");
    }
    // Runs nThreads x nEach submissions at once; fnBody gives request i's body.
    std::vector<CgiResult> RunMany(int nThreads, int nEach,
                                   const std::function<std::string(int)>& fnBody)
    {
        std::vector<CgiResult> results(nThreads * nEach);
        std::vector<std::thread> threads;
        for (int t = 0; t < nThreads; t++)
            threads.emplace_back([&, t] {
                for (int k = 0; k < nEach; k++) {
                    int i = t * nEach + k;
                    std::string strBody = fnBody(i);
                    results[i] = site.Run(PostForm(strBody), strBody);
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        return results;
    }
    // The recipients of the messages the mail command received, sorted, by
    // the request number each body names ("n = 17").
    std::map<int, std::vector<std::string>> MailsByRequest() const
    {
        std::map<int, std::vector<std::string>> mails;
        for (const auto& entry : std::filesystem::directory_iterator(site.Path("mails"))) {
            std::string strMail = testutil::ReadText(entry.path().string());
            size_t nAt = strMail.find("\nn = ");
            size_t nTo = strMail.find("To: ");
            if (nAt == std::string::npos || nTo == std::string::npos)
                continue;
            int n = std::atoi(strMail.c_str() + nAt + 5);
            mails[n].push_back(strMail.substr(nTo + 4, strMail.find('\n', nTo) - nTo - 4));
        }
        for (auto& entry : mails)
            std::sort(entry.second.begin(), entry.second.end());
        return mails;
    }
};

}  // namespace

// A request that read the settings while they were half written would lack
// mailto and mail only the visitor's copy under a thanks page; the owner
// would never hear of it. Every request must either mail the owner (and the
// visitor) and thank, or mail nobody and say so.
TEST_F(ConcurrencyTest, SettingsRewrittenInPlaceAreNeverReadInPart)
{
    std::string strPath = site.Path("data/default/default0.dat");
    // A long file, so that a read can meet it half written; lines short
    // enough for an ISO-2022-JP mail, whose body the test reads.
    std::string strHead;
    for (int i = 0; i < 20; i++)
        strHead += std::string(100, 'h') + "%0A";
    const std::string strFirst = "skindir=skin/default/\nmailtag=email\nmailfrom=shop@example.com\n" +
                                 std::string("mailhead=") + strHead + "\n";
    const std::string strRest = "mailto=owner@example.com\n";
    site.Write("data/default/default0.dat", strFirst + strRest);
    pid_t nWriter = testutil::RewriteInPlace(strPath, strFirst, strRest, 2000, 40000);
    ASSERT_GT(nWriter, 0);
    std::vector<CgiResult> results = RunMany(8, 15, [](int i) {
        return "n=" + std::to_string(i) + "&email=taro%40example.com&submit_send=1";
    });
    kill(nWriter, SIGKILL);
    waitpid(nWriter, nullptr, 0);

    std::map<int, std::vector<std::string>> mails = MailsByRequest();
    int nThanked = 0;
    for (size_t i = 0; i < results.size(); i++) {
        const std::vector<std::string>& sent = mails[static_cast<int>(i)];
        if (results[i].strOut == strThanks) {
            nThanked++;
            EXPECT_EQ(sent, (std::vector<std::string>{"owner@example.com", "taro@example.com"}))
                << "request " << i;
        } else {
            EXPECT_EQ(results[i].strOut, strBusy) << "request " << i;
            EXPECT_EQ(sent, std::vector<std::string>{}) << "request " << i;
        }
    }
    EXPECT_GT(nThanked, 0);  // the file was quiet often enough to be read
}

// Trace lines far longer than a stdio buffer, from many requests at once,
// reach the log whole: each request's dump of its mail is exactly its own.
TEST_F(ConcurrencyTest, LongTraceLinesFromManyRequestsStayWhole)
{
    site.Write("data/default/default0.dat", "skindir=skin/default/\nmailto=owner@example.com\n");
    auto value = [](int i) { return std::string(9000 + 100 * i, static_cast<char>('a' + i % 26)); };
    std::vector<CgiResult> results = RunMany(8, 4, [&](int i) {
        return "n=" + std::to_string(i) + "&long=" + value(i) + "&submit_send=1";
    });
    bool bFormatOk = false;
    site.Trace(0, &bFormatOk);
    EXPECT_TRUE(bFormatOk);
    for (size_t i = 0; i < results.size(); i++) {
        EXPECT_EQ(results[i].strOut, strThanks);
        std::string strDump = "\nHeader-----\n\nContent-----\nn = " + std::to_string(i) +
                              "\nlong = " + value(static_cast<int>(i)) + "\nFooter-----\n";
        std::vector<std::string> lines = site.Trace(results[i].nPid);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), strDump), 1) << "request " << i;
        EXPECT_EQ(lines.back(), "nel-form.cgi  END  ====================================================="
                                "\n\n") << "request " << i;
    }
}

namespace {

// A request whose body arrives only once the test says so: it has read
// dat-system.dat by then and waits for its input before it reads the form's
// settings, so the lock can be taken in between.
class HeldRequest {
public:
    pid_t nPid = -1;
    int fdIn = -1, fdOut = -1, fdErr = -1;

    HeldRequest(const CgiSite& site, const std::string& strBody)
    {
        env = PostForm(strBody);
        detail::AddSanitizerEnv(env);
        std::vector<std::string> argv = {CgiPath()};
        std::vector<char*> args = procrun::detail::CStrings(argv);
        std::vector<char*> envp = procrun::detail::CStrings(env);
        int pin[2], pout[2], perr[2];
        if (pipe2(pin, O_CLOEXEC) != 0 || pipe2(pout, O_CLOEXEC) != 0 || pipe2(perr, O_CLOEXEC) != 0)
            return;
        nPid = fork();
        if (nPid == 0)
            procrun::detail::ExecChild(args.data(), envp.data(), site.strDir.c_str(), pin[0],
                                       pout[1], perr[1]);
        close(pin[0]);
        close(pout[1]);
        close(perr[1]);
        fdIn = pin[1];
        fdOut = pout[0];
        fdErr = perr[0];
    }
    // Sends the body and collects the response.
    CgiResult Finish(const std::string& strBody)
    {
        CgiResult result;
        result.nPid = nPid;
        if (write(fdIn, strBody.data(), strBody.size()) != static_cast<ssize_t>(strBody.size()))
            ADD_FAILURE() << "the body was not taken";
        double dDeadline = procrun::detail::Now() + 30;
        procrun::detail::Exchange(fdIn, fdOut, fdErr, "", false, result, dDeadline);
        result.nStatus = procrun::detail::WaitChild(nPid, false, dDeadline);
        return result;
    }

private:
    std::vector<std::string> env;
};

// Waits until the log holds the start line of process nPid.
bool WaitForStart(const CgiSite& site, long nPid)
{
    for (int i = 0; i < 500; i++) {
        for (const std::string& s : site.Trace(nPid))
            if (s.find(" START ===") != std::string::npos)
                return true;
        usleep(10000);
    }
    return false;
}

}  // namespace

// A rewrite holds the lock for a moment; a request waits up to lockwait for
// it, and answers "busy" only after that.
TEST_F(ConcurrencyTest, RequestsWaitForTheLockUpToLockwait)
{
    site.Write("data/default/default0.dat", "skindir=skin/default/\nmailto=owner@example.com\n");
    struct Case {
        const char* pszName;
        const char* pszLockWait;
        int nHoldMs;
        std::string strOut;
        double dMin, dMax;
    } cases[] = {
        {"released after 1 s: waits and sends", "lockwait=3\n", 1000, strThanks, 0.9, 2.5},
        {"kept: busy after lockwait", "lockwait=1\n", 10000, strBusy, 0.9, 2.5},
        {"no waiting", "lockwait=0\n", 10000, strBusy, 0, 0.5},
    };
    const std::string strBody = "n=1&submit_send=1";
    for (const Case& c : cases) {
        site.Write("dat-system.dat",
                   std::string("opt_trace=1\nsendmail=exec ./mailer\n") + c.pszLockWait);
        HeldRequest request(site, strBody);
        ASSERT_GT(request.nPid, 0);
        ASSERT_TRUE(WaitForStart(site, request.nPid)) << c.pszName;
        pid_t nHolder = testutil::HoldLock(site.Path("lockfile.lock"), c.nHoldMs);
        ASSERT_GT(nHolder, 0);
        auto start = std::chrono::steady_clock::now();
        CgiResult r = request.Finish(strBody);
        double dTook = Since(start);
        kill(nHolder, SIGKILL);
        waitpid(nHolder, nullptr, 0);
        EXPECT_EQ(r.strOut, c.strOut) << c.pszName;
        EXPECT_EQ(r.strErr, "") << c.pszName;
        EXPECT_GE(dTook, c.dMin) << c.pszName;
        EXPECT_LT(dTook, c.dMax) << c.pszName;
    }
}

// The lock held before the request starts: dat-system.dat itself is read
// with the default wait, so a holder that lets go within it costs a moment.
TEST_F(ConcurrencyTest, SystemSettingsWaitForTheLockToo)
{
    site.Write("data/default/default0.dat", "skindir=skin/default/\nmailto=owner@example.com\n");
    pid_t nHolder = testutil::HoldLock(site.Path("lockfile.lock"), 1000);
    ASSERT_GT(nHolder, 0);
    auto start = std::chrono::steady_clock::now();
    const std::string strBody = "n=1&submit_send=1";
    CgiResult r = site.Run(PostForm(strBody), strBody);
    double dTook = Since(start);
    waitpid(nHolder, nullptr, 0);
    EXPECT_EQ(r.strOut, strThanks);
    EXPECT_GE(dTook, 0.9);
    EXPECT_LT(dTook, 2.5);
}
