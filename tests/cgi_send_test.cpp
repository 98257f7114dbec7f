// Sending a confirmed submission: the mails exactly as the mail command
// receives them, who gets which mail, a failing mail command, and Japanese
// text read back by an independent mail parser.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "cgirun.h"
#include "testutil.h"

using namespace cgirun;

namespace {

const std::string strThanks = strHeader + "THANKS back[JavaScript:history.back()]\n";
const std::string strNoRecipient = ErrorPage("M15 no recipient");
const std::string strNotSent = ErrorPage("M17 not sent");

// A mail command that keeps what each of its runs receives: mails/N.args
// (one argument a line) and mails/N.msg (the exact input), N counting from 1.
// Line N of mailer.status says how run N ends: an exit status (0 when the
// line is missing), "early" (exit 1 without reading) or "kill" (killed by a
// signal after reading).
const char* const pszMailer =
    "#!/bin/sh\n"
    "n=1\n"
    "while [ -e mails/$n.msg ]; do n=$((n+1)); done\n"
    "printf '%s\\n' \"$@\" > mails/$n.args\n"
    "st=$(sed -n \"${n}p\" mailer.status)\n"
    "if [ \"$st\" = early ]; then : > mails/$n.msg; exit 1; fi\n"
    "cat > mails/$n.msg\n"
    "if [ \"$st\" = kill ]; then kill -KILL $$; fi\n"
    "exit ${st:-0}\n";

const char* const pszMimeLines =
    "MIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=ISO-2022-JP\n"
    "Content-Transfer-Encoding: 7bit\n";

// The header of a mail with the given addresses (From "" writes no From,
// Return-Path or Sender line; Cc "" no Cc line) up to the empty line.
std::string MailHeader(const std::string& strTo, const std::string& strCc,
                       const std::string& strFrom, const std::string& strSubject)
{
    std::string s;
    if (!strFrom.empty())
        s += "Return-Path: " + strFrom + "\nSender: " + strFrom + "\nFrom: " + strFrom + "\n";
    s += "To: " + strTo + "\n";
    if (!strCc.empty())
        s += "Cc: " + strCc + "\n";
    return s + "Subject: " + strSubject + "\n" + pszMimeLines + "\n";
}

std::string HeaderOf(const std::string& strMail)
{
    size_t nEnd = strMail.find("\n\n");
    return nEnd == std::string::npos ? strMail : strMail.substr(0, nEnd + 2);
}

std::vector<std::string> FailureLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> found;
    for (const std::string& s : lines)
        if (s.rfind("-- Sendmail failed", 0) == 0)
            found.push_back(s);
    return found;
}

// UTF-8 source text in Shift_JIS, by the C library's converter.
std::string ToShiftJis(const std::string& strUtf8)
{
    std::string strSjis = testutil::Iconv(strUtf8, "UTF-8", "SHIFT_JIS");
    EXPECT_TRUE(strUtf8.empty() || !strSjis.empty()) << strUtf8;
    return strSjis;
}

class SendTest : public ::testing::Test {
protected:
    CgiSite site;
    void SetUp() override
    {
        WriteInstallation(site);
        // exec: the mail command itself is the process the program waits for,
        // so a signal that ends it is not turned into a shell's exit status.
        site.Write("dat-system.dat", "opt_trace=1\nsendmail=exec ./mailer\n");
        site.Write("mailer", pszMailer);
        chmod(site.Path("mailer").c_str(), 0755);
        site.MakeDir("mails");
        site.Write("skin/default/templ_thanks.html", "THANKS back[%BACK_URL%]\n");
    }
    // Posts a confirmed submission (strFields plus submit_send) under the
    // given form settings; strStatus fills mailer.status.
    CgiResult Send(const std::string& strSettings, const std::string& strFields,
                   const std::string& strStatus = "")
    {
        site.Remove("mails");
        site.MakeDir("mails");
        site.Remove("nel-form.cgi.log");
        site.Write("mailer.status", strStatus);
        site.Write("data/default/default0.dat", "skindir=skin/default/\n" + strSettings);
        std::string strBody = strFields + (strFields.empty() ? "" : "&") + "submit_send=Send";
        return site.Run(PostForm(strBody), strBody);
    }
    // The input of every run of the mail command, in order.
    std::vector<std::string> Mails() const
    {
        std::vector<std::string> mails;
        for (int n = 1; site.Exists("mails/" + std::to_string(n) + ".msg"); n++)
            mails.push_back(site.Read("mails/" + std::to_string(n) + ".msg"));
        return mails;
    }
    std::string Args(int n) const { return site.Read("mails/" + std::to_string(n) + ".args"); }
};

}  // namespace

