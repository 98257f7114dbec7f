// The form settings charset and mailcharset through the CGI: pages written
// in the form's charset with every installation text carried into it, the
// pages before a form is known, a UTF-8 request to a form without charset,
// numeric references, the subject's colon, and which charset a mail takes.
#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "cgirun.h"
#include "testutil.h"

using namespace cgirun;

namespace {

using testutil::Iconv;

// iconv's name of a charset setting.
const char* IconvName(const std::string& strCharset)
{
    return strCharset == "shift_jis" ? "SHIFT_JIS" : strCharset == "euc-jp" ? "EUC-JP" : "UTF-8";
}

std::string In(const std::string& strUtf8, const std::string& strCharset)
{
    return Iconv(strUtf8, "UTF-8", IconvName(strCharset));
}

class CharsetTest : public ::testing::Test {
protected:
    CgiSite site;

    void SetUp() override
    {
        WriteInstallation(site);
        site.Write("dat-system.dat", "opt_trace=1\nsendmail=exec ./mailer\n");
        site.Write("mailer", "#!/bin/sh\nn=1\nwhile [ -e mails/$n.msg ]; do n=$((n+1)); done\n"
                             "cat > mails/$n.msg\n");
        chmod(site.Path("mailer").c_str(), 0755);
        site.MakeDir("mails");
        site.Write("parse.py",
                   "import sys, json, email, email.policy\n"
                   "out = []\n"
                   "for name in sys.argv[1:]:\n"
                   "    m = email.message_from_binary_file(open(name, 'rb'), policy=email.policy.default)\n"
                   "    out.append([m.get_content_charset(), m['Content-Transfer-Encoding'], str(m['Subject']),\n"
                   "                m.get_content().replace('\\r\\n', '\\n')])\n"
                   "sys.stdout.write(json.dumps(out, ensure_ascii=False))\n");
    }

    CgiResult Post(const std::string& strSettings, const std::string& strFields)
    {
        site.Remove("mails");
        site.MakeDir("mails");
        site.Remove("nel-form.cgi.log");
        site.Write("data/default/default0.dat", strSettings);
        return site.Run(PostForm(strFields), strFields);
    }

    // Each mail as [charset, transfer encoding, subject, body], read by Python's email.
    std::string Mails() const
    {
        std::string strFiles;
        for (int n = 1; site.Exists("mails/" + std::to_string(n) + ".msg"); n++)
            strFiles += " mails/" + std::to_string(n) + ".msg";
        return testutil::RunShell("cd '" + site.strDir + "' && python3 parse.py" + strFiles).strOut;
    }

    bool Traced(long nPid, const std::string& strLine) const
    {
        std::vector<std::string> trace = site.Trace(nPid);
        return std::find(trace.begin(), trace.end(), strLine) != trace.end();
    }
};

}  // namespace

// A form's pages are in its charset: the HTTP header says so, and every text
// from the installation (messages, templates, signature, settings naming the
// fields) is carried into it from the code it is written in, so the names in
// orderby and essential match the names the page's visitors post. (A text
// valid in the page's code is taken as written in it: EUC-JP text is nearly
// always valid Shift_JIS too, so a Shift_JIS form's texts are not EUC-JP.)
TEST_F(CharsetTest, PagesInTheFormsCharset)
{
    const struct {
        const char* pszCharset;
        const char* pszA;  // the codes the installation's texts are written in
        const char* pszB;
    } cases[] = {{"utf-8", "shift_jis", "euc-jp"}, {"shift_jis", "utf-8", "utf-8"}, {"euc-jp", "shift_jis", "utf-8"}};
    for (const auto& c : cases) {
        const std::string strCharset = c.pszCharset;
        site.Write("dat-message.dat", In("msg20=必須です:\n", c.pszA) + In("msg21=控えを %USERTO% へ\n", c.pszB));
        site.Write("skin/default/templ_check.html", In("確認 %DATA%%SIGNATURE%\n", c.pszB));
        site.Write("skin/default/templ_error.html", In("誤り %MESSAGE%\n", c.pszA));
        site.Write("sys-signature", In("署名", c.pszA));
        const std::string strSettings = "skindir=skin/default/\nsubject=" + PercentEncode(In("件名", c.pszA)) +
                                        "\norderby=mail," + PercentEncode(In("名前", c.pszB)) + "\nessential=" +
                                        PercentEncode(In("名前", c.pszA)) + "\nmailtag=mail\ncharset=" +
                                        strCharset + "\n";
        auto field = [&](const char* pszName, const char* pszValue) {
            return PercentEncode(In(pszName, strCharset)) + "=" + PercentEncode(In(pszValue, strCharset));
        };
        const std::string strName = In("名前", strCharset), strSubject = In("件名", strCharset);
        const std::string strType = strCharset == "utf-8" ? "UTF-8" : strCharset == "euc-jp" ? "EUC-JP" : "Shift_JIS";
        const std::string strPageHeader = "Content-type: text/html; charset=" + strType + "\n\n";
        CgiResult r = Post(strSettings, field("名前", "山田") + "&mail=taro%40example.com&" + field("件名", "見積") +
                                            "&submit=");
        EXPECT_EQ(r.strOut, strPageHeader + In("確認 ", strCharset) + Field(strSubject, In("見積", strCharset)) +
                                Field("mail", "taro@example.com") + Field(strName, In("山田", strCharset)) +
                                Hidden("backurl", "JavaScript:history.back()") + Hidden("userid", "default") +
                                Hidden("formid", "0") + "<br>\n" +
                                In("控えを taro@example.com へ", strCharset) + "<br>\n" + In("署名", strCharset) +
                                "\n")
            << strCharset;

        r = Post(strSettings, field("名前", " ") + "&submit=");
        EXPECT_EQ(r.strOut, strPageHeader + In("誤り 必須です:", strCharset) + "<br>\n<br>" + strName + "\n")
            << strCharset;
    }
}

