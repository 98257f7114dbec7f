// nel-form-admin, run as the site owner would run it, on a copy of the sample installation.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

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
    // Kept apart from the tool's own encoder, so that an error there cannot hide in the expected
    // values. A line feed gives "%0A" and 0x88 gives "%88".
    std::string out;
    // The bytes are taken as unsigned: isalnum is undefined for negative values, and %02X would
    // print a negative int with eight digits.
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
    // The value is written as it stands, so callers pass it through PercentEncoded first when it
    // holds bytes the file format encodes. Lines come back with a line feed, including a last line
    // that had none.
    std::istringstream in(ReadText(strPath));
    std::string strLine, strOut;
    bool bDone = false;
    while (std::getline(in, strLine)) {
        // Compares the key together with its "=", so "mailto" does not match a line that starts
        // with "mailtoo=".
        if (!bDone && strLine.compare(0, strKey.size() + 1, strKey + "=") == 0) {
            strLine = strKey + "=" + strValue;
            bDone = true;
        }
        strOut += strLine + "\n";
    }
    // A key the file lacks is appended, so a test can rely on the setting being there afterwards.
    if (!bDone)
        strOut += strKey + "=" + strValue + "\n";
    WriteText(strPath, strOut);
}

void ReplaceInFile(const std::string& strPath, const std::string& strFrom, const std::string& strTo)
{
    std::string s = ReadText(strPath);
    // The search goes on behind the inserted text, so a replacement that contains strFrom is not
    // replaced again. strFrom must not be empty. Text that is not found leaves the contents as
    // they were.
    for (size_t n = s.find(strFrom); n != std::string::npos; n = s.find(strFrom, n + strTo.size()))
        s.replace(n, strFrom.size(), strTo);
    WriteText(strPath, s);
}

// Each test gets its own temporary copy of the sample and the skins, so tests may damage files
// freely. Admin runs the real program on that copy as a separate process, and the tests judge its
// exit status, its output and the files it leaves.
class AdminTest : public ::testing::Test {
protected:
    testutil::TempDir dir;
    std::string strForm;

    void SetUp() override
    {
        // With an empty path the copies and removals below would work on the wrong place, so the
        // test stops here.
        ASSERT_FALSE(dir.strPath.empty());
        std::string strSource = NEL_SOURCE_DIR;
        fs::copy(strSource + "/sample", dir.strPath, fs::copy_options::recursive);
        fs::copy(strSource + "/skin", dir / "skin", fs::copy_options::recursive);
        fs::remove_all(dir / "htdocs");
        // A small script with its execute bits set is enough: the tests here do not run the CGI,
        // while check wants the file present and executable.
        WriteText(dir / "nel-form.cgi", "#!/bin/sh\n");
        chmod((dir / "nel-form.cgi").c_str(), 0755);
        // A program that exists on the test machine, so that check has no complaint about sendmail
        // unless a case sets another path.
        SetLine(dir / "dat-system.dat", "sendmail", "/bin/true");
        // The file behind both "default" and "default/0".
        strForm = dir / "data/default/default0.dat";
    }

    // Runs the tool on a terminal of the locale given (the C locale: a
    // terminal whose code the tool does not know, so it shows bytes as stored).
    procrun::Result Admin(std::vector<std::string> args, const std::string& strIn = "",
                          const char* pszLocale = "C")
    {
        // The program and its -d option go in front, so a test lists just the command and its
        // arguments.
        args.insert(args.begin(), {std::string(NEL_BINARY_DIR) + "/nel-form-admin", "-d", dir.strPath});
        // LC_ALL overrides the other locale variables, so the locale of whoever runs the tests has
        // no influence.
        return procrun::Run(args, dir.strPath, strIn, {std::string("LC_ALL=") + pszLocale});
    }
};

// 一行目 / 二行目: 100% + a=b & c / 　全角の空白と「かな」 / 表示, as UTF-8
const std::string kJapaneseUtf8 = "一行目\n二行目: 100% + a=b & c\n　全角の空白と「かな」\n表示";

// A form with a charset holds its texts in it, whatever code they are given
// in; a form without one holds the bytes as given. What the tool stored is
// what the CGI reads.
TEST_F(AdminTest, MultiLineJapaneseValueRoundTripsThroughTheFile)
{
    // The first row is converted from Shift_JIS to UTF-8, the second is UTF-8 already, and the
    // third has no charset and keeps its Shift_JIS bytes.
    const struct {
        const char* pszCharset;  // of the form
        std::string strGiven;
        std::string strStored;
    } cases[] = {
        {"utf-8", kJapanese, kJapaneseUtf8},
        {"utf-8", kJapaneseUtf8, kJapaneseUtf8},
        {"", kJapanese, kJapanese},
    };
    for (const auto& c : cases) {
        SetLine(strForm, "charset", c.pszCharset);
        // Puts a known short value in place before each round, so the value of the round before
        // cannot make the checks pass.
        SetLine(strForm, "mailhead", "x");
        std::string strBefore = ReadText(strForm);
        // "-f -" reads the value from standard input. The line feed added here is not part of what
        // is expected in the file.
        procrun::Result set = Admin({"set", "default/0", "mailhead", "-f", "-"}, c.strGiven + "\n");
        ASSERT_EQ(set.nStatus, 0) << set.strErr;
        EXPECT_EQ(set.strErr, "");

        std::string strFile = ReadText(strForm);
        // The line feeds on both sides tie the match to a whole line: the key at its start and
        // nothing behind the value.
        EXPECT_NE(strFile.find("\nmailhead=" + PercentEncoded(c.strStored) + "\n"), std::string::npos) << strFile;
        EXPECT_NE(strFile.find("\nmailto=webmaster@example.com\n"), std::string::npos);  // untouched

        procrun::Result get = Admin({"get", "default", "mailhead"});
        EXPECT_EQ(get.nStatus, 0);
        // get ends its output with one line feed, which is not part of the stored value.
        EXPECT_EQ(get.strOut, c.strStored + "\n");

        // What the CGI reads: the library's own reader gives the same bytes back.
        CNelConfig cfg;
        // Set before reading, since the values compared below are the decoded ones while the file
        // holds them percent-encoded.
        cfg.bPerHex = true;
        ASSERT_EQ(cfg.ReadFile(strForm.c_str()), 16);
        EXPECT_EQ(std::string(cfg.Value("mailhead").pszText), c.strStored);
        EXPECT_EQ(std::string(cfg.Value("mailto").pszText), "webmaster@example.com");
        EXPECT_NE(strBefore, strFile);

        procrun::Result list = Admin({"list", "default"});
        // list starts the further lines of a value with a tab, so that they cannot be taken for a
        // new key.
        std::string strIndented = c.strStored;
        // n + 2 steps over the line feed and the tab just inserted.
        for (size_t n = strIndented.find('\n'); n != std::string::npos; n = strIndented.find('\n', n + 2))
            strIndented.insert(n + 1, "\t");
        EXPECT_NE(list.strOut.find("\nmailhead=" + strIndented + "\n"), std::string::npos) << list.strOut;
    }

    // The lock file the tool made has the installation's fmode666 (0600 in the sample).
    EXPECT_EQ(FileMode(dir / "lockfile.lock"), 0600);
}