TEST_F(SendTest, OwnerMailAndCopyOnTheWireWithTraceLines)
{
    CgiResult r = Send("mailto= owner@example.com \nmailcc=cc@example.com\n"
                       "mailfrom=shop@example.com\nmailtag=email\nsubject=title\n"
                       "orderby=email\nmailhead= H \nmailfoot=F\n",
                       "name=Taro&title=Hello&email=taro%40example.com&userid=default&formid=0"
                       "&backurl=%2Fform.html&reset=");
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(r.strOut, strHeader + "THANKS back[/form.html]\n");
    std::string strBody =
        "H\n\ntitle = Hello\nemail = taro@example.com\nname = Taro\n\nF\n";
    EXPECT_EQ(Mails(), (std::vector<std::string>{
                           MailHeader("owner@example.com", "cc@example.com",
                                      "taro@example.com", "Hello") + strBody,
                           MailHeader("taro@example.com", "", "shop@example.com", "Hello") +
                               strBody}));
    EXPECT_EQ(Args(1), "-t\n-i\n");
    EXPECT_EQ(Args(2), "-t\n-i\n");

    auto mime = [](std::initializer_list<const char*> texts) {
        std::vector<std::string> lines;
        for (const char* psz : texts) {
            lines.push_back(std::string("MIME In : ") + psz);
            lines.push_back(std::string("MIME Out: ") + psz);
        }
        return lines;
    };
    const std::string strDump =
        "\nHeader-----\nH\nContent-----\ntitle = Hello\nemail = taro@example.com\nname = Taro"
        "\nFooter-----\nF";
    std::vector<std::string> expected = {
        ">> CNelCGIFormMain::Sendmail START >>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>",
        "Order[0] title", "Add title", "Order[1] email", "Add email", "Add name",
        "  CNelCGIFormMain::Sendmail To(owner@example.com) CC(cc@example.com) BCC() "
        "From(taro@example.com)",
        strDump};
    for (const std::string& s : mime({"owner@example.com", "cc@example.com", "",
                                      "taro@example.com", "", "", "Hello"}))
        expected.push_back(s);
    expected.push_back("  CNelCGIFormMain::Sendmail To(taro@example.com) CC() BCC() "
                       "From(shop@example.com)");
    expected.push_back(strDump);
    for (const std::string& s :
         mime({"taro@example.com", "", "", "shop@example.com", "", "", "Hello"}))
        expected.push_back(s);
    expected.push_back("-- GetTemplate(skin/default/templ_thanks.html)");
    expected.push_back("<< CNelCGIFormMain::Sendmail END   <<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<");
    EXPECT_EQ(OperationLines(site.Trace(r.nPid), "CNelCGIFormMain::Sendmail"), expected);
}

// 100,000 fields: the mail text is built in one pass and converted once for
// both mails. The old searches per field took minutes here.
TEST_F(SendTest, ManyFieldsInLinearTime)
{
    site.Write("dat-system.dat", "opt_trace=0\nsendmail=exec ./mailer\n");
    const int n = 100000;
    std::string strFields, strLines;
    for (int i = 0; i < n; i++) {
        strFields += "f" + std::to_string(i) + "=v%2B" + std::to_string(i) + "&";
        strLines += "f" + std::to_string(i) + " = v+" + std::to_string(i) + "\n";
    }
    CgiResult r = Send("mailto=owner@example.com\nmailfrom=shop@example.com\nmailtag=email\n"
                       "mailhead=H\nmailfoot=F\n",
                       strFields + "email=taro%40example.com");
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(r.strOut, strThanks);
    std::string strBody = "H\n\n" + strLines + "email = taro@example.com\n\nF\n";
    std::vector<std::string> mails = Mails();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_TRUE(mails[0] == MailHeader("owner@example.com", "", "taro@example.com", "") + strBody);
    EXPECT_TRUE(mails[1] == MailHeader("taro@example.com", "", "shop@example.com", "") + strBody);
}

