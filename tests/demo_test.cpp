// make demo end to end: the demo script lays out a site around the built
// programs and serves it with lighttpd; a request sequence as a browser sends
// it goes from the entry form through confirmation and thanks to the outbox,
// and the guides' last step, nel-form-admin selftest, passes on it. Skipped
// where lighttpd is not installed. The README's guides quote the demo's
// lighttpd rules and the shipped .htaccess; the GuideText tests hold them to it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <sstream>

#include "procrun.h"

namespace fs = std::filesystem;

namespace {

struct Response {
    int nStatus = 0;
    std::string strBody;
};

// One HTTP/1.0 request to 127.0.0.1:nPort; nStatus 0 when nothing answered.
Response Http(int nPort, const std::string& strMethod, const std::string& strPath,
              const std::string& strBody = "")
{
    Response response;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)nPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (connect(fd, (sockaddr*)&addr, sizeof addr) != 0) {
        close(fd);
        return response;
    }
    std::string strRequest = strMethod + " " + strPath + " HTTP/1.0\r\nHost: 127.0.0.1:" +
                             std::to_string(nPort) + "\r\nReferer: http://127.0.0.1:" +
                             std::to_string(nPort) + "/\r\n";
    if (strMethod == "POST")
        strRequest += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                      std::to_string(strBody.size()) + "\r\n";
    strRequest += "\r\n" + strBody;
    if (write(fd, strRequest.data(), strRequest.size()) != (ssize_t)strRequest.size()) {
        close(fd);
        return response;
    }
    std::string strReply;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        strReply.append(buf, n);
    close(fd);
    size_t nEnd = strReply.find("\r\n\r\n");
    if (strReply.compare(0, 5, "HTTP/") != 0 || nEnd == std::string::npos)
        return response;
    response.nStatus = std::atoi(strReply.c_str() + strReply.find(' ') + 1);
    response.strBody = strReply.substr(nEnd + 4);
    return response;
}

int FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLen = sizeof addr;
    bind(fd, (sockaddr*)&addr, sizeof addr);
    getsockname(fd, (sockaddr*)&addr, &nLen);
    close(fd);
    return ntohs(addr.sin_port);
}

bool HaveLighttpd()
{
    return access("/usr/sbin/lighttpd", X_OK) == 0 || access("/usr/bin/lighttpd", X_OK) == 0;
}

class DemoTest : public ::testing::Test {
protected:
    testutil::TempDir dir;
    std::string strBuild;
    int nPort = 0;
    pid_t pid = -1;

    void SetUp() override
    {
        if (!HaveLighttpd())
            GTEST_SKIP() << "lighttpd is not installed";
        // A build directory of its own, so a demo someone runs is not disturbed.
        strBuild = dir / "build";
        fs::create_directory(strBuild);
        for (const char* psz : {"/nel-form.cgi", "/nel-form-admin"})
            fs::copy_file(std::string(NEL_BINARY_DIR) + psz, strBuild + psz);
        nPort = FreePort();
        pid = fork();
        if (pid == 0) {
            setsid();
            int fdNull = open("/dev/null", O_RDWR);
            dup2(fdNull, 0);
            dup2(fdNull, 1);
            dup2(fdNull, 2);
            setenv("PORT", std::to_string(nPort).c_str(), 1);
            std::string strScript = std::string(NEL_SOURCE_DIR) + "/demo/demo.sh";
            execl("/bin/sh", "sh", strScript.c_str(), strBuild.c_str(), (char*)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 200 && Http(nPort, "GET", "/").nStatus == 0; i++)
            usleep(50000);
    }

    void TearDown() override
    {
        if (pid > 0) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Ctrl-C: the terminal signals the whole group; the demo ends with status 0.
    int Interrupt()
    {
        kill(-pid, SIGINT);
        int nWait = 0;
        for (int i = 0; i < 200 && waitpid(pid, &nWait, WNOHANG) == 0; i++)
            usleep(50000);
        int nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : -1;
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, WNOHANG);
        pid = -1;
        return nStatus;
    }
};

TEST_F(DemoTest, ServesTheFormAndDeniesTheInstallationFiles)
{
    Response form = Http(nPort, "GET", "/");
    ASSERT_EQ(form.nStatus, 200);
    EXPECT_NE(form.strBody.find("action=\"/cgi-bin/nel-form.cgi\""), std::string::npos);
    EXPECT_NE(form.strBody.find("href=\"/outbox.cgi\""), std::string::npos);
    EXPECT_EQ(Http(nPort, "GET", "/cgi-bin/skin/utf8/style.css").nStatus, 200);
    for (const char* psz : {"/cgi-bin/dat-system.dat", "/cgi-bin/dat-message.dat",
                            "/cgi-bin/data/default/default0.dat", "/cgi-bin/%64ata/default/default0.dat",
                            "/cgi-bin/nel-form.cgi.log", "/cgi-bin/lockfile.lock", "/cgi-bin/nel-form-admin",
                            "/cgi-bin/sys-signature", "/cgi-bin/skin%2F..%2Fdat-system.dat"})
        EXPECT_EQ(Http(nPort, "GET", psz).nStatus, 403) << psz;

    Response check = Http(nPort, "POST", "/cgi-bin/nel-form.cgi", procrun::kSampleEntries + "&submit=1");
    ASSERT_EQ(check.nStatus, 200);
    EXPECT_NE(check.strBody.find("name=\"submit_send\""), std::string::npos) << check.strBody;
    EXPECT_NE(check.strBody.find("<link href=\"/cgi-bin/skin/utf8/style.css\""), std::string::npos);
    EXPECT_EQ(Interrupt(), 0);
}

TEST_F(DemoTest, ConfirmedFormEndsUpDecodedInTheOutbox)
{
    Response thanks = Http(nPort, "POST", "/cgi-bin/nel-form.cgi", procrun::kSampleEntries + "&submit_send=1");
    ASSERT_EQ(thanks.nStatus, 200);
    EXPECT_NE(thanks.strBody.find("<main class=\"card thanks\">"), std::string::npos) << thanks.strBody;

    int nMails = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(strBuild + "/demo/outbox"))
        nMails += e.path().extension() == ".eml";
    EXPECT_EQ(nMails, 2);  // the owner's mail and the visitor's copy

