// cmake --install into a fresh prefix yields a working CGI directory: the
// installed admin command sets it up and the installed CGI serves a request.
#include <gtest/gtest.h>

#include <filesystem>

#include "procrun.h"

namespace fs = std::filesystem;
using procrun::kSampleEntries;
using testutil::ReadText;
using testutil::WriteText;

namespace {

// CONTENT_LENGTH counts the bytes of strBody, not its characters, so it agrees with what Cgi()
// feeds to the program. SCRIPT_NAME is where the /cgi-bin/ prefix of the form action and
// stylesheet link expected below comes from, so changing it here means changing those strings too.
std::vector<std::string> CgiEnv(const std::string& strBody)
{
    return {"GATEWAY_INTERFACE=CGI/1.1", "SERVER_NAME=www.example.jp",
            "SCRIPT_NAME=/cgi-bin/nel-form.cgi", "DOCUMENT_ROOT=/var/www/html",
            "REQUEST_METHOD=POST", "CONTENT_TYPE=application/x-www-form-urlencoded",
            "CONTENT_LENGTH=" + std::to_string(strBody.size()),
            "HTTP_REFERER=http://www.example.jp/contact.html"};
}

// Every test gets its own temporary directory and its own installation in it, so a test may change
// settings or templates without affecting the others.
class InstallTest : public ::testing::Test {
protected:
    testutil::TempDir dir;
    std::string strPrefix;

    // A fatal failure in here keeps the test body from running, so no test works on an unusable
    // directory or a failed installation.
    void SetUp() override
    {
        ASSERT_FALSE(dir.strPath.empty());
        strPrefix = dir / "cgi-bin";
        ASSERT_EQ(Install().nStatus, 0);
    }

    // The two directories reach the shell as $0 and $1 instead of being pasted into the command,
    // so blanks or shell characters in them stay harmless. Because of exec, the status returned is
    // that of cmake itself.
    procrun::Result Install()
    {
        return procrun::Run({"/bin/sh", "-c", "exec cmake --install \"$0\" --prefix \"$1\"",
                             NEL_BINARY_DIR, strPrefix},
                            dir.strPath);
    }

    // The arguments are taken by value because the program's path is put in front of them.
    procrun::Result Admin(std::vector<std::string> args)
    {
        args.insert(args.begin(), strPrefix + "/nel-form-admin");
        return procrun::Run(args, strPrefix);
    }