// On a terminal whose code the locale names, values are shown in it and
// taken from it: the Shift_JIS a form without charset holds is shown as
// UTF-8 and stays Shift_JIS in the file.
TEST_F(AdminTest, TerminalEncoding)
{
    // Both settings are written directly and not through the tool, so the bytes in the file are
    // known before anything is shown.
    SetLine(strForm, "charset", "");
    SetLine(strForm, "mailtitle", PercentEncoded(kJapanese));
    EXPECT_EQ(Admin({"get", "default", "mailtitle"}, "", "C.UTF-8").strOut, kJapaneseUtf8 + "\n");
    // The same file in the C locale comes out as stored, without conversion.
    EXPECT_EQ(Admin({"get", "default", "mailtitle"}).strOut, kJapanese + "\n");

    // With a charset set, the UTF-8 argument has to be converted before it is stored. mailtitle
    // still holds the Shift_JIS text from above, which list shows below.
    SetLine(strForm, "charset", "shift_jis");
    ASSERT_EQ(Admin({"set", "default", "mailfoot", kJapaneseUtf8}, "", "C.UTF-8").nStatus, 0);
    EXPECT_NE(ReadText(strForm).find("\nmailfoot=" + PercentEncoded(kJapanese) + "\n"), std::string::npos);
    procrun::Result list = Admin({"list", "default"}, "", "C.UTF-8");
    EXPECT_NE(list.strOut.find("\nmailtitle=一行目\n\t二行目"), std::string::npos) << list.strOut;
}

// set rewrites the one line the CGI takes the key from and leaves every other
// byte of the file as it was: the owner's notes, blank lines, order, line ends.
TEST_F(AdminTest, SetKeepsCommentsOrderAndLineEnds)
{
    // strBefore and strAfter are whole files, so a change to any other byte fails the case. Cases
    // without a pszWarning must leave standard error empty.
    struct Case {
        const char* pszName;
        const char* pszTarget;  // "default" (data/default/default0.dat) or "--messages"
        std::string strBefore;
        std::string strKey, strValue;
        std::string strAfter;
        const char* pszWarning;  // expected on standard error, or null for none
    } cases[] = {
        {"in place among comments and blank lines", "default",
         "# my notes\n\nmailto=old%40shop.test\n# the Cc:\n\nmailcc=x\n", "mailto", "new@shop.test",
         "# my notes\n\nmailto=new%40shop.test\n# the Cc:\n\nmailcc=x\n", nullptr},
        {"absent key appended", "default", "# notes\nsubject=a\n", "orderby", "c d",
         "# notes\nsubject=a\norderby=c+d\n", nullptr},
        {"only the first of two lines, the one the CGI reads", "default", "subject=a\nsubject=b\n",
         "subject", "c", "subject=c\nsubject=b\n", nullptr},
        {"a key written encoded", "default", "subj%65ct=a\nx=1\n", "subject", "c", "subject=c\nx=1\n", nullptr},
        {"a commented-out line stays a comment", "default", "#subject=old\nsubject=a\n", "subject", "c",
         "#subject=old\nsubject=c\n", nullptr},
        {"key= with blanks is another key", "default", "subject =a\n", "subject", "c", "subject =a\nsubject=c\n", nullptr},
        {"CR LF line kept CR LF", "default", "# n\r\nsubject=a\r\norderby=b\r\n", "subject", "c",
         "# n\r\nsubject=c\r\norderby=b\r\n", nullptr},
        {"appended to a CR LF file", "default", "# n\r\nsubject=a\r\n", "mailtitle", "f",
         "# n\r\nsubject=a\r\nmailtitle=f\r\n", nullptr},
        {"multi-line value", "default", "# head\nmailhead=x\n", "mailhead", "line 1\nline 2",
         "# head\nmailhead=line+1%0Aline+2\n", nullptr},
        {"last line without its line end", "default", "# n\nsubject=a", "orderby", "c",
         "# n\nsubject=a\norderby=c\n", "had no line end"},
        {"the unterminated last line is the key", "default", "orderby=b\nsubject=a", "subject", "c",
         "orderby=b\nsubject=c\n", "had no line end"},
        {"an empty file", "default", "", "mailto", "a@b", "mailto=a%40b\n", nullptr},
        {"messages are stored as they stand", "--messages", "# mine\nmsg16=old\n\nmsg17=x\n", "msg16",
         "\x90\x56 <b>100%</b>", "# mine\nmsg16=\x90\x56 <b>100%</b>\n\nmsg17=x\n", nullptr},
    };
    for (const Case& c : cases) {
        // Form values are percent-encoded in the file and messages are not, so the target decides
        // both the file and the form in which strAfter is written.
        std::string strFile = std::string(c.pszTarget) == "--messages" ? dir / "dat-message.dat" : strForm;
        // The whole file is replaced, so a case does not depend on the ones before it.
        WriteText(strFile, c.strBefore);
        procrun::Result r = Admin({"set", c.pszTarget, c.strKey, c.strValue});
        EXPECT_EQ(r.nStatus, 0) << c.pszName << ": " << r.strErr;
        EXPECT_EQ(ReadText(strFile), c.strAfter) << c.pszName;
        if (c.pszWarning)
            EXPECT_NE(r.strErr.find(c.pszWarning), std::string::npos) << c.pszName << ": " << r.strErr;
        else
            EXPECT_EQ(r.strErr, "") << c.pszName;
        // Reads the value back by the same key, which shows that the line set wrote is also the
        // one get finds, for instance with two lines of one key.
        EXPECT_EQ(Admin({"get", c.pszTarget, c.strKey}).strOut, c.strValue + "\n") << c.pszName;
    }
}