TEST_F(SendTest, Recipients)
{
    struct Mail {
        const char* pszTo;
        const char* pszCc;
        const char* pszFrom;
    };
    const Mail owner = {"owner@example.com", "cc@example.com", "shop@example.com"};
    const Mail copy = {"taro@example.com", "", "shop@example.com"};
    struct Case {
        const char* pszName;
        const char* pszSettings;
        const char* pszAddress;  // URL-encoded value of the mailtag field
        std::vector<Mail> mails;
        std::string strOut;
    } cases[] = {
        {"owner only: no visitor address", "mailto=owner@example.com\n", "", {owner}, strThanks},
        {"owner from the visitor, then the copy", "mailto=owner@example.com\n",
         "taro%40example.com",
         {{"owner@example.com", "cc@example.com", "taro@example.com"}, copy}, strThanks},
        {"a comma makes the address unusable", "mailto=owner@example.com\n",
         "a%2Ctaro%40example.com", {owner}, strThanks},
        {"so does a blank", "mailto=owner@example.com\n", "a+taro%40example.com", {owner},
         strThanks},
        {"so does a leading @", "mailto=owner@example.com\n", "%40example.com", {owner},
         strThanks},
        {"so does an encoded word", "mailto=owner@example.com\n",
         "%3D%3FISO-2022-JP%3FB%3FYUBiLGNAZA%3D%3D%3F%3D%40x", {owner}, strThanks},
        {"so does a byte outside printable ASCII", "mailto=owner@example.com\n",
         "taro%7F%40example.com", {owner}, strThanks},
        {"owner only: address without @", "mailto=owner@example.com\n", "taro.example.com",
         {owner}, strThanks},
        {"no mailfrom: no From line", "mailto=owner@example.com\nmailfrom=\n", "",
         {{"owner@example.com", "cc@example.com", ""}}, strThanks},
        {"copy only", "", "taro%40example.com", {copy}, strThanks},
        {"copy only, no mailfrom", "mailfrom=\n", "taro%40example.com",
         {{"taro@example.com", "", ""}}, strThanks},
        {"no recipient at all", "", "", {}, strNoRecipient},
        {"no recipient: address without @", "", "taro.example.com", {}, strNoRecipient},
        // Nothing would be sent: never the thanks page.
        {"no recipient: unusable address with @", "", "a%2Ctaro%40example.com", {},
         strNoRecipient},
        {"mailto beginning with @", "mailto=%40example.com\n", "", {}, strNoRecipient},
        // The owner would never get the mail, though the visitor's copy could go.
        {"mailto beginning with @, usable visitor", "mailto=%40example.com\n",
         "taro%40example.com", {}, strNoRecipient},
        {"mailto without @, usable visitor", "mailto=owner.example.com\n",
         "taro%40example.com", {}, strNoRecipient},
    };
    for (const Case& c : cases) {
        // The case's settings first: the first occurrence of a key wins.
        CgiResult r = Send(std::string(c.pszSettings) +
                               "mailcc=cc@example.com\nmailfrom=shop@example.com\nmailtag=email\n",
                           std::string("email=") + c.pszAddress + "&memo=m");
        EXPECT_EQ(r.strOut, c.strOut) << c.pszName;
        EXPECT_EQ(r.nStatus, c.strOut == strThanks ? 0 : 1) << c.pszName;
        std::vector<std::string> trace = site.Trace(r.nPid);
        bool bTraced = std::any_of(trace.begin(), trace.end(), [](const std::string& s) {
            return s.rfind("-- no usable recipient: mailto(", 0) == 0;
        });
        EXPECT_EQ(bTraced, c.strOut == strNoRecipient) << c.pszName;
        std::vector<std::string> headers;
        for (const std::string& s : Mails())
            headers.push_back(HeaderOf(s));
        std::vector<std::string> expected;
        for (const Mail& m : c.mails)
            expected.push_back(MailHeader(m.pszTo, m.pszCc, m.pszFrom, ""));
        EXPECT_EQ(headers, expected) << c.pszName;
    }
}