// Before the form is known, and for a form without charset, a page is in its
// template's own code: the messages and the signature are carried into it.
// An installation whose texts share one code is written as it stands.
TEST_F(CharsetTest, PagesWithoutCharsetAreInTheirTemplatesCode)
{
    site.Write("dat-message.dat", In("msg14=フォームがありません\n", "utf-8") + In("msg16=ボタンから\n", "euc-jp"));
    site.Write("skin/default/templ_error.html", In("誤り %MESSAGE% %SIGNATURE%\n", "shift_jis"));
    site.Write("sys-signature", In("署名", "utf-8"));
    CgiResult r = site.Run(PostForm("formid=9"), "formid=9");  // msg14: no such form
    EXPECT_EQ(r.strOut, strHeader + In("誤り フォームがありません 署名\n", "shift_jis"));
    r = Post("skindir=skin/default/\n", "a=1");  // msg16: no button
    EXPECT_EQ(r.strOut, strHeader + In("誤り ボタンから 署名\n", "shift_jis"));

    site.Write("dat-message.dat", In("msg16=ボタンから\n", "shift_jis"));
    site.Write("sys-signature", In("署名", "shift_jis"));
    r = Post("skindir=skin/default/\n", "a=1");
    EXPECT_EQ(r.strOut, strHeader + In("誤り ボタンから 署名\n", "shift_jis"));
}

TEST_F(CharsetTest, AnUnknownCharsetIsTracedAndTakenAsAbsent)
{
    CgiResult r = Post("skindir=skin/default/\ncharset=utf8\n", "a=1&submit=");
    EXPECT_EQ(r.strOut.substr(0, strHeader.size()), strHeader);
    EXPECT_TRUE(Traced(r.nPid, "-- charset(utf8) is not utf-8, shift_jis or euc-jp: taken as absent"));
}

// A form without charset takes a request that is valid UTF-8 and holds more
// than ASCII as UTF-8: its Shift_JIS settings are read into UTF-8 to name
// the fields, and the mail reads right. A Shift_JIS request stays as before.
TEST_F(CharsetTest, AUtf8RequestToAFormWithoutCharset)
{
    const std::string strSettings = "skindir=skin/default/\nmailto=owner@example.com\nsubject=" +
                                    PercentEncode(In("件名", "shift_jis")) + "\nmailtitle=" +
                                    PercentEncode(In("問合せ", "shift_jis")) + "\n";
    for (const std::string strPage : {"utf-8", "shift_jis"}) {
        std::string strFields = PercentEncode(In("件名", strPage)) + "=" + PercentEncode(In("見積 😀", strPage)) +
                                "&" + PercentEncode(In("名前", strPage)) + "=" + PercentEncode(In("髙橋", strPage));
        if (strPage == "shift_jis")
            strFields = PercentEncode(In("件名", strPage)) + "=" + PercentEncode(In("見積 ", strPage)) +
                        "%26%23128512%3B&" + PercentEncode(In("名前", strPage)) + "=%FB%FC%8B%B4";  // as a browser sends 😀 髙橋
        CgiResult r = Post(strSettings, strFields + "&submit_send=");
        EXPECT_EQ(r.nStatus, 0) << strPage;
        EXPECT_EQ(Traced(r.nPid, "-- the form has no charset and the request is UTF-8: taken as UTF-8"),
                  strPage == "utf-8");
        EXPECT_EQ(Mails(), "[[\"utf-8\", \"base64\", \"問合せ：見積 😀\", \"\\n\\n件名 = 見積 😀\\n名前 = 髙橋\\n\\n\\n\"]]")
            << strPage;
    }
}

// A page that is not UTF-8 sends what it cannot encode as numeric
// references: the confirmation page writes those as they came, so the
// browser shows the character and sends it back the same way; anything else
// that looks like one is text and escaped. A UTF-8 page gets no references,
// so there everything is escaped.
TEST_F(CharsetTest, NumericReferencesOnTheConfirmationPage)
{
    const std::string strValue = "%26%23128512%3B%26%23x1F600%3B+%26%2365%3B+%26%23xD800%3B+%26%2312354+%26amp%3B";
    const std::string strKept = "&#128512;&#x1F600; &amp;#65; &amp;#xD800; &amp;#12354 &amp;amp;";
    const std::string strEscaped = "&amp;#128512;&amp;#x1F600; &amp;#65; &amp;#xD800; &amp;#12354 &amp;amp;";
    for (const char* pszCharset : {"shift_jis", "euc-jp", "", "utf-8"}) {
        CgiResult r = Post(std::string("skindir=skin/default/\ncharset=") + pszCharset + "\n",
                           "v=" + strValue + "&submit=");
        bool bUtf8 = std::string(pszCharset) == "utf-8";
        EXPECT_NE(r.strOut.find(Field("v", bUtf8 ? strEscaped : strKept)), std::string::npos)
            << pszCharset << "\n" << r.strOut;
    }
}