TEST_F(AdminTest, ValuesFromFilesAndArguments)
{
    // The file ends its lines with CR LF, and the value is expected with plain line feeds and
    // without the last line end. The Shift_JIS bytes are expected as 表示 in UTF-8.
    WriteText(dir / "foot.txt", "--\r\n" "\x95\x5C\x8E\xA6" " 100%\r\n");  // Shift_JIS, for a UTF-8 form
    ASSERT_EQ(Admin({"set", "default", "mailfoot", "-f", dir / "foot.txt"}).nStatus, 0);
    EXPECT_EQ(Admin({"get", "default", "mailfoot"}).strOut, "--\n表示 100%\n");

    // An argument is taken literally: the plus and "%41" are characters of the value, not encoded
    // forms. In the file they become "%2B" and "%2541", so that decoding gives them back.
    ASSERT_EQ(Admin({"set", "default", "mailtitle", "a+b %41 c"}).nStatus, 0);
    EXPECT_EQ(Admin({"get", "default/0", "mailtitle"}).strOut, "a+b %41 c\n");
    EXPECT_NE(ReadText(strForm).find("\nmailtitle=a%2Bb+%2541+c\n"), std::string::npos);

    // An empty value is a valid one for this key, and get then prints just its line feed.
    ASSERT_EQ(Admin({"set", "default", "mailcc", ""}).nStatus, 0);
    EXPECT_EQ(Admin({"get", "default", "mailcc"}).strOut, "\n");
}

TEST_F(AdminTest, SystemAndMessageFiles)
{
    // Without the file, set has to make it. The result holds the one key that was set and no
    // defaults, and the second set adds its line behind the first.
    fs::remove(dir / "dat-system.dat");
    ASSERT_EQ(Admin({"set", "--system", "opt_trace", "1"}).nStatus, 0);
    EXPECT_EQ(ReadText(dir / "dat-system.dat"), "opt_trace=1\n");
    ASSERT_EQ(Admin({"set", "--system", "sendmail", "/usr/sbin/sendmail -oi"}).nStatus, 0);
    EXPECT_EQ(ReadText(dir / "dat-system.dat"), "opt_trace=1\nsendmail=%2Fusr%2Fsbin%2Fsendmail+-oi\n");

    // Messages are stored as they stand, one line each.
    std::string strMsg = "\x91\x97\x90\x4D" " %USERTO% <br>";
    // The value holds Shift_JIS bytes, percent signs and a tag. Percent-encoding would change all
    // three, so finding them unchanged in the file shows that messages are written raw.
    ASSERT_EQ(Admin({"set", "--messages", "msg21", strMsg}).nStatus, 0);
    EXPECT_NE(ReadText(dir / "dat-message.dat").find("\nmsg21=" + strMsg + "\n"), std::string::npos);
    EXPECT_EQ(Admin({"get", "--messages", "msg21"}).strOut, strMsg + "\n");
}

TEST_F(AdminTest, CreateMakesAFormWithEveryKey)
{
    // The directory data/shop does not exist yet, so create has to make it along with the file.
    // The 2 in "shop/2" becomes part of the file name.
    procrun::Result create = Admin({"create", "shop/2"});
    ASSERT_EQ(create.nStatus, 0) << create.strErr;
    // The whole file is compared, which fixes the order of the keys as well. skindir and charset
    // have values from the start; the other keys are there but empty, ready to be filled in.
    EXPECT_EQ(ReadText(dir / "data/shop/shop2.dat"),
              "skindir=skin%2Futf8%2F\nskinurl=\nstylesheet=\ncharset=utf-8\norderby=\nsubject=\n"
              "essential=\nmailtag=\nmailtitle=\nmailhead=\nmailfoot=\nmailto=\nmailcc=\nmailfrom=\n"
              "mailcharset=\nmailtimeout=\n");
    // Only the owner's bits are looked at, so the test does not depend on what group and others
    // may do.
    EXPECT_EQ(FileMode(dir / "data/shop") & 0700, 0700);

    // Without a number the form is number 0.
    ASSERT_EQ(Admin({"create", "shop"}).nStatus, 0);
    EXPECT_TRUE(fs::exists(dir / "data/shop/shop0.dat"));

    // A second create must not empty a form that may already be filled in.
    procrun::Result again = Admin({"create", "shop/2"});
    EXPECT_EQ(again.nStatus, 1);
    EXPECT_NE(again.strErr.find("already exists"), std::string::npos) << again.strErr;
}

TEST_F(AdminTest, RefusesWhatTheCgiWouldMisreadAndLeavesFilesAlone)
{
    // Status 1 is a request that was understood and refused, status 2 a command line that was not.
    // The value with a NUL is built with its length, because a plain literal would end at the NUL.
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
    // Taken once before the cases and compared once after them, so a refused command that wrote
    // anything shows up at the end.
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
    // A refused form name must leave no directory behind either.
    EXPECT_FALSE(fs::exists(dir / "data/etc"));
    EXPECT_FALSE(fs::exists(dir / "data/nobody"));
}