    // The installed CGI, as a web server runs it: its own directory, CGI variables only.
    procrun::Result Cgi(const std::string& strBody)
    {
        return procrun::Run({strPrefix + "/nel-form.cgi"}, strPrefix, strBody, CgiEnv(strBody), false);
    }
};

TEST_F(InstallTest, LaysOutACgiDirectory)
{
    // All three execute bits must be set: mode 0755 passes, while 0744 leaves only 0100 after the
    // mask and fails.
    EXPECT_EQ(testutil::FileMode(strPrefix + "/nel-form.cgi") & 0111, 0111);
    for (const char* psz : {"nel-form.cgi", "nel-form-admin", ".htaccess", "dat-system.dat",
                            "dat-message.dat", "sys-signature", "data/.htaccess",
                            "data/default/default0.dat", "skin/default/templ_check.html",
                            "skin/default/templ_thanks.html", "skin/default/templ_error.html",
                            "skin/default/style.css", "skin/utf8/templ_check.html",
                            "skin/utf8/templ_thanks.html", "skin/utf8/templ_error.html",
                            "skin/utf8/style.css", "htdocs/index.html"})
        EXPECT_TRUE(fs::exists(strPrefix + "/" + psz)) << psz;
    EXPECT_EQ(ReadText(strPrefix + "/dat-message.dat"), ReadText(std::string(NEL_SOURCE_DIR) + "/sample/dat-message.dat"));
}

TEST_F(InstallTest, InstalledCgiShowsTheConfirmationPage)
{
    procrun::Result r = Cgi(kSampleEntries + "&submit=1");
    ASSERT_EQ(r.nStatus, 0) << r.strOut;
    // The header with its blank line is exactly 40 bytes long. Comparing from position 0 also
    // fails when anything is printed before it.
    EXPECT_EQ(r.strOut.compare(0, 40, "Content-type: text/html; charset=UTF-8\n\n"), 0) << r.strOut;
    EXPECT_NE(r.strOut.find("<form method=\"post\" action=\"/cgi-bin/nel-form.cgi\">"), std::string::npos) << r.strOut;
    EXPECT_NE(r.strOut.find("<link href=\"/cgi-bin/skin/utf8/style.css\" rel=\"stylesheet\">"), std::string::npos);
    EXPECT_NE(r.strOut.find("name=\"submit_send\""), std::string::npos);
    // 件名 first (the subject field), then the sample's orderby; the visitor's copy is announced.
    std::string strSubject = "件名 = 在庫<br>\n";
    std::string strName = "お名前 = 山田 太郎<br>\n";
    ASSERT_NE(r.strOut.find(strSubject), std::string::npos) << r.strOut;
    EXPECT_LT(r.strOut.find(strSubject), r.strOut.find(strName));
    EXPECT_NE(r.strOut.find("taro@example.jp にお送り"), std::string::npos);
    EXPECT_NE(r.strOut.find("www.example.jp"), std::string::npos);  // sys-signature with %DOMAIN%
}

TEST_F(InstallTest, InstalledCgiRefusesABlankRequiredField)
{
    // The escaped name is お名前 in UTF-8 and its value "+" decodes to one space, so the field is
    // present but blank. The refusal shows both in exit status 1 and in a page that names the
    // field.
    procrun::Result r = Cgi("userid=default&formid=0&%E3%81%8A%E5%90%8D%E5%89%8D=+&submit=1");
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_NE(r.strOut.find("<div class=\"message\" role=\"alert\">"), std::string::npos) << r.strOut;
    EXPECT_NE(r.strOut.find("<br>お名前"), std::string::npos) << r.strOut;
}

TEST_F(InstallTest, SendsThroughTheConfiguredMailCommand)
{
    // The stub lies beside the prefix, not in it, and stores its standard input in its own
    // directory. The $$ in the file name is the process id, which gives each run a file of its own
    // to count below.
    std::string strMail = dir / "sendmail-stub";
    WriteText(strMail, "#!/bin/sh\ncat > \"$(dirname \"$0\")/mail.$$\"\n");
    chmod(strMail.c_str(), 0755);
    // The command must be configured before the check and the CGI request, since both run on the
    // installed settings.
    ASSERT_EQ(Admin({"set", "--system", "sendmail", strMail}).nStatus, 0);
    procrun::Result check = Admin({"check"});
    EXPECT_EQ(check.nStatus, 0) << check.strOut;

    // submit_send=1 asks for the sending step, where submit=1 above gave the confirmation page.
    // The escaped backurl decodes to the address expected in the back link.
    procrun::Result r = Cgi(kSampleEntries + "&backurl=http%3A%2F%2Fwww.example.jp%2F&submit_send=1");
    ASSERT_EQ(r.nStatus, 0) << r.strOut;
    EXPECT_NE(r.strOut.find("<a class=\"back\" href=\"http://www.example.jp/\">"), std::string::npos) << r.strOut;
    std::vector<std::string> mails;
    // The prefix test picks up "mail.123" and passes over "sendmail-stub" and the installation
    // directory. Directory order is unspecified, so the mails are joined below and searched
    // together instead of by index.
    for (const fs::directory_entry& e : fs::directory_iterator(dir.strPath))
        if (e.path().filename().string().compare(0, 5, "mail.") == 0)
            mails.push_back(ReadText(e.path().string()));
    ASSERT_EQ(mails.size(), 2u);  // the owner's mail and the visitor's copy
    std::string strAll = mails[0] + mails[1];
    EXPECT_NE(strAll.find("To: webmaster@example.com\n"), std::string::npos) << strAll;
    EXPECT_NE(strAll.find("To: taro@example.jp\n"), std::string::npos) << strAll;
    EXPECT_NE(strAll.find("Content-Type: text/plain; charset=ISO-2022-JP\n"), std::string::npos);
}

TEST_F(InstallTest, InstallingAgainKeepsTheSettingsAndRenewsTheSkin)
{
    // The settings file has to differ from the freshly installed one first, otherwise an
    // overwritten file would look the same as a kept one.
    ASSERT_EQ(Admin({"set", "default", "mailto", "owner@example.jp"}).nStatus, 0);
    std::string strSettings = ReadText(strPrefix + "/data/default/default0.dat");
    // The spoiled template shows the opposite rule: skin files are replaced by a second
    // installation, so local edits to them are lost.
    WriteText(strPrefix + "/skin/default/templ_thanks.html", "old");
    ASSERT_EQ(Install().nStatus, 0);
    EXPECT_EQ(ReadText(strPrefix + "/data/default/default0.dat"), strSettings);
    EXPECT_EQ(ReadText(strPrefix + "/skin/default/templ_thanks.html"),
              ReadText(std::string(NEL_SOURCE_DIR) + "/skin/default/templ_thanks.html"));
}

}  // namespace