TEST_F(SendTest, SubjectAndBody)
{
    struct Case {
        const char* pszName;
        const char* pszSettings;
        const char* pszFields;
        const char* pszSubject;
        const char* pszBody;
    } cases[] = {
        {"title alone when the field is empty", "mailtitle=Order\nsubject=title\n",
         "title=&a=1", "Order", "\n\ntitle = \na = 1\n\n\n"},
        {"the field alone without a title", "subject= title \n", "title=Hello",
         "Hello", "\n\ntitle = Hello\n\n\n"},
        // Readers drop blanks at the ends of a plain value: encoded, they stay.
        {"the field's value is not trimmed", "subject=title\n", "title=+Hi+",
         "=?ISO-2022-JP?B?IEhpIA==?=", "\n\ntitle =  Hi \n\n\n"},
        {"no subject setting: title alone", "mailtitle=Order\n", "title=Hello", "Order",
         "\n\ntitle = Hello\n\n\n"},
        // One word with the colon inside: no encoded-word glued to text.
        {"title and field joined by a full-width colon", "mailtitle=Order\nsubject=title\n",
         "title=Hello", "=?ISO-2022-JP?B?T3JkZXIbJEIhJxsoQkhlbGxv?=",
         "\n\ntitle = Hello\n\n\n"},
        {"three fields between head and foot", "mailhead=H\nmailfoot=F\n", "a=1&b=2&c=3", "",
         "H\n\na = 1\nb = 2\nc = 3\n\nF\n"},
        {"no fields: four line feeds", "mailhead=H\nmailfoot=F\n", "userid=default", "",
         "H\n\n\n\nF\n"},
        {"a lone dot stays in the body", "", "memo=a%0A.%0Ab", "", "\n\nmemo = a\n.\nb\n\n\n"},
    };
    for (const Case& c : cases) {
        CgiResult r = Send(std::string("mailto=owner@example.com\n") + c.pszSettings,
                           c.pszFields);
        EXPECT_EQ(r.strOut, strThanks) << c.pszName;
        EXPECT_EQ(Mails(), std::vector<std::string>{
                               MailHeader("owner@example.com", "", "", c.pszSubject) + c.pszBody})
            << c.pszName;
    }
}

TEST_F(SendTest, FailingMailCommand)
{
    const std::string strBoth = "mailto=owner@example.com\nmailtag=email\n";
    const std::string strVisitor = "email=taro%40example.com";
    struct Case {
        const char* pszName;
        std::string strSettings;
        std::string strFields;
        const char* pszStatus;
        size_t nRuns;
        std::string strOut;
        std::vector<std::string> failures;
    } cases[] = {
        {"the owner's mail fails: no copy", strBoth, strVisitor, "1\n", 1, strNotSent,
         {"-- Sendmail failed To(owner@example.com)"}},
        {"only the copy fails", strBoth, strVisitor, "0\n3\n", 2, strThanks,
         {"-- Sendmail failed To(taro@example.com)"}},
        {"the copy is the only mail and fails", "mailtag=email\n", strVisitor, "1\n", 1,
         strNotSent, {"-- Sendmail failed To(taro@example.com)"}},
        {"the command is killed", strBoth, "", "kill\n", 1, strNotSent,
         {"-- Sendmail failed To(owner@example.com)"}},
        // More than a pipe holds, so the write itself fails.
        {"the command stops reading", strBoth, "memo=" + std::string(300000, 'x'),
         "early\n", 1, strNotSent, {"-- Sendmail failed To(owner@example.com)"}},
    };
    for (const Case& c : cases) {
        CgiResult r = Send(c.strSettings, c.strFields, c.pszStatus);
        EXPECT_EQ(r.strOut, c.strOut) << c.pszName;
        EXPECT_EQ(r.nStatus, c.strOut == strThanks ? 0 : 1) << c.pszName;
        EXPECT_EQ(Mails().size(), c.nRuns) << c.pszName;
        EXPECT_EQ(FailureLines(site.Trace(r.nPid)), c.failures) << c.pszName;
    }
}

