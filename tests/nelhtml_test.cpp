/*
 * Checks the exact text that CNelHtml writes to standard output: the HTTP header, the head and
 * body tag of a page, and its footer. RunCaptured runs a lambda and returns its exit status and
 * output, which is compared as a whole, so a changed line break or attribute order fails. The page
 * header cases are rows of a table, each with the arguments and the text they must give.
 */
#include "nelhtml.h"

#include <gtest/gtest.h>

#include <string>

#include "testutil.h"

using testutil::Captured;
using testutil::RunCaptured;

namespace {

// The header flag lives as long as the process, so every case runs in a
// fresh child whose standard output is captured.

TEST(HtmlHeaderTest, HeaderIsWrittenOncePerProcess)
{
    // Only the first call prints a header. The later ones, even with another type, extra lines or
    // another object, print nothing, while page text still goes out.
    Captured result = RunCaptured([] {
        CNelHtml html;
        html.WriteHttpHeader("text/html", "");
        html.WriteHttpHeader("text/html", "");
        html.WriteHttpCookie("Set-Cookie: a=b\n", "text/plain");
        CNelHtml other;
        other.WriteHttpHeader("text/plain", "X: y\n");
        other.WriteString("<p>page</p>");
    });
    EXPECT_EQ(0, result.nStatus);
    EXPECT_EQ("Content-type: text/html\n\n<p>page</p>", result.strOut);
}

TEST(HtmlHeaderTest, FirstHeaderMayComeFromAnyObject)
{
    Captured result = RunCaptured([] {
        {
            // This object is gone before the second one writes, so the flag cannot belong to an
            // object. The cookie form sets it as well.
            CNelHtml first;
            first.WriteHttpCookie("Set-Cookie: s=1\n", "text/html");
        }
        CNelHtml second;
        second.WriteHttpHeader("text/html", "");
    });
    EXPECT_EQ("Content-type: text/html\nSet-Cookie: s=1\n\n", result.strOut);
}

TEST(HtmlHeaderTest, CookieFormTakesArgumentsInOtherOrder)
{
    // Each extra line brings its own line end. The writer puts the Content-type line before them
    // and the empty line that ends the header after them.
    const char* pszExtra = "Set-Cookie: id=42\nCache-Control: no-cache\n";
    // The two calls need separate children; in one process the second would print nothing.
    Captured header = RunCaptured([&] { CNelHtml().WriteHttpHeader("text/html", pszExtra); });
    Captured cookie = RunCaptured([&] { CNelHtml().WriteHttpCookie(pszExtra, "text/html"); });
    EXPECT_EQ("Content-type: text/html\nSet-Cookie: id=42\nCache-Control: no-cache\n\n",
              header.strOut);
    EXPECT_EQ(header.strOut, cookie.strOut);
}

// Reading a file through the writer leaves its output on standard output.
TEST(HtmlHeaderTest, ReadFileLeavesOutputOnStandardOutput)
{
    testutil::TempDir dir;
    std::string strSig = dir / "sys-signature";
    testutil::WriteText(strSig, "-- sig\n");
    Captured result = RunCaptured([&] {
        CNelHtml html;
        html.WriteHttpHeader("text/html", "");
        CNelBuffer buf;
        // The file is read through the object that writes the page. If that changed where its
        // output goes, the signature would be missing from the captured text.
        html.ReadFile(strSig.c_str(), buf);
        html.WriteBuffer(buf.pData, buf.nLength);
    });
    EXPECT_EQ("Content-type: text/html\n\n-- sig\n", result.strOut);
}

// args follows the parameter order of WriteHtmlHeader, and a row that lists fewer leaves the rest
// null. Null means that the part is not written, whereas an empty string still writes its tag.
struct DocCase {
    const char* pszName;
    const char* args[19];
    const char* pszExpected;
};

// The keywords text is written twice, as keywords and as description. In the body tag the
// background and onLoad come last, although their arguments come before the colors, and no line
// break separates "</script>" from "</head>".
const DocCase kDocCases[] = {
    {"AllNull", {}, "<html>\n<head>\n</head>\n<body>\n"},
    {"KeywordsAlsoDescribe",
     {nullptr, nullptr, nullptr, nullptr, "form, mail"},
     "<html>\n<head>\n<meta name=\"keywords\" content=\"form, mail\">\n"
     "<meta name=\"description\" content=\"form, mail\">\n</head>\n<body>\n"},
    {"EmptyTextStillWritesItsTag",
     {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
     "<html>\n<head>\n<title></title>\n</head>\n<body>\n"},
    {"AllSet",
     {"Shift_JIS", "5", "no-cache", "noindex", "kw", "T", "s.css", "f();", "init()", "bg.gif",
      "#fff", "#000", "#00f", "#808", "#f00", "1", "2", "3", "4"},
     "<html>\n<head>\n"
     "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\n"
     "<meta http-equiv=\"refresh\" content=\"5\">\n"
     "<meta http-equiv=\"pragma\" content=\"no-cache\">\n"
     "<meta name=\"robots\" content=\"noindex\">\n"
     "<meta name=\"keywords\" content=\"kw\">\n"
     "<meta name=\"description\" content=\"kw\">\n"
     "<title>T</title>\n"
     "<link rel=\"stylesheet\" href=\"s.css\" type=\"text/css\">\n"
     "<script language=\"JavaScript\">\n<!--\nf();\n//-->\n</script>"
     "</head>\n"
     "<body bgcolor=\"#fff\" text=\"#000\" link=\"#00f\" vlink=\"#808\" alink=\"#f00\""
     " leftmargin=\"1\" topmargin=\"2\" marginwidth=\"3\" marginheight=\"4\""
     " background=\"bg.gif\" onLoad=\"init()\">\n"},
};

TEST(HtmlDocumentTest, HeaderWritesTheGivenParts)
{
    for (const DocCase& c : kDocCases) {
        Captured result = RunCaptured([&] {
            const char* const* a = c.args;
            CNelHtml html;
            int n = html.WriteHtmlHeader(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8],
                                         a[9], a[10], a[11], a[12], a[13], a[14], a[15], a[16],
                                         a[17], a[18]);
            // The result is printed behind a bar because the child can hand it back only through
            // its output.
            std::printf("|%d", n);
        });
        // The result is 2 for every row, however much was written, so it is not the length of the
        // text.
        EXPECT_EQ(std::string(c.pszExpected) + "|2", result.strOut) << c.pszName;
    }
}

TEST(HtmlDocumentTest, FooterClosesTheDocument)
{
    Captured result = RunCaptured([] {
        CNelHtml html;
        int n = html.WriteHtmlFooter();
        std::printf("|%d", n);
    });
    // The 8 is the length of one of the two lines, not of the 16 characters written.
    EXPECT_EQ("</body>\n</html>\n|8", result.strOut);
}

}  // namespace