TEST_F(AdminTest, WarnsAboutLikelyMistakesButStores)
{
    SetLine(strForm, "charset", "");
    // One value with two faults, so both warnings are expected from a single run. The status stays
    // 0 because the value is stored all the same.
    procrun::Result r = Admin({"set", "default", "mailto", "\xE3\x81\x82"});  // あ in UTF-8, no "@"
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_NE(r.strErr.find("not a mail address"), std::string::npos) << r.strErr;
    EXPECT_NE(r.strErr.find("is UTF-8 and data/default/default0.dat has no charset"), std::string::npos)
        << r.strErr;
    // A form without a charset takes Shift_JIS bytes without comment, and this value has its "@".
    EXPECT_EQ(Admin({"set", "default", "mailto", "\x82\xA0@example.jp"}).strErr, "");  // あ in Shift_JIS
    // With the charset named, the same UTF-8 bytes that drew a warning above are in order.
    SetLine(strForm, "charset", "utf-8");
    EXPECT_EQ(Admin({"set", "default", "mailtitle", "\xE3\x81\x82"}).strErr, "");
}

TEST_F(AdminTest, ReplacingKeepsTheFileMode)
{
    // A mode that differs from the usual 0644 and 0600, so that a newly made file could hardly
    // have it by chance.
    chmod(strForm.c_str(), 0640);
    ASSERT_EQ(Admin({"set", "default", "mailto", "owner@example.jp"}).nStatus, 0);
    EXPECT_EQ(FileMode(strForm), 0640);
    // No file with ".new" in its name may stay behind in the form's directory after the
    // replacement.
    for (const fs::directory_entry& e : fs::directory_iterator(dir / "data/default"))
        EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << e.path();
}

TEST_F(AdminTest, WritesUnderTheLockTheCgiUses)
{
    // Another process takes the lock first. This hold is short enough for set to wait it out and
    // then succeed.
    pid_t pid = testutil::HoldLock(dir / "lockfile.lock", 300);
    ASSERT_GT(pid, 0);
    procrun::Result waited = Admin({"set", "default", "mailto", "after@example.jp"});
    // Collects the ended child, so that it does not stay behind as a zombie.
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(waited.nStatus, 0) << waited.strErr;
    EXPECT_EQ(Admin({"get", "default", "mailto"}).strOut, "after@example.jp\n");

    std::string strBefore = ReadText(strForm);
    // This hold is meant to outlast the tool's patience, so set has to give up without touching
    // the file.
    pid = testutil::HoldLock(dir / "lockfile.lock", 20000);
    ASSERT_GT(pid, 0);
    procrun::Result refused = Admin({"set", "default", "mailto", "never@example.jp"});
    // The holder is ended at once instead of being waited for; otherwise the test would last as
    // long as the hold.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(refused.nStatus, 1);
    EXPECT_NE(refused.strErr.find("held by another process"), std::string::npos) << refused.strErr;
    EXPECT_EQ(ReadText(strForm), strBefore);
}

TEST_F(AdminTest, CheckPassesTheSampleInstallation)
{
    // The untouched sample gives warnings, such as the one about mailto, but no errors, and
    // warnings leave the status at 0.
    procrun::Result r = Admin({"check"});
    EXPECT_EQ(r.nStatus, 0) << r.strOut;
    EXPECT_NE(r.strOut.find("1 form checked: 0 errors"), std::string::npos) << r.strOut;
    EXPECT_NE(r.strOut.find("mailto is still the sample address"), std::string::npos);
}

TEST_F(AdminTest, CheckFindsTheMistakesThatBreakAForm)
{
    // apply gets the directory of an installation and spoils one thing in it. strFinding is a part
    // of the line check must print for that, with "error:" in front where the severity is tested
    // too.
    struct Case {
        const char* pszName;
        std::function<void(const std::string&)> apply;
        std::string strFinding;
    } cases[] = {
        {"mailto without @", [](const std::string& d) { SetLine(d + "/data/default/default0.dat", "mailto", "webmaster"); },
         "error: data/default/default0.dat: mailto \"webmaster\" has no \"@\""},
        {"no recipient", [](const std::string& d) {
             // Both keys have to be empty here, since a form with either of them can still have a
             // recipient.
             SetLine(d + "/data/default/default0.dat", "mailto", "");
             SetLine(d + "/data/default/default0.dat", "mailtag", ""); },
         "neither mailto nor mailtag"},
        {"no %DATA%", [](const std::string& d) { ReplaceInFile(d + "/skin/utf8/templ_check.html", "%DATA%", ""); },
         "error: skin/utf8/templ_check.html: lacks %DATA%"},
        {"no %RETURN_CGI%", [](const std::string& d) { ReplaceInFile(d + "/skin/utf8/templ_check.html", "%RETURN_CGI%", "/x"); },
         "lacks %RETURN_CGI%"},
        {"no submit_send", [](const std::string& d) { ReplaceInFile(d + "/skin/utf8/templ_check.html", "submit_send", "go"); },
         "lacks submit_send"},
        {"no %MESSAGE%", [](const std::string& d) { ReplaceInFile(d + "/skin/utf8/templ_error.html", "%MESSAGE%", ""); },
         "skin/utf8/templ_error.html: lacks %MESSAGE%"},
        {"no %MESSAGE% in the error page every skin falls back to",
         [](const std::string& d) { ReplaceInFile(d + "/skin/default/templ_error.html", "%MESSAGE%", ""); },
         "skin/default/templ_error.html: lacks %MESSAGE%"},
        {"no thanks page", [](const std::string& d) { fs::remove(d + "/skin/utf8/templ_thanks.html"); },
         "error: skin/utf8/templ_thanks.html: missing"},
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
        {"skindir without /", [](const std::string& d) { SetLine(d + "/data/default/default0.dat", "skindir", "skin/utf8"); },
         "must end in \"/\""},
        {"skindir missing", [](const std::string& d) { SetLine(d + "/data/default/default0.dat", "skindir", "skin/blue/"); },
         "skindir \"skin/blue/\" is not a directory"},
        {"unknown charset", [](const std::string& d) { SetLine(d + "/data/default/default0.dat", "charset", "utf8"); },
         "error: data/default/default0.dat: charset \"utf8\" is not utf-8, shift_jis or euc-jp"},
        {"unknown mailcharset",
         [](const std::string& d) { SetLine(d + "/data/default/default0.dat", "mailcharset", "jis"); },
         "error: data/default/default0.dat: mailcharset \"jis\" is not iso-2022-jp, utf-8 or empty"},
        {"sendmail missing", [](const std::string& d) { SetLine(d + "/dat-system.dat", "sendmail", "/nonexistent/sendmail"); },
         "sendmail \"/nonexistent/sendmail\" is not an executable file"},
    };
    for (const Case& c : cases) {
        // Each case spoils its own copy of the fixture's installation, which is removed at the end
        // of the round. The mistakes do not add up, and dir itself stays in order.
        testutil::TempDir copy;
        fs::copy(dir.strPath, copy.strPath, fs::copy_options::recursive);
        c.apply(copy.strPath);
        // Run directly, because Admin is tied to the fixture's own directory.
        procrun::Result r = procrun::Run(
            {std::string(NEL_BINARY_DIR) + "/nel-form-admin", "-d", copy.strPath, "check"}, copy.strPath);
        // The installation passes check before the change, so the status 1 comes from the one
        // mistake made.
        EXPECT_EQ(r.nStatus, 1) << c.pszName << "\n" << r.strOut;
        EXPECT_NE(r.strOut.find(c.strFinding), std::string::npos) << c.pszName << "\n" << r.strOut;
    }
}

