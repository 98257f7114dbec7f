// Request resolution: decoding the request, choosing the form's settings,
// the back URL, the body size limit and the choice of action.
#include <gtest/gtest.h>

#include "cgirun.h"

using namespace cgirun;

namespace {

// Each test gets a fixture object of its own, and with it a new site. The three forms print
// different text, so the page of a run shows which settings file was picked: FORM shop/shop2
// appears only if data/shop/shop2.dat was read and its skindir followed.
class ResolveTest : public ::testing::Test {
protected:
    // Cases looped over inside one test share this site, so a file written for one case is still
    // there for the next unless it is written again.
    CgiSite site;
    void SetUp() override
    {
        // Runs before the loop so that the form files written below have the last word over
        // anything the installation puts at the same paths.
        WriteInstallation(site);
        // Each form has a skin of its own whose confirmation page names it.
        for (const char* pszForm : {"default/default0", "shop/shop0", "shop/shop2"}) {
            // Ends in a slash because the template's file name is appended directly, here and in
            // the skindir setting: shop/shop2 gives skin/shop/shop2/templ_check.html.
            std::string strSkin = std::string("skin/") + pszForm + "/";
            site.Write(std::string("data/") + pszForm + ".dat", "skindir=" + strSkin + "\n");
            site.Write(strSkin + "templ_check.html", std::string("FORM ") + pszForm + "\n");
        }
    }
};

// The page of a confirmation request whose template is the data block alone.
std::string DataPage(const std::string& strBlock) { return strHeader + "CHECK\n" + strBlock; }

// The defaults are the values the page carries when the request names no back URL, user or form.
std::string Controls(const std::string& strBack = "JavaScript:history.back()",
                     const std::string& strUser = "default", const std::string& strForm = "0")
{
    // The order counts: pages are compared as whole strings, so these fields must stand in the
    // sequence the program writes them.
    return Hidden("backurl", strBack) + Hidden("userid", strUser) + Hidden("formid", strForm);
}

}  // namespace

// The settings path is data/USER/USERFORM.dat, so userid=shop with formid=2 reads
// data/shop/shop2.dat. A missing userid counts as default and a missing formid as 0; formid=2
// alone therefore looks for default2.dat, which does not exist, and gives M14. An unacceptable or
// unknown user gives M11 instead. The %s%d in M14 is expected literally, not filled in.
TEST_F(ResolveTest, UserAndFormSelectTheSettingsFile)
{
    // Together with the next line this creates what userid=a/b would resolve to,
    // data/a/b/a/b0.dat. M11 in that case then proves that the slash is refused, not merely that a
    // file is missing.
    site.MakeDir("data/a/b");
    site.Write("data/a/b/a/b0.dat", "skindir=skin/default/shop0/\n");
    struct Case {
        const char* pszQuery;
        const char* pszPage;  // the form's page, or the message of the error page
        int nStatus;
    } cases[] = {
        {"submit=", "FORM default/default0\n", 0},
        {"submit=&userid=shop", "FORM shop/shop0\n", 0},
        {"submit=&userid=shop&formid=2", "FORM shop/shop2\n", 0},
        {"submit=&formid=2", "M14 no form %s%d", 1},
        {"submit=&userid=nobody", "M11 no user", 1},
        {"submit=&userid=..", "M11 no user", 1},
        {"submit=&userid=.", "M11 no user", 1},
        {"submit=&userid=a/b", "M11 no user", 1},
        {"submit=&userid=shop&formid=/../../shop0", "M14 no form %s%d", 1},
        {"", "M14 no form %s%d", 1},  // no field at all, and no msg10: data//.dat
    };
    for (const Case& c : cases) {
        CgiResult r = site.Run(GetEnv(c.pszQuery));
        EXPECT_EQ(r.nStatus, c.nStatus) << c.pszQuery;
        EXPECT_EQ(r.strOut, c.nStatus == 0 ? strHeader + c.pszPage : ErrorPage(c.pszPage))
            << c.pszQuery;
    }
}