// Whether any process of the group, or the process, still exists.
bool GroupAlive(long nPgid) { return kill(static_cast<pid_t>(-nPgid), 0) == 0 || errno != ESRCH; }
bool ProcessAlive(long nPid) { return kill(static_cast<pid_t>(nPid), 0) == 0 || errno != ESRCH; }

// A mail command that does not finish is ended with all it started once
// mailtimeout (form setting over system setting) has passed: the visitor
// gets msg17, the trace says why, and no process is left. Each command
// notes its process group and the child it starts.
TEST_F(SendTest, MailCommandThatDoesNotFinishIsEnded)
{
    const std::string strNote = "#!/bin/sh\ncut -d' ' -f5 /proc/$$/stat > pgid\n";
    const std::string strTimedOut =
        "-- mail command did not finish within mailtimeout (1 s): it and its process group "
        "were ended";
    struct Case {
        const char* pszName;
        std::string strCommand;  // after the line that notes the group
        std::string strSystem;   // dat-system.dat after the sendmail line
        std::string strForm;     // form settings after mailto
        std::string strFields;
        std::string strOut;
        double dMin, dMax;  // seconds the request takes
        const char* pszTrace;  // a line the trace must hold
    } cases[] = {
        {"sleeps without reading", "sleep 1000\n", "", "mailtimeout=1\n", "", strNotSent, 1,
         3.5, strTimedOut.c_str()},
        {"reads, then sleeps", "cat >/dev/null\nsleep 1000\n", "", "mailtimeout=1\n", "",
         strNotSent, 1, 3.5, strTimedOut.c_str()},
        {"waits for a child that sleeps", "sleep 1000 &\necho $! > child\nwait\n", "",
         "mailtimeout=1\n", "", strNotSent, 1, 3.5, strTimedOut.c_str()},
        {"ignores TERM: killed after the grace", "trap '' TERM\nsleep 1000 &\necho $! > child\nwait\n",
         "", "mailtimeout=1\n", "", strNotSent, 2, 4.5, strTimedOut.c_str()},
        // More than a pipe holds: the writing itself is stopped.
        {"stops reading a long message", "sleep 1000\n", "", "mailtimeout=1\n",
         "memo=" + std::string(300000, 'x'), strNotSent, 1, 3.5, strTimedOut.c_str()},
        {"the system setting without a form setting", "sleep 1000\n", "mailtimeout=1\n", "",
         "", strNotSent, 1, 3.5, strTimedOut.c_str()},
        {"the form setting wins", "sleep 1000\n", "mailtimeout=30\n", "mailtimeout=1\n", "",
         strNotSent, 1, 3.5, strTimedOut.c_str()},
        // It took the mail: what it leaves running (a background delivery) is its own.
        {"exits 0, leaving a child", "cat >/dev/null\nsleep 1000 &\necho $! > child\nexit 0\n",
         "", "mailtimeout=30\n", "", strThanks, 0, 2.5,
         "-- mail command left processes running in its group"},
    };
    for (const Case& c : cases) {
        site.Remove("pgid");
        site.Remove("child");
        site.Write("hang", strNote + c.strCommand);
        chmod(site.Path("hang").c_str(), 0755);
        site.Write("dat-system.dat", "opt_trace=1\nsendmail=exec ./hang\n" + c.strSystem);
        auto start = std::chrono::steady_clock::now();
        CgiResult r = Send("mailto=owner@example.com\n" + c.strForm, c.strFields);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.strOut, c.strOut) << c.pszName;
        EXPECT_GE(took.count(), c.dMin) << c.pszName;
        EXPECT_LT(took.count(), c.dMax) << c.pszName;
        std::vector<std::string> trace = site.Trace(r.nPid);
        EXPECT_NE(std::find(trace.begin(), trace.end(), c.pszTrace), trace.end()) << c.pszName;
        long nPgid = std::atol(site.Read("pgid").c_str());
        ASSERT_GT(nPgid, 1) << c.pszName;
        bool bInTime = c.strOut == strThanks;
        EXPECT_EQ(GroupAlive(nPgid), bInTime) << c.pszName;
        if (site.Exists("child")) {
            EXPECT_EQ(ProcessAlive(std::atol(site.Read("child").c_str())), bInTime) << c.pszName;
        }
        if (bInTime)
            kill(-nPgid, SIGKILL);
    }
}