// The sample's words and example addresses, in each code a settings file may
// hold them, are warned about where they go out in every mail; the owner's own
// texts are not.
TEST_F(AdminTest, CheckWarnsAboutSampleTextsLeftInTheMail)
{
    // The quoted word in the finding is written as UTF-8 bytes. The finding is a warning, so the
    // status is still 0.
    procrun::Result sample = Admin({"check"});
    EXPECT_EQ(sample.nStatus, 0) << sample.strOut;
    EXPECT_NE(sample.strOut.find("warning: data/default/default0.dat: mailfoot still holds the sample's"
                                 " text (\"\xE3\x82\xB5\xE3\x83\xB3\xE3\x83\x97\xE3\x83\xAB\" (sample))"),
              std::string::npos) << sample.strOut;

    // The README's step 3, with the owner's own addresses and footer.
    for (const char* pszKey : {"mailto", "mailfrom"})
        ASSERT_EQ(Admin({"set", "default", pszKey, "owner@shop.test"}).nStatus, 0);
    ASSERT_EQ(Admin({"set", "default", "mailcc", ""}).nStatus, 0);
    ASSERT_EQ(Admin({"set", "default", "mailfoot", "-f", "-"}, "--\nShop Inc.\n").nStatus, 0);
    procrun::Result own = Admin({"check"});
    // Searches the whole output, so one leftover warning about any sample text fails the test.
    // This also shows that the settings above are all an owner has to change.
    EXPECT_EQ(own.strOut.find("sample"), std::string::npos) << own.strOut;

    // pszShown is what the warning names in its brackets: the sample's word, or an address in an
    // example domain.
    struct Case {
        const char* pszKey;
        std::string strValue;
        const char* pszShown;
    } cases[] = {
        {"mailhead", "\x83\x54\x83\x93\x83\x76\x83\x8B\x82\xC5\x82\xB7", "(sample)"},  // Shift_JIS
        {"mailfoot", "--\n\xA5\xB5\xA5\xF3\xA5\xD7\xA5\xEB", "(sample)"},               // EUC-JP
        {"mailtitle", "\xE3\x82\xB5\xE3\x83\xB3\xE3\x83\x97\xE3\x83\xAB", "(sample)"},  // UTF-8
        {"mailfoot", "--\nwrite to info@example.org", "an example.* address"},
    };
    for (const Case& c : cases) {
        // Sets one key to a text with the sample's word or address while the others hold the
        // owner's texts.
        ASSERT_EQ(Admin({"set", "default", c.pszKey, c.strValue}).nStatus, 0) << c.pszKey;
        procrun::Result r = Admin({"check"});
        EXPECT_EQ(r.nStatus, 0) << r.strOut;
        std::string strLine = std::string(c.pszKey) + " still holds the sample's text (";
        size_t n = r.strOut.find(strLine);
        ASSERT_NE(n, std::string::npos) << c.pszKey << "\n" << r.strOut;
        // The search starts at the warning found for this key, so text earlier in the output
        // cannot satisfy it.
        EXPECT_NE(r.strOut.find(c.pszShown, n), std::string::npos) << r.strOut;
        // Put back to an innocent text, so that the next case's warning cannot come from this one.
        ASSERT_EQ(Admin({"set", "default", c.pszKey, "own text"}).nStatus, 0);
    }
}

