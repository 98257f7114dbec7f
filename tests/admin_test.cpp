// nel-form-admin, run as the site owner would run it, on a copy of the sample installation.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "nelconfig.h"
#include "procrun.h"

namespace fs = std::filesystem;
using testutil::FileMode;
using testutil::ReadText;
using testutil::WriteText;

namespace {

// 一行目 / 二行目: 100% + a=b & c / 　全角の空白と「かな」 / 表示 (Shift_JIS; 表 ends in 0x5C)
const std::string kJapanese =
    "\x88\xEA\x8D\x73\x96\xDA\n"
    "\x93\xF1\x8D\x73\x96\xDA: 100% + a=b & c\n"
    "\x81\x40\x91\x53\x8A\x70\x82\xCC\x8B\xF3\x94\x92\x82\xC6\x81\x75\x82\xA9\x82\xC8\x81\x76\n"
    "\x95\x5C\x8E\xA6";

// The file encoding, written out independently: letters, digits and *-._
// stay, a blank becomes "+", every other byte "%XX".
std::string PercentEncoded(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (isalnum(c) || std::string("*-._").find(c) != std::string::npos) {
            out += (char)c;
        } else if (c == ' ') {
            out += '+';
        } else {
            char buf[4];
            snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// Replaces the line "key=..." of a settings file (the first one) with "key=value".
void SetLine(const std::string& strPath, const std::string& strKey, const std::string& strValue)
{
    std::istringstream in(ReadText(strPath));
    std::string strLine, strOut;
    bool bDone = false;
    while (std::getline(in, strLine)) {
        if (!bDone && strLine.compare(0, strKey.size() + 1, strKey + "=") == 0) {
            strLine = strKey + "=" + strValue;
            bDone = true;
        }
        strOut += strLine + "\n";
    }
    if (!bDone)
        strOut += strKey + "=" + strValue + "\n";
    WriteText(strPath, strOut);
}

void ReplaceInFile(const std::string& strPath, const std::string& strFrom, const std::string& strTo)
{
    std::string s = ReadText(strPath);
    for (size_t n = s.find(strFrom); n != std::string::npos; n = s.find(strFrom, n + strTo.size()))
        s.replace(n, strFrom.size(), strTo);
    WriteText(strPath, s);
}

class AdminTest : public ::testing::Test {
protected:
    testutil::TempDir dir;
    std::string strForm;

    void SetUp() override
    {
        ASSERT_FALSE(dir.strPath.empty());
        std::string strSource = NEL_SOURCE_DIR;
        fs::copy(strSource + "/sample", dir.strPath, fs::copy_options::recursive);
        fs::copy(strSource + "/skin", dir / "skin", fs::copy_options::recursive);
        fs::remove_all(dir / "htdocs");
        WriteText(dir / "nel-form.cgi", "#!/bin/sh\n");
        chmod((dir / "nel-form.cgi").c_str(), 0755);
        SetLine(dir / "dat-system.dat", "sendmail", "/bin/true");
        strForm = dir / "data/default/default0.dat";
    }

    procrun::Result Admin(std::vector<std::string> args, const std::string& strIn = "")
    {
        args.insert(args.begin(), {std::string(NEL_BINARY_DIR) + "/nel-form-admin", "-d", dir.strPath});
        return procrun::Run(args, dir.strPath, strIn);
    }
};

TEST_F(AdminTest, MultiLineJapaneseValueRoundTripsThroughTheFile)
{
    std::string strBefore = ReadText(strForm);
    procrun::Result set = Admin({"set", "default/0", "mailhead", "-f", "-"}, kJapanese + "\n");
    ASSERT_EQ(set.nStatus, 0) << set.strErr;
    EXPECT_EQ(set.strErr, "");

    std::string strFile = ReadText(strForm);
    EXPECT_NE(strFile.find("\nmailhead=" + PercentEncoded(kJapanese) + "\n"), std::string::npos) << strFile;
    EXPECT_NE(strFile.find("\nmailto=webmaster%40example.com\n"), std::string::npos);

    procrun::Result get = Admin({"get", "default", "mailhead"});
    EXPECT_EQ(get.nStatus, 0);
    EXPECT_EQ(get.strOut, kJapanese + "\n");

    // What the CGI reads: the library's own reader gives the same bytes back.
    CNelConfig cfg;
    cfg.bPerHex = true;
    ASSERT_EQ(cfg.ReadFile(strForm.c_str()), 14);
    EXPECT_EQ(std::string(cfg.Value("mailhead").pszText), kJapanese);
    EXPECT_EQ(std::string(cfg.Value("mailto").pszText), "webmaster@example.com");
    EXPECT_NE(strBefore, strFile);

    procrun::Result list = Admin({"list", "default"});
    std::string strIndented = kJapanese;
    for (size_t n = strIndented.find('\n'); n != std::string::npos; n = strIndented.find('\n', n + 2))
        strIndented.insert(n + 1, "\t");
    EXPECT_NE(list.strOut.find("\nmailhead=" + strIndented + "\n"), std::string::npos) << list.strOut;

    // The lock file the tool made has the installation's fmode666 (0600 in the sample).
    EXPECT_EQ(FileMode(dir / "lockfile.lock"), 0600);
}

TEST_F(AdminTest, ValuesFromFilesAndArguments)
{
    WriteText(dir / "foot.txt", "--\r\n" "\x95\x5C\x8E\xA6" " 100%\r\n");
    ASSERT_EQ(Admin({"set", "default", "mailfoot", "-f", dir / "foot.txt"}).nStatus, 0);
    EXPECT_EQ(Admin({"get", "default", "mailfoot"}).strOut, "--\n" "\x95\x5C\x8E\xA6" " 100%\n");

    ASSERT_EQ(Admin({"set", "default", "mailtitle", "a+b %41 c"}).nStatus, 0);
    EXPECT_EQ(Admin({"get", "default/0", "mailtitle"}).strOut, "a+b %41 c\n");
    EXPECT_NE(ReadText(strForm).find("\nmailtitle=a%2Bb+%2541+c\n"), std::string::npos);

    ASSERT_EQ(Admin({"set", "default", "mailcc", ""}).nStatus, 0);
    EXPECT_EQ(Admin({"get", "default", "mailcc"}).strOut, "\n");
}

TEST_F(AdminTest, SystemAndMessageFiles)
{
    fs::remove(dir / "dat-system.dat");
    ASSERT_EQ(Admin({"set", "--system", "opt_trace", "1"}).nStatus, 0);
    EXPECT_EQ(ReadText(dir / "dat-system.dat"), "opt_trace=1\n");
    ASSERT_EQ(Admin({"set", "--system", "sendmail", "/usr/sbin/sendmail -oi"}).nStatus, 0);
    EXPECT_EQ(ReadText(dir / "dat-system.dat"), "opt_trace=1\nsendmail=%2Fusr%2Fsbin%2Fsendmail+-oi\n");

    // Messages are stored as they stand, one line each.
    std::string strMsg = "\x91\x97\x90\x4D" " %USERTO% <br>";
    ASSERT_EQ(Admin({"set", "--messages", "msg21", strMsg}).nStatus, 0);
    EXPECT_NE(ReadText(dir / "dat-message.dat").find("\nmsg21=" + strMsg + "\n"), std::string::npos);
    EXPECT_EQ(Admin({"get", "--messages", "msg21"}).strOut, strMsg + "\n");
}

TEST_F(AdminTest, CreateMakesAFormWithEveryKey)
{
    procrun::Result create = Admin({"create", "shop/2"});
    ASSERT_EQ(create.nStatus, 0) << create.strErr;
    EXPECT_EQ(ReadText(dir / "data/shop/shop2.dat"),
              "skindir=skin%2Fdefault%2F\nskinurl=\nstylesheet=\norderby=\nsubject=\nessential=\n"
              "mailtag=\nmailtitle=\nmailhead=\nmailfoot=\nmailto=\nmailcc=\nmailfrom=\n"
              "mailtimeout=\n");
    EXPECT_EQ(FileMode(dir / "data/shop") & 0700, 0700);

    ASSERT_EQ(Admin({"create", "shop"}).nStatus, 0);
    EXPECT_TRUE(fs::exists(dir / "data/shop/shop0.dat"));

    procrun::Result again = Admin({"create", "shop/2"});
    EXPECT_EQ(again.nStatus, 1);
    EXPECT_NE(again.strErr.find("already exists"), std::string::npos) << again.strErr;
}

TEST_F(AdminTest, RefusesWhatTheCgiWouldMisreadAndLeavesFilesAlone)
{
    struct Case {
        std::vector<std::string> args;
        std::string strIn;
        int nStatus;
        std::string strError;
    } cases[] = {
        {{"set", "default", "mailtoo", "x"}, "", 1, "unknown key \"mailtoo\""},
        {{"set", "../etc", "mailto", "a@b"}, "", 1, "not a form"},
        {{"set", "a/b/c", "mailto", "a@b"}, "", 1, "not a form"},
        {{"set", "..", "mailto", "a@b"}, "", 1, "not a form"},
        {{"set", "a b", "mailto", "a@b"}, "", 1, "not a form"},
        {{"create", "default/"}, "", 1, "not a form"},
        {{"set", "nobody", "mailto", "a@b"}, "", 1, "nel-form-admin create nobody/0"},
        {{"get", "nobody/1", "mailto"}, "", 1, "cannot read data/nobody/nobody1.dat"},
        {{"set", "--messages", "msg20", "-f", "-"}, "line 1\nline 2\n", 1, "one line"},
        {{"set", "--system", "maxbody", "0"}, "", 1, "positive number"},
        {{"set", "--system", "fmode666", "0699"}, "", 1, "octal"},
        {{"set", "default", "mailhead", "-f", "/nonexistent/file"}, "", 1, "cannot read /nonexistent/file"},
        {{"set", "default", "mailhead", "-f", "-"}, std::string("a\0b", 3), 1, "NUL"},
        {{"create", "--system"}, "", 1, "give USER"},
        {{"frobnicate"}, "", 2, "usage:"},
        {{"get", "default"}, "", 2, "usage:"},
    };
    std::string strForm0 = ReadText(strForm), strSystem = ReadText(dir / "dat-system.dat");
    std::string strMessages = ReadText(dir / "dat-message.dat");
    for (const Case& c : cases) {
        procrun::Result r = Admin(c.args, c.strIn);
        EXPECT_EQ(r.nStatus, c.nStatus) << c.args[0] << " " << c.args[1];
        EXPECT_NE(r.strErr.find(c.strError), std::string::npos) << r.strErr;
    }
    EXPECT_EQ(ReadText(strForm), strForm0);
    EXPECT_EQ(ReadText(dir / "dat-system.dat"), strSystem);
    EXPECT_EQ(ReadText(dir / "dat-message.dat"), strMessages);
    EXPECT_FALSE(fs::exists(dir / "data/etc"));
    EXPECT_FALSE(fs::exists(dir / "data/nobody"));
}

TEST_F(AdminTest, WarnsAboutLikelyMistakesButStores)
{
    procrun::Result r = Admin({"set", "default", "mailto", "\xE3\x81\x82"});  // あ in UTF-8, no "@"
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_NE(r.strErr.find("not a mail address"), std::string::npos) << r.strErr;
    EXPECT_NE(r.strErr.find("looks like UTF-8"), std::string::npos) << r.strErr;
    EXPECT_EQ(Admin({"set", "default", "mailto", "\x82\xA0@example.jp"}).strErr, "");  // あ in Shift_JIS
}

TEST_F(AdminTest, ReplacingKeepsTheFileMode)
{
    chmod(strForm.c_str(), 0640);
    ASSERT_EQ(Admin({"set", "default", "mailto", "owner@example.jp"}).nStatus, 0);
    EXPECT_EQ(FileMode(strForm), 0640);
    for (const fs::directory_entry& e : fs::directory_iterator(dir / "data/default"))
        EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << e.path();
}

TEST_F(AdminTest, WritesUnderTheLockTheCgiUses)
{
    pid_t pid = testutil::HoldLock(dir / "lockfile.lock", 300);
    ASSERT_GT(pid, 0);
    procrun::Result waited = Admin({"set", "default", "mailto", "after@example.jp"});
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(waited.nStatus, 0) << waited.strErr;
    EXPECT_EQ(Admin({"get", "default", "mailto"}).strOut, "after@example.jp\n");

    std::string strBefore = ReadText(strForm);
    pid = testutil::HoldLock(dir / "lockfile.lock", 20000);
    ASSERT_GT(pid, 0);
    procrun::Result refused = Admin({"set", "default", "mailto", "never@example.jp"});
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(refused.nStatus, 1);
    EXPECT_NE(refused.strErr.find("held by another process"), std::string::npos) << refused.strErr;
    EXPECT_EQ(ReadText(strForm), strBefore);
}

TEST_F(AdminTest, CheckPassesTheSampleInstallation)
{
    procrun::Result r = Admin({"check"});
    EXPECT_EQ(r.nStatus, 0) << r.strOut;
    EXPECT_NE(r.strOut.find("1 form checked: 0 errors"), std::string::npos) << r.strOut;
    EXPECT_NE(r.strOut.find("mailto is still the sample address"), std::string::npos);
}

TEST_F(AdminTest, CheckFindsTheMistakesThatBreakAForm)
{
    struct Case {
        const char* pszName;
        std::function<void(const std::string&)> apply;
        std::string strFinding;
    } cases[] = {
        {"mailto without @", [](const std::string& d) { SetLine(d + "/data/default/default0.dat", "mailto", "webmaster"); },
         "error: data/default/default0.dat: mailto \"webmaster\" has no \"@\""},
        {"no recipient", [](const std::string& d) {
             SetLine(d + "/data/default/default0.dat", "mailto", "");
             SetLine(d + "/data/default/default0.dat", "mailtag", ""); },
         "neither mailto nor mailtag"},
        {"no %DATA%", [](const std::string& d) { ReplaceInFile(d + "/skin/default/templ_check.html", "%DATA%", ""); },
         "error: skin/default/templ_check.html: lacks %DATA%"},
        {"no %RETURN_CGI%", [](const std::string& d) { ReplaceInFile(d + "/skin/default/templ_check.html", "%RETURN_CGI%", "/x"); },
         "lacks %RETURN_CGI%"},
        {"no submit_send", [](const std::string& d) { ReplaceInFile(d + "/skin/default/templ_check.html", "submit_send", "go"); },
         "lacks submit_send"},
        {"no %MESSAGE%", [](const std::string& d) { ReplaceInFile(d + "/skin/default/templ_error.html", "%MESSAGE%", ""); },
         "templ_error.html: lacks %MESSAGE%"},
        {"no thanks page", [](const std::string& d) { fs::remove(d + "/skin/default/templ_thanks.html"); },
         "error: skin/default/templ_thanks.html: missing"},
        {"no messages", [](const std::string& d) { fs::remove(d + "/dat-message.dat"); },
         "error: dat-message.dat: missing"},
        {"msg17 missing", [](const std::string& d) { SetLine(d + "/dat-message.dat", "msg17", ""); },
         "msg17 missing"},
        {"world-writable form", [](const std::string& d) { chmod((d + "/data/default/default0.dat").c_str(), 0666); },
         "error: data/default/default0.dat: writable by everybody"},
        {"world-writable data", [](const std::string& d) { chmod((d + "/data").c_str(), 0777); },
         "error: data: writable by everybody"},
        {"CGI not executable", [](const std::string& d) { chmod((d + "/nel-form.cgi").c_str(), 0644); },
         "nel-form.cgi: not executable"},
        {"CGI missing", [](const std::string& d) { fs::remove(d + "/nel-form.cgi"); },
         "nel-form.cgi: missing"},
        {"no data", [](const std::string& d) { fs::remove_all(d + "/data"); }, "error: data/: missing"},
        {"skindir without /", [](const std::string& d) { SetLine(d + "/data/default/default0.dat", "skindir", "skin/default"); },
         "must end in \"/\""},
        {"skindir missing", [](const std::string& d) { SetLine(d + "/data/default/default0.dat", "skindir", "skin/blue/"); },
         "skindir \"skin/blue/\" is not a directory"},
        {"sendmail missing", [](const std::string& d) { SetLine(d + "/dat-system.dat", "sendmail", "/nonexistent/sendmail"); },
         "sendmail \"/nonexistent/sendmail\" is not an executable file"},
    };
    for (const Case& c : cases) {
        testutil::TempDir copy;
        fs::copy(dir.strPath, copy.strPath, fs::copy_options::recursive);
        c.apply(copy.strPath);
        procrun::Result r = procrun::Run(
            {std::string(NEL_BINARY_DIR) + "/nel-form-admin", "-d", copy.strPath, "check"}, copy.strPath);
        EXPECT_EQ(r.nStatus, 1) << c.pszName << "\n" << r.strOut;
        EXPECT_NE(r.strOut.find(c.strFinding), std::string::npos) << c.pszName << "\n" << r.strOut;
    }
}

TEST_F(AdminTest, CheckWarnsAboutTemplateTraps)
{
    ReplaceInFile(dir / "skin/default/templ_thanks.html", "\t<h1>", "    <h1>");
    ReplaceInFile(dir / "skin/default/templ_thanks.html", "<link href=\"style.css\" rel=\"stylesheet\">",
                  "<link rel=\"stylesheet\" href=\"style.css\">");
    SetLine(dir / "dat-system.dat", "opt_trace", "1");
    procrun::Result r = Admin({"check"});
    EXPECT_EQ(r.nStatus, 0) << r.strOut;
    EXPECT_NE(r.strOut.find("templ_thanks.html: line 12: two blanks in a row vanish"), std::string::npos) << r.strOut;
    EXPECT_NE(r.strOut.find("templ_thanks.html: the style sheet tag must begin with <link href=\""), std::string::npos);
    EXPECT_NE(r.strOut.find("opt_trace is on"), std::string::npos);
}

// Run as root in an installation that belongs to another user (the CGI's),
// the tool gives what it makes to that user, and check looks as that user at
// what the CGI must write: a lock file left root's with mode 0600 turns
// every visitor away, so it is an error.
TEST_F(AdminTest, AsRootItWorksForTheInstallationOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const uid_t nOwner = 65534;  // nobody
    auto giveAll = [&] {
        ASSERT_EQ(lchown(dir.strPath.c_str(), nOwner, nOwner), 0);
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir.strPath))
            ASSERT_EQ(lchown(e.path().c_str(), nOwner, nOwner), 0);
    };
    auto ownerOf = [](const std::string& strPath) {
        struct stat st;
        return stat(strPath.c_str(), &st) == 0 ? static_cast<long>(st.st_uid) : -1L;
    };
    giveAll();
    ASSERT_EQ(Admin({"set", "default", "mailto", "owner@example.jp"}).nStatus, 0);
    ASSERT_EQ(Admin({"create", "shop/1"}).nStatus, 0);
    ASSERT_EQ(Admin({"set", "shop/1", "mailto", "shop@example.jp"}).nStatus, 0);
    for (const char* pszPath : {"lockfile.lock", "data/default/default0.dat", "data/shop",
                                "data/shop/shop1.dat"})
        EXPECT_EQ(ownerOf(dir / pszPath), static_cast<long>(nOwner)) << pszPath;
    EXPECT_EQ(FileMode(dir / "lockfile.lock"), 0600);
    procrun::Result r = Admin({"check"});
    EXPECT_EQ(r.nStatus, 0) << r.strOut;

    ASSERT_EQ(chown((dir / "lockfile.lock").c_str(), 0, 0), 0);
    SetLine(dir / "dat-system.dat", "opt_trace", "1");
    WriteText(dir / "nel-form.cgi.log", "");
    chmod((dir / "nel-form.cgi.log").c_str(), 0600);
    ASSERT_EQ(chown((dir / "data").c_str(), 0, 0), 0);
    r = Admin({"check"});
    EXPECT_EQ(r.nStatus, 1) << r.strOut;
    for (const char* pszFinding :
         {"error: lockfile.lock: cannot be written by nobody (owner root, mode 0600): every "
          "visitor gets msg91 (chown nobody lockfile.lock, or delete it)",
          "error: nel-form.cgi.log: cannot be written by nobody (owner root, mode 0600)",
          "warning: data: no files can be made in it by nobody"})
        EXPECT_NE(r.strOut.find(pszFinding), std::string::npos) << pszFinding << "\n" << r.strOut;
}

}  // namespace