// The program's URL opened without any field (a browser on the bare URL, an
// empty POST) gets a page of its own when the messages have one; a request
// that carries any field is resolved as before.
TEST_F(ResolveTest, BareUrlShowsItsOwnMessage)
{
    // The old text is read and kept, since the cases below also need M16. Only a request with no
    // field at all reaches M10: x= has an empty value but is still a field, so it goes on to fail
    // for want of an action.
    site.Write("dat-message.dat", site.Read("dat-message.dat") + "msg10=M10 running\n");
    struct Case {
        const char* pszName;
        std::vector<std::string> env;
        std::string strBody;
        std::string strOut;
    } cases[] = {
        {"GET without a query", GetEnv(""), "", ErrorPage("M10 running")},
        {"POST without a body", PostForm(""), "", ErrorPage("M10 running")},
        {"an empty field", GetEnv("x="), "", ErrorPage("M16 no action")},
        {"userid alone", GetEnv("userid=default"), "", ErrorPage("M16 no action")},
    };
    for (const Case& c : cases) {
        CgiResult r = site.Run(c.env, c.strBody);
        EXPECT_EQ(r.nStatus, 1) << c.pszName;
        EXPECT_EQ(r.strOut, c.strOut) << c.pszName;
    }
}

// The first run shows the ids after defaulting: formid=0 is traced although only userid was sent.
// The second shows that a request without any field gets no defaults, so both ids stay empty.
TEST_F(ResolveTest, TracesTheResolvedIds)
{
    CgiResult r = site.Run(GetEnv("submit=&userid=shop"));
    std::vector<std::string> lines = site.Trace(r.nPid);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "-- userid=shop, formid=0"), lines.end());
    r = site.Run(GetEnv(""));
    lines = site.Trace(r.nPid);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "-- userid=, formid="), lines.end());
}

// When submit and submit_send arrive together, confirmation wins in either order, so an ambiguous
// request does not send mail. A reset field is no action by itself and ends in M16.
TEST_F(ResolveTest, ActionChoice)
{
    // Must match DataPage: CHECK, a line feed, then the data block with nothing after it.
    site.Write("skin/default/default0/templ_check.html", "CHECK\n%DATA%");
    struct Case {
        const char* pszQuery;
        std::string strOut;
        int nStatus;
    } cases[] = {
        {"submit=&submit_send=", DataPage(Controls()), 0},
        {"submit_send=x&submit=", DataPage(Controls()), 0},
        {"reset=1&a=2", ErrorPage("M16 no action"), 1},
    };
    for (const Case& c : cases) {
        CgiResult r = site.Run(GetEnv(c.pszQuery));
        EXPECT_EQ(r.nStatus, c.nStatus) << c.pszQuery;
        EXPECT_EQ(r.strOut, c.strOut) << c.pszQuery;
    }
}

TEST_F(ResolveTest, ControlFieldsAreRemovedFromTheData)
{
    site.Write("skin/default/default0/templ_check.html", "CHECK\n%DATA%");
    // Every control name is sent with a value, placed between a and b. The action fields must
    // vanish from the page, while backurl, userid and formid return only as hidden fields after
    // the data.
    CgiResult r = site.Run(GetEnv("a=1&submit=go&reset=r&submit_send=s&userid=default&formid=0"
                                  "&backurl=/back&b=2"));
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(r.strOut, DataPage(Field("a", "1") + Field("b", "2") + Controls("/back")));
}