TEST_F(AdminTest, CheckWarnsAboutTemplateTraps)
{
    // Four blanks in place of the tab bring about the finding about blanks, which is expected with
    // its line number.
    ReplaceInFile(dir / "skin/utf8/templ_thanks.html", "\t<h1>", "    <h1>");
    // The same tag with its attributes in the other order. A browser sees no difference, but the
    // finding asks for href as the first attribute.
    ReplaceInFile(dir / "skin/utf8/templ_thanks.html", "<link href=\"style.css\" rel=\"stylesheet\">",
                  "<link rel=\"stylesheet\" href=\"style.css\">");
    SetLine(dir / "dat-system.dat", "opt_trace", "1");
    // The line stays in the file without a value, and check is expected to report that as missing.
    SetLine(dir / "dat-message.dat", "msg10", "");  // an installation from before msg10
    procrun::Result r = Admin({"check"});
    // Everything spoiled here is reported as a warning, so the status stays 0 with all of them
    // present.
    EXPECT_EQ(r.nStatus, 0) << r.strOut;
    EXPECT_NE(r.strOut.find("warning: dat-message.dat: msg10 missing: the program's bare URL shows msg14"),
              std::string::npos) << r.strOut;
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
    // Giving files to another user takes root's rights, so an ordinary run skips the test instead
    // of failing it.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const uid_t nOwner = 65534;  // nobody
    // Hands over the directory and all that is in it. lchown changes a symbolic link itself and
    // not its target, which could lie outside the copy. An ASSERT in here leaves the lambda but
    // not the test.
    auto giveAll = [&] {
        ASSERT_EQ(lchown(dir.strPath.c_str(), nOwner, nOwner), 0);
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir.strPath))
            ASSERT_EQ(lchown(e.path().c_str(), nOwner, nOwner), 0);
    };
    // -1 for a path that cannot be read, which differs from the owner expected below, so a missing
    // file fails the comparison.
    auto ownerOf = [](const std::string& strPath) {
        struct stat st;
        return stat(strPath.c_str(), &st) == 0 ? static_cast<long>(st.st_uid) : -1L;
    };
    // Done before the tool runs, so whatever it makes from here on shows the owner the tool gave
    // it.
    giveAll();
    ASSERT_EQ(Admin({"set", "default", "mailto", "owner@example.jp"}).nStatus, 0);
    ASSERT_EQ(Admin({"create", "shop/1"}).nStatus, 0);
    ASSERT_EQ(Admin({"set", "shop/1", "mailto", "shop@example.jp"}).nStatus, 0);
    // The lock file and the form shop/1 with its directory are new, and default0.dat was
    // rewritten. Made by root without further care, they would belong to root.
    for (const char* pszPath : {"lockfile.lock", "data/default/default0.dat", "data/shop",
                                "data/shop/shop1.dat"})
        EXPECT_EQ(ownerOf(dir / pszPath), static_cast<long>(nOwner)) << pszPath;
    EXPECT_EQ(FileMode(dir / "lockfile.lock"), 0600);
    procrun::Result r = Admin({"check"});
    EXPECT_EQ(r.nStatus, 0) << r.strOut;

    // With mode 0600 and root as the owner, the installation's user can no longer write the lock
    // file.
    ASSERT_EQ(chown((dir / "lockfile.lock").c_str(), 0, 0), 0);
    // Tracing is turned on and a log file made by root is put in place, so check has a second file
    // the user cannot write.
    SetLine(dir / "dat-system.dat", "opt_trace", "1");
    WriteText(dir / "nel-form.cgi.log", "");
    chmod((dir / "nel-form.cgi.log").c_str(), 0600);
    // Root's data directory is just a warning; the status 1 below comes from the lock file and the
    // log.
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

namespace {

// A loopback HTTP server in a thread of the test: each request is answered by
// the handler (method, path, body) with a whole response, or with nothing, and
// then the connection is held open until the server stops. Every request is kept.
class LoopbackServer {
public:
    using Handler = std::function<std::string(const std::string&, const std::string&, const std::string&)>;
    // What was received, split up: the method, the path from the request line, and the body
    // without its headers.
    struct Request {
        std::string strMethod, strPath, strBody;
    };

    // The port in addr stays 0, so the system picks a free one and getsockname reads it back. This
    // lets several servers and parallel test runs live side by side.
    explicit LoopbackServer(Handler handler) : handler(std::move(handler))
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLen = sizeof addr;
        bind(fd, (sockaddr*)&addr, sizeof addr);
        // From here on clients can connect and are queued, even before the thread reaches accept.
        listen(fd, 16);
        getsockname(fd, (sockaddr*)&addr, &nLen);
        nPort = ntohs(addr.sin_port);
        // Started last, when the socket listens and nPort is known, because Serve uses the members
        // from another thread.
        thread = std::thread([this] { Serve(); });
    }
    ~LoopbackServer()
    {
        // The order matters: the flag lets Serve leave its loops, join waits until it has, and
        // only then is the socket closed that it was polling.
        bStop = true;
        thread.join();
        close(fd);
    }

    std::string Url(const std::string& strPath) const
    {
        return "http://127.0.0.1:" + std::to_string(nPort) + strPath;
    }

    std::vector<Request> Requests()
    {
        // Returns a copy made under the lock, so the caller can go through it while the server
        // thread takes further requests.
        std::lock_guard<std::mutex> guard(mutex);
        return aryRequests;
    }

    int nPort = 0;

private:
    // Waits for fd to be readable, looking at bStop every 50 ms.
    bool Readable(int fdWait)
    {
        // False means that the server is stopping. The short timeout is there so that the flag is
        // seen soon even when no data comes.
        while (!bStop) {
            // poll ignores a negative descriptor, so Readable(-1) just waits until the server
            // stops.
            pollfd pfd = {fdWait, POLLIN, 0};
            if (poll(&pfd, 1, 50) > 0)
                return true;
        }
        return false;
    }