TEST_F(SendTest, MissingThanksTemplateGivesAnEmptyPage)
{
    site.Remove("skin/default/templ_thanks.html");
    CgiResult r = Send("mailto=owner@example.com\n", "a=1");
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(r.strOut, strHeader);
    EXPECT_EQ(Mails().size(), 1u);
}

// Shift_JIS settings and fields, half-width katakana among them, come back
// from a standard mail parser as the same text: in ISO-2022-JP with the
// katakana full width, or, with a line too long for it, in UTF-8 as typed.
TEST_F(SendTest, JapaneseRoundTrip)
{
    std::string strKanji;
    for (int i = 0; i < 600; i++)
        strKanji += "漢";
    site.Write("parse.py",
               "import sys, email, email.policy\n"
               "for name in sys.argv[1:]:\n"
               "    with open(name, 'rb') as f:\n"
               "        m = email.message_from_binary_file(f, policy=email.policy.default)\n"
               "    out = '%s\\nFrom: %s\\nTo: %s\\nSubject: %s\\n\\n%s' % (m.get_content_charset(),\n"
               "        m['From'], m['To'], m['Subject'], m.get_content().replace('\\r\\n', '\\n'))\n"
               "    sys.stdout.buffer.write(out.encode('utf-8') + b'\\0')\n");
    auto sjis = [](const std::string& s) { return PercentEncode(ToShiftJis(s)); };
    const struct {
        const char* pszCharset;
        std::string strLong;  // the value of the field long
        const char* pszTitle;  // the value of the field title as the mail shows it
    } cases[] = {
        {"iso-2022-jp", "長文" + strKanji.substr(0, 300 * 3), "データの件"},
        {"utf-8", "長文" + strKanji + std::string(600, 'x'), "ﾃﾞｰﾀの件"},
    };
    for (const auto& c : cases) {
        CgiResult r = Send("mailto=owner@example.com\nmailtag=email\nsubject=title\n"
                           "mailtitle=" + sjis("お問い合わせ") + "\n"
                           "mailfrom=" + sjis("ショップ <shop@example.com>") + "\n"
                           "mailhead=" + sjis("ご連絡ありがとうございます。") + "\n"
                           "mailfoot=" + sjis("以上") + "\n",
                           "title=" + sjis("ﾃﾞｰﾀの件") + "&name=" + sjis("山田太郎") +
                               "&email=taro%40example.com&memo=" + sjis("一行目\n二行目") +
                               "&long=" + sjis(c.strLong));
        EXPECT_EQ(r.nStatus, 0);
        EXPECT_EQ(r.strOut, strThanks);
        std::vector<std::string> mails = Mails();
        ASSERT_EQ(mails.size(), 2u);

        std::string strCommand = "cd '" + site.strDir + "' && python3 parse.py mails/1.msg mails/2.msg";
        testutil::Captured parsed = testutil::RunShell(strCommand);
        EXPECT_EQ(parsed.nStatus, 0);
        const std::string strBody = std::string("ご連絡ありがとうございます。\n\ntitle = ") + c.pszTitle +
                                    "\nname = 山田太郎\nemail = taro@example.com\nmemo = 一行目\n二行目\n"
                                    "long = " + c.strLong + "\n\n以上\n";
        const std::string strSubject = std::string("Subject: お問い合わせ：") + c.pszTitle + "\n\n";
        std::string strExpected = std::string(c.pszCharset) + "\nFrom: taro@example.com\nTo: owner@example.com\n" +
                                  strSubject + strBody + '\0' + c.pszCharset +
                                  "\nFrom: ショップ <shop@example.com>\nTo: taro@example.com\n" +
                                  strSubject + strBody + '\0';
        EXPECT_EQ(parsed.strOut, strExpected) << c.pszCharset;

        for (const std::string& strMail : mails) {
            std::istringstream lines(strMail);
            std::string strLine;
            while (std::getline(lines, strLine)) {
                EXPECT_LE(strLine.size(), 998u);
                for (unsigned char ch : strLine)
                    ASSERT_LT(ch, 0x80) << "8-bit byte on the wire";
            }
        }
    }
}