    // The outbox page decodes the mails back into text (UTF-8 here):
    // one summary line per mail (date, to, subject), the mail itself behind it.
    Response outbox = Http(nPort, "GET", "/outbox.cgi");
    ASSERT_EQ(outbox.nStatus, 200);
    std::string strSummary = "<summary><span class=\"date\">";
    size_t nFirst = outbox.strBody.find(strSummary);
    ASSERT_NE(nFirst, std::string::npos) << outbox.strBody;
    EXPECT_NE(outbox.strBody.find(strSummary, nFirst + 1), std::string::npos) << "two mails";
    EXPECT_NE(outbox.strBody.find("</span><span class=\"to\">taro@example.jp</span>"
                                  "<span class=\"subject\">お問い合わせ：在庫"),
              std::string::npos) << outbox.strBody;
    EXPECT_NE(outbox.strBody.find("お問い合わせ内容 = 一行目\n二行目"), std::string::npos) << outbox.strBody;
    EXPECT_EQ(Interrupt(), 0);
}

// The README's last step of every guide, against the demo's lighttpd: the
// confirmation page, a test submission into the outbox, the data refused.
TEST_F(DemoTest, SelftestPassesOnTheDemo)
{
    std::string strCgiDir = strBuild + "/demo/site/cgi-bin";
    procrun::Result r = procrun::Run({strBuild + "/nel-form-admin", "-d", strCgiDir, "selftest", "--send",
                                      "http://127.0.0.1:" + std::to_string(nPort) + "/cgi-bin/nel-form.cgi"},
                                     strCgiDir);
    EXPECT_EQ(r.nStatus, 0) << r.strOut << r.strErr;
    EXPECT_EQ(r.strOut.find("FAIL"), std::string::npos) << r.strOut;
    for (const char* psz : {"dat-system.dat", "data/default/default0.dat", "nel-form.cgi.log",
                            "lockfile.lock", "sys-signature", "nel-form-admin"})
        EXPECT_NE(r.strOut.find(std::string("GET /cgi-bin/") + psz + ": refused (HTTP 403)"), std::string::npos)
            << psz << "\n" << r.strOut;
    int nMails = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(strBuild + "/demo/outbox"))
        nMails += e.path().extension() == ".eml";
    EXPECT_EQ(nMails, 2);  // the owner's mail and the copy, which goes to the owner too
    EXPECT_EQ(Interrupt(), 0);
}

std::string Readme() { return testutil::ReadText(std::string(NEL_SOURCE_DIR) + "/README.md"); }

// The README's lighttpd guide writes the rules the demo serves, word for word.
TEST(GuideText, LighttpdRulesAreTheDemos)
{
    std::string strReadme = Readme();
    std::string strHead = "tee /etc/lighttpd/conf-available/50-nel-form.conf >/dev/null <<'EOF'\n";
    size_t nStart = strReadme.find(strHead);
    ASSERT_NE(nStart, std::string::npos);
    nStart += strHead.size();
    std::string strGuide = strReadme.substr(nStart, strReadme.find("\nEOF\n", nStart) + 1 - nStart);

    std::string strConf = testutil::ReadText(std::string(NEL_SOURCE_DIR) + "/demo/lighttpd.conf");
    std::string strMark = "# The README's lighttpd guide: from here to the end, as it stands there.\n";
    size_t nMark = strConf.find(strMark);
    ASSERT_NE(nMark, std::string::npos);
    EXPECT_EQ(strConf.substr(nMark + strMark.size()), strGuide);
}

}  // namespace

// The README quotes the shipped .htaccess: its directives, without the comments.
TEST(GuideText, ApacheQuoteIsTheShippedHtaccess)
{
    std::string strReadme = Readme();
    size_t nStart = strReadme.find("```apache\n");
    ASSERT_NE(nStart, std::string::npos);
    nStart += 10;
    std::string strQuote = strReadme.substr(nStart, strReadme.find("```\n", nStart) - nStart);

    std::istringstream in(testutil::ReadText(std::string(NEL_SOURCE_DIR) + "/sample/.htaccess"));
    std::string strLine, strDirectives;
    while (std::getline(in, strLine))
        if (!strLine.empty() && strLine[0] != '#')
            strDirectives += strLine + "\n";
    EXPECT_EQ(strQuote, strDirectives);
}