    void Serve()
    {
        // One connection at a time: the next is accepted when the one before has been answered and
        // closed.
        while (Readable(fd)) {
            int fdConn = accept(fd, nullptr, nullptr);
            std::string strIn;
            char buf[4096];
            size_t nEnd;
            // Reads until the blank line has come and then as many bytes as Content-Length says. A
            // request can arrive in several pieces, so one read would not do. The length is not
            // looked at before the headers are complete.
            while ((nEnd = strIn.find("\r\n\r\n")) == std::string::npos || strIn.size() < nEnd + 4 + BodyLength(strIn)) {
                // A server that is stopping counts as the end of the data, so a client that sends
                // half a request cannot block the destructor.
                ssize_t n = Readable(fdConn) ? read(fdConn, buf, sizeof buf) : 0;
                if (n <= 0)
                    break;
                strIn.append(buf, n);
            }
            Request request;
            request.strMethod = strIn.substr(0, strIn.find(' '));
            // The part between the first and the second blank: in "POST /x HTTP/1.0" the method
            // has 4 characters and the path starts at 5.
            request.strPath = strIn.substr(request.strMethod.size() + 1, strIn.find(' ', request.strMethod.size() + 1) - request.strMethod.size() - 1);
            // The 4 skips the blank line's CR LF CR LF. Without that mark the request was cut off,
            // and its body is taken as empty.
            request.strBody = nEnd == std::string::npos ? "" : strIn.substr(nEnd + 4);
            {
                std::lock_guard<std::mutex> guard(mutex);
                // Kept before the answer goes out, so a client that has its answer can count on
                // the request being in the list.
                aryRequests.push_back(request);
            }
            // Called outside the lock and on the server's thread, so a handler must not touch the
            // test's data without protection.
            std::string strOut = handler(request.strMethod, request.strPath, request.strBody);
            if (strOut.empty())
                Readable(-1);  // never answer: hold the connection until the end
            else if (write(fdConn, strOut.data(), strOut.size()) < 0)
                ADD_FAILURE() << "cannot answer " << request.strPath;
            close(fdConn);
        }
    }

    static size_t BodyLength(const std::string& strIn)
    {
        // Expects the header in just this spelling; 16 is its length with the blank. Without it
        // the body has length 0, as in a GET.
        size_t n = strIn.find("Content-Length: ");
        return n == std::string::npos ? 0 : std::stoul(strIn.substr(n + 16));
    }

    Handler handler;
    // Guards aryRequests, which the server thread fills and the test reads.
    std::mutex mutex;
    std::vector<Request> aryRequests;
    int fd = -1;
    // Atomic because the destructor sets it while the server thread reads it.
    std::atomic<bool> bStop{false};
    std::thread thread;
};

// Content-Length is computed from the body, so an answer made here is complete. The reason phrase
// is just "X", so a client has to go by the number.
std::string Answer(int nStatus, const std::string& strType, const std::string& strBody)
{
    return "HTTP/1.0 " + std::to_string(nStatus) + " X\r\nContent-Type: " + strType +
           "\r\nContent-Length: " + std::to_string(strBody.size()) + "\r\n\r\n" + strBody;
}

// A confirmation page as the CGI writes it: entries in hidden fields, escaped.
const std::string kConfirmation =
    "<link href=\"/cgi-bin/skin/default/style.css\" rel=\"stylesheet\"><form>"
    "<input type=hidden name=\"a&amp;b\" value=\"x &lt;&quot;&#37;&gt; y\">\n"
    "<input type=hidden name=\"userid\" value=\"default\">\n"
    "<input type=hidden name=\"formid\" value=\"0\">\n"
    "<button name=\"submit_send\">send</button></form>";

}  // namespace

// The sample form's request as selftest posts it, against a site that answers
// as nel-form does and refuses the data files (some with 403, some with 404).
TEST_F(AdminTest, SelftestPassesASiteThatAnswersLikeADeployedForm)
{
    LoopbackServer server([](const std::string& strMethod, const std::string& strPath, const std::string& strBody) {
        // Tested before the plain POST: the send request is a POST to the same path and would
        // otherwise get the confirmation page again.
        if (strPath == "/cgi-bin/nel-form.cgi" && strBody.find("submit_send=1") != std::string::npos)
            return Answer(200, "text/html", "<title>thanks</title>");
        if (strPath == "/cgi-bin/nel-form.cgi" && strMethod == "POST")
            return Answer(200, "text/html", kConfirmation);
        // The address is the one kConfirmation links to, so it is asked for when the tool reads
        // that page.
        if (strPath == "/cgi-bin/skin/default/style.css")
            return Answer(200, "text/css", "body{}");
        // Two kinds of refusal, since the tool words them differently: 403 is "refused" and 404 is
        // "not served". Both count as passed.
        bool bAbsent = strPath.find(".log") != std::string::npos;
        return Answer(bAbsent ? 404 : 403, "text/html", "no");
    });
    // With --send the form is also sent, which adds the thanks page to the checks. The server here
    // only answers, so no mail goes out.
    procrun::Result r = Admin({"selftest", "--send", server.Url("/cgi-bin/nel-form.cgi")});
    EXPECT_EQ(r.nStatus, 0) << r.strOut << r.strErr;
    EXPECT_EQ(r.strOut.find("FAIL"), std::string::npos) << r.strOut;
    for (const char* psz : {"ok    POST /cgi-bin/nel-form.cgi (default/0, confirm): HTTP 200 text/html, the confirmation page\n",
                            "ok    GET /cgi-bin/skin/default/style.css (the page's style sheet): HTTP 200\n",
                            "ok    POST /cgi-bin/nel-form.cgi (send): HTTP 200, the thanks page: look for the mail to webmaster@example.com\n",
                            "ok    GET /cgi-bin/data/default/default0.dat: refused (HTTP 403)\n",
                            "ok    GET /cgi-bin/nel-form.cgi.log: not served (HTTP 404, not found)\n",
                            "ok    GET /cgi-bin/htdocs/index.html: refused (HTTP 403)\n", "12 checks passed\n"})
        EXPECT_NE(r.strOut.find(psz), std::string::npos) << psz << r.strOut;

    // The entry form's request with the required fields, the subject and the
    // visitor's address (the form's own mailto: nobody else gets a test mail),
    // then the confirmation page's hidden fields sent back.
    std::vector<LoopbackServer::Request> requests = server.Requests();
    // Makes sure that the indexes 0 and 2 used below exist; with fewer requests the test stops
    // here.
    ASSERT_GE(requests.size(), 3u);
    // Builds the body expected from the entry form. The field names are parameters in the form's
    // own code, while the values are plain ASCII in any charset.
    auto entry = [](const std::string& strName, const std::string& strMail, const std::string& strBody,
                    const std::string& strSubject) {
        return "userid=default&formid=0&" + PercentEncoded(strName) + "=selftest&" + PercentEncoded(strMail) +
               "=webmaster%40example.com&" + PercentEncoded(strBody) + "=selftest&" +
               PercentEncoded(strSubject) + "=nel-form+selftest&submit=1";
    };
    // The form's charset is utf-8 at this point, so the names are the UTF-8 bytes of this source.
    EXPECT_EQ(requests[0].strBody, entry("お名前", "メールアドレス", "お問い合わせ内容", "件名"));
    // The hidden fields have to be unescaped from HTML first and then encoded for the request:
    // "a&amp;b" becomes a&b and then "a%26b". The button's name is added at the end.
    EXPECT_EQ(requests[2].strBody, "a%26b=x+%3C%22%25%3E+y&userid=default&formid=0&submit_send=1");

    // The names in the form's charset, as a browser on its page sends them.
    SetLine(strForm, "charset", "shift_jis");
    // The result is not looked at, since this part is about the bytes that were sent.
    Admin({"selftest", server.Url("/cgi-bin/nel-form.cgi")});
    requests = server.Requests();
    // The server still keeps the requests of the first run, so all are searched. A Shift_JIS body
    // can only stem from the second run.
    bool bFound = false;
    for (const LoopbackServer::Request& request : requests)
        bFound = bFound || request.strBody == entry("\x82\xA8\x96\xBC\x91\x4F",
                                                    "\x83\x81\x81\x5B\x83\x8B\x83\x41\x83\x68\x83\x8C\x83\x58",
                                                    "\x82\xA8\x96\xE2\x82\xA2\x8D\x87\x82\xED\x82\xB9\x93\xE0\x97\x65",
                                                    "\x8C\x8F\x96\xBC");
    EXPECT_TRUE(bFound);
}