// A back URL from the request is used only when it is a web address or has
// no scheme; a refused field falls back to the referrer, a refused referrer
// to the default.
TEST_F(ResolveTest, BackUrlFromTheRequest)
{
    struct Case {
        const char* pszField;  // null: no backurl field
        const char* pszReferer;
        const char* pszBack;   // as written into the page
    } cases[] = {
        {nullptr, nullptr, "JavaScript:history.back()"},
        {"http://example.com/form.html", "http://ref/", "http://example.com/form.html"},
        {"HTTPS://example.com/", nullptr, "HTTPS://example.com/"},
        {"/form.html?a=1&b=2", nullptr, "/form.html?a=1&amp;b=2"},
        {"form.html", nullptr, "form.html"},
        {"//example.com/x", nullptr, "//example.com/x"},
        {"a/b:c", nullptr, "a/b:c"},
        {"?q=a:b", nullptr, "?q=a:b"},
        {"#top:1", nullptr, "#top:1"},
        {"", "http://ref/page", "http://ref/page"},
        {nullptr, "http://ref/page", "http://ref/page"},
        {"javascript:alert(1)", nullptr, "JavaScript:history.back()"},
        {"JavaScript:alert(1)", "http://ref/", "http://ref/"},
        {" javascript:alert(1)", nullptr, "JavaScript:history.back()"},
        {"data:text/html,x", nullptr, "JavaScript:history.back()"},
        {"http:/x", nullptr, "JavaScript:history.back()"},
        {"ftp://example.com/", nullptr, "JavaScript:history.back()"},
        {"javascript:alert(1)", "vbscript:x", "JavaScript:history.back()"},
        {nullptr, "javascript:alert(1)//http://", "JavaScript:history.back()"},
        {"/p?\"<x>", nullptr, "/p?&quot;&lt;x&gt;"},
    };
    for (const Case& c : cases) {
        // A field that is not an action makes each run end in M16, whose error page carries the
        // back URL under test.
        std::string strQuery = "a=1";
        // Null leaves the field out, while an empty string sends backurl= without a value.
        // Encoding keeps the & in /form.html?a=1&b=2 from starting another field.
        if (c.pszField != nullptr)
            strQuery += "&backurl=" + PercentEncode(c.pszField);
        std::vector<std::string> env = GetEnv(strQuery);
        if (c.pszReferer != nullptr)
            env.push_back(std::string("HTTP_REFERER=") + c.pszReferer);
        CgiResult r = site.Run(env);
        EXPECT_EQ(r.nStatus, 1) << strQuery;
        EXPECT_EQ(r.strOut, ErrorPage("M16 no action", c.pszBack)) << strQuery;
    }
}

TEST_F(ResolveTest, BodySizeLimit)
{
    // The limit is inclusive: with maxbody=100 a length of 100 passes and 101 is refused. It
    // applies to POST in any letter case and not to GET. A zero, negative, non-numeric or empty
    // maxbody refuses 10485761 (10 * 1024 * 1024 + 1) just as no setting does. The last length
    // does not fit in 32 bits, so a narrowing conversion would show up here.
    struct Case {
        const char* pszSystem;
        const char* pszMethod;
        long nLength;     // CONTENT_LENGTH announced
        bool bRefused;
    } cases[] = {
        {"", "POST", 10485761, true},
        {"", "post", 10485761, true},
        {"", "GET", 10485761, false},
        {"maxbody=100\n", "POST", 100, false},
        {"maxbody=100\n", "POST", 101, true},
        {"maxbody=1%30\n", "POST", 11, true},  // percent-decoded: 10
        {"maxbody=0\n", "POST", 10485761, true},
        {"maxbody=-5\n", "POST", 10485761, true},
        {"maxbody=abc\n", "POST", 10485761, true},
        {"maxbody=\n", "POST", 10485761, true},
        {"maxbody=20000000\n", "POST", 10485761, false},
        {"", "POST", 99999999999999L, true},
    };
    // Seven bytes, fewer than any length announced above, so the accepted POST cases also have to
    // cope with a body that ends early.
    const std::string strBody = "submit=";
    for (const Case& c : cases) {
        // Rewrites the whole file for each case, so no maxbody is left over from the case before.
        site.Write("dat-system.dat", std::string("opt_trace=1\n") + c.pszSystem);
        std::vector<std::string> env = BaseEnv();
        env.push_back(std::string("REQUEST_METHOD=") + c.pszMethod);
        env.push_back("CONTENT_TYPE=application/x-www-form-urlencoded");
        env.push_back("CONTENT_LENGTH=" + std::to_string(c.nLength));
        // Gives the GET case its action, since a GET request takes its fields from here.
        env.push_back("QUERY_STRING=submit=");
        // The input stays open: a program that tried to read the whole
        // announced body of a refused request would never end.
        CgiResult r = site.Run(env, strBody, c.bRefused, 30);
        std::string strCase = std::string(c.pszSystem) + c.pszMethod + std::to_string(c.nLength);
        EXPECT_EQ(r.nStatus, c.bRefused ? 1 : 0) << strCase;
        EXPECT_EQ(r.strOut, c.bRefused ? ErrorPage("M18 too large")
                                       : strHeader + "FORM default/default0\n")
            << strCase;
    }
}