// The colon that joins the title and the subject field is written in the
// code of the texts it joins, with charset and without.
TEST_F(CharsetTest, TheSubjectsColonInTheCodeOfItsTexts)
{
    for (const std::string strCode : {"utf-8", "shift_jis", "euc-jp"}) {
        for (const std::string& strCharset : {strCode, std::string()}) {
            CgiResult r = Post("skindir=skin/default/\nmailto=owner@example.com\nsubject=s\ncharset=" +
                                   strCharset + "\nmailtitle=" + PercentEncode(In("問合せ", strCode)) + "\n",
                               "s=" + PercentEncode(In("見積", strCode)) + "&submit_send=");
            EXPECT_TRUE(Traced(r.nPid, "MIME In : " + In("問合せ：見積", strCode))) << strCode << " " << strCharset;
            std::string strMails = Mails();
            EXPECT_NE(strMails.find("\"問合せ：見積\""), std::string::npos) << strMails;
        }
    }
}

// Which charset a mail takes: ISO-2022-JP when it carries every character
// of the header texts and the body and no body line passes 998 octets in it,
// else UTF-8; a forced ISO-2022-JP writes 〓 for what it cannot carry, says
// so, and deletes nothing.
TEST_F(CharsetTest, TheMailsCharset)
{
    const std::string strLine(1000, 'x');
    const struct {
        const char* pszName;
        const char* pszMailCharset;
        std::string strValue;       // typed into a UTF-8 form, in the subject and the body
        const char* pszCharset;     // of the mail
        std::string strRead;        // the value as the mail reads
        const char* pszTrace;       // a trace line, or null
    } cases[] = {
        {"ASCII", "", "Hello", "iso-2022-jp", "Hello", nullptr},
        {"half-width katakana, full width", "", "ﾃﾞｰﾀ ｶﾞ", "iso-2022-jp", "データ ガ", nullptr},
        // Python reads the cells of ～ and ∥ as the standard's 〜 and ‖.
        {"JIS X 0208", "", "漢字 かな ～ ∥", "iso-2022-jp", "漢字 かな 〜 ‖", nullptr},
        {"NEC row 13", "", "① ㈱", "utf-8", "① ㈱", "-- mail in UTF-8: ISO-2022-JP cannot carry every character"},
        {"IBM extension", "", "髙橋", "utf-8", "髙橋", "-- mail in UTF-8: ISO-2022-JP cannot carry every character"},
        {"emoji", "", "😀", "utf-8", "😀", "-- mail in UTF-8: ISO-2022-JP cannot carry every character"},
        {"yen sign", "", "¥100", "utf-8", "¥100", "-- mail in UTF-8: ISO-2022-JP cannot carry every character"},
        {"a body line of 1000 octets", "", strLine, "utf-8", strLine,
         "-- mail in UTF-8: a body line passes 998 octets in ISO-2022-JP"},
        {"forced iso-2022-jp", "iso-2022-jp", "髙橋 ①", "iso-2022-jp", "〓橋 〓",
         "-- mail body: 2 characters ISO-2022-JP cannot carry written as U+3013"},
        {"forced utf-8", "UTF-8", "Hello ﾃﾞｰﾀ", "utf-8", "Hello ﾃﾞｰﾀ", "-- mail in UTF-8: mailcharset=utf-8"},
        {"an unknown mailcharset is automatic", "jis", "Hello", "iso-2022-jp", "Hello",
         "-- mailcharset(jis) is not iso-2022-jp, utf-8 or empty: taken as empty (automatic)"},
    };
    for (const auto& c : cases) {
        CgiResult r = Post(std::string("skindir=skin/default/\nmailto=owner@example.com\nsubject=s\n"
                                       "charset=utf-8\nmailcharset=") + c.pszMailCharset + "\n",
                           "s=" + PercentEncode(c.strValue) + "&submit_send=");
        EXPECT_EQ(r.nStatus, 0) << c.pszName;
        std::string strBody = "\\n\\ns = " + c.strRead + "\\n\\n\\n";
        EXPECT_EQ(Mails(), std::string("[[\"") + c.pszCharset + "\", \"" +
                               (std::string(c.pszCharset) == "utf-8" ? "base64" : "7bit") + "\", \"" +
                               c.strRead + "\", \"" + strBody + "\"]]")
            << c.pszName;
        if (c.pszTrace) {
            EXPECT_TRUE(Traced(r.nPid, c.pszTrace)) << c.pszName;
        }
    }
}