// What a site owner meets on a web server set up wrongly, or not at all; the
// run always ends, each request within its timeout.
TEST_F(AdminTest, SelftestTellsWhatIsWrong)
{
    // Answers as a web server that hands out files instead of running them: the program's bytes
    // for a POST and the settings for the rest. The literal is split after \x7F because the E
    // would otherwise be read as another hex digit; 6 is its length.
    LoopbackServer binary([](const std::string& strMethod, const std::string&, const std::string&) {
        return strMethod == "POST" ? Answer(200, "application/octet-stream", std::string("\x7F" "ELF\x02\x01", 6))
                                   : Answer(200, "text/plain", "mailto=webmaster@example.com\n");
    });
    // The CGI runs here but answers with an error page. The data files are not served, so the POST
    // is the one check that fails.
    LoopbackServer error([](const std::string&, const std::string& strPath, const std::string&) {
        return strPath == "/form.cgi" ? Answer(200, "text/html", "<p>...msg16-text...</p>") : Answer(404, "text/html", "");
    });
    // An empty answer makes the server hold the connection open, so the tool has to run into its
    // timeout.
    LoopbackServer silent([](const std::string&, const std::string&, const std::string&) { return std::string(); });
    // The server is a temporary that ends with this statement, after its port has been read. That
    // gives a port that was free a moment ago and has no listener.
    int nClosed = LoopbackServer([](const std::string&, const std::string&, const std::string&) {
        return std::string();
    }).nPort;  // nobody listens there any more
    // The same text as in the error page above, so the tool can recognise the page and name the
    // message.
    SetLine(dir / "dat-message.dat", "msg16", "...msg16-text...");

    // Status 1 is a check that failed or an address that cannot be tested; status 2 is a command
    // line that was not accepted. Every entry of aryLines must appear in the output.
    struct Case {
        std::vector<std::string> args;
        int nStatus;
        std::vector<std::string> aryLines;
    } cases[] = {
        {{"selftest", binary.Url("/cgi-bin/nel-form.cgi")}, 1,
         {"FAIL  POST /cgi-bin/nel-form.cgi (default/0, confirm): HTTP 200 with the program file itself",
          "a2enmod cgid", "FAIL  GET /cgi-bin/dat-system.dat: served (HTTP 200): deny it to HTTP",
          "10 of 10 checks failed"}},
        {{"selftest", error.Url("/form.cgi")}, 1,
         {"FAIL  POST /form.cgi (default/0, confirm): HTTP 200: the error page with msg16",
          "ok    GET /sys-signature: not served (HTTP 404, not found)", "1 of 10 checks failed"}},
        {{"selftest", "--timeout", "1", silent.Url("/cgi-bin/nel-form.cgi")}, 1,
         {"FAIL  POST /cgi-bin/nel-form.cgi (default/0, confirm): no complete answer within 1 s"}},
        {{"selftest", "http://127.0.0.1:" + std::to_string(nClosed) + "/cgi-bin/nel-form.cgi"}, 1,
         {"cannot connect to http://127.0.0.1:", "the other checks were not run"}},
        {{"selftest", "https://127.0.0.1/cgi-bin/nel-form.cgi"}, 1, {"plain HTTP only"}},
        {{"selftest", "ftp://127.0.0.1/"}, 1, {"not an http:// URL"}},
        {{"selftest"}, 2, {"needs the CGI's URL"}},
        {{"selftest", "--fast", "http://127.0.0.1/"}, 2, {"unknown option --fast"}},
        {{"selftest", "http://127.0.0.1/", "../x"}, 2, {"not a form"}},
    };
    for (const Case& c : cases) {
        procrun::Result r = Admin(c.args);
        EXPECT_EQ(r.nStatus, c.nStatus) << c.args.back() << "\n" << r.strOut << r.strErr;
        // Findings and usage errors go to different streams, so both are joined before the search.
        for (const std::string& strLine : c.aryLines)
            EXPECT_NE((r.strOut + r.strErr).find(strLine), std::string::npos) << strLine << "\n" << r.strOut << r.strErr;
    }
}