TEST_F(ResolveTest, RefusedBodyIsTraced)
{
    site.Write("dat-system.dat", "opt_trace=1\nmaxbody=10\n");
    // The body is 7 + 1 + 9 = 17 bytes, the number the trace line must show. It is passed to
    // PostForm for the announced length but not to Run, as the refusal must not depend on reading
    // it.
    CgiResult r = site.Run(PostForm("submit=&abcdefghi"));
    EXPECT_EQ(r.nStatus, 1);
    std::vector<std::string> lines = site.Trace(r.nPid);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "-- CONTENT_LENGTH 17 over maxbody 10"),
              lines.end());
    // Nothing of the body was decoded.
    for (const std::string& strLine : lines)
        EXPECT_EQ(strLine.find("Query"), std::string::npos) << strLine;
}

TEST_F(ResolveTest, RequestBodyFormats)
{
    site.Write("skin/default/default0/templ_check.html", "CHECK\n%DATA%");
    // Covers three things: a line break inside a value, which comes out as a bare line feed; an
    // upload, of which only the file name without its directory is kept; and an empty submit part
    // that supplies the action.
    const std::string strMultipart =
        "--XyZ\r\n"
        "Content-Disposition: form-data; name=\"comment\"\r\n\r\n"
        "x\r\ny\r\n"
        "--XyZ\r\n"
        "Content-Disposition: form-data; name=\"photo\"; filename=\"C:\\dir\\photo.jpg\"\r\n"
        "Content-Type: image/jpeg\r\n\r\n"
        "\xff\xd8\x01\r\n"
        "--XyZ\r\n"
        "Content-Disposition: form-data; name=\"submit\"\r\n\r\n"
        "\r\n"
        "--XyZ--\r\n";
    // Body fields come first and win over query fields of the same name: name=post beats name=get,
    // and q is added after them. Only the url-encoded type is percent-decoded, so in plain text
    // %41 stays as typed, with its percent sign written as &#37;. The two malformed multipart
    // bodies yield no field, which is why their query strings carry submit.
    struct Case {
        const char* pszName;
        std::string strType;
        std::string strBody;
        std::string strQuery;
        std::string strBlock;
    } cases[] = {
        {"url-encoded body before the query string", "application/x-www-form-urlencoded",
         "name=post&submit=&v=l1%0D%0Al2+x%21", "name=get&q=1",
         Field("name", "post") + Field("v", "l1\nl2 x!") + Field("q", "1")},
        {"plain text splits only at &", "text/plain", "a=1\r\nb=2&submit=", "",
         Field("a", "1\r\nb=2")},
        {"no content type is plain text", "", "a=%41&submit=", "", Field("a", "&#37;41")},
        {"multipart", "multipart/form-data; boundary=XyZ", strMultipart, "q=1",
         Field("comment", "x\ny") + Field("photo", "photo.jpg") + Field("q", "1")},
        {"multipart without a first line", "multipart/form-data; boundary=XyZ",
         "\r\n" + strMultipart, "submit=&q=1", Field("q", "1")},
        {"multipart without CR LF", "multipart/form-data; boundary=XyZ",
         "--XyZ Content-Disposition: form-data; name=\"a\"", "submit=&q=1", Field("q", "1")},
    };
    for (const Case& c : cases) {
        std::vector<std::string> env = PostEnv(c.strType, c.strBody);
        // Takes the variable out altogether, so the case tests a missing type and not an empty
        // one. PostEnv must have produced exactly this entry, because erasing end() is undefined.
        if (c.strType.empty())
            env.erase(std::find(env.begin(), env.end(), "CONTENT_TYPE="));
        if (!c.strQuery.empty())
            env.push_back("QUERY_STRING=" + c.strQuery);
        CgiResult r = site.Run(env, c.strBody);
        EXPECT_EQ(r.nStatus, 0) << c.pszName;
        EXPECT_EQ(r.strOut, DataPage(c.strBlock + Controls())) << c.pszName;
    }
}

TEST_F(ResolveTest, ShortBodyIsDecodedFromWhatArrived)
{
    site.Write("skin/default/default0/templ_check.html", "CHECK\n%DATA%");
    std::vector<std::string> env = PostForm("submit=&a=1");
    // Relies on PostForm putting CONTENT_LENGTH last; any other order would overwrite a different
    // variable. The body has 11 bytes, so the program must take the end of input as the end of the
    // body instead of waiting for 50.
    env.back() = "CONTENT_LENGTH=50";
    CgiResult r = site.Run(env, "submit=&a=1");
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(r.strOut, DataPage(Field("a", "1") + Controls()));
}
