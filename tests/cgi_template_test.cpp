// Page templates: the common placeholders, blank removal, skin links, the
// skin URL and the error page with its fallback template.
#include <gtest/gtest.h>

#include "cgirun.h"

using namespace cgirun;

namespace {

class TemplateTest : public ::testing::Test {
protected:
    CgiSite site;
    void SetUp() override { WriteInstallation(site); }

    // The confirmation page of a request without data fields, made from
    // strTemplate (which holds no %DATA%) under the given form settings.
    std::string Page(const std::string& strTemplate,
                     const std::string& strSettings = "skindir=skin/default/\n",
                     std::vector<std::string> env = GetEnv("submit="))
    {
        // Page replaces the default skin's template and the form settings on every call, so
        // several calls can share one site. Templates for other skin directories must be written
        // by the test beforehand.
        site.Write("skin/default/templ_check.html", strTemplate);
        site.Write("data/default/default0.dat", strSettings);
        CgiResult r = site.Run(env);
        EXPECT_EQ(r.nStatus, 0);
        EXPECT_EQ(r.strOut.compare(0, strHeader.size(), strHeader), 0) << r.strOut;
        // substr throws when its start lies beyond the end, so the start is limited to the length;
        // a response that is too short fails the check above and gives a shortened or empty page.
        return r.strOut.substr(std::min(r.strOut.size(), strHeader.size()));
    }
};

}  // namespace

TEST_F(TemplateTest, CommonPlaceholders)
{
    site.Write("sys-signature", "-- sig --");
    // On a confirmation page %SIGNATURE%, %DOMAIN% and %SKIN% are filled at both places,
    // %RETURN_CGI% and %BACK_URL% only at the first. %MESSAGE% stays as it is, and names are
    // case-sensitive.
    EXPECT_EQ(Page("%SIGNATURE%|%SIGNATURE%|%DOMAIN%|%DOMAIN%|%RETURN_CGI%|%RETURN_CGI%|"
                   "%BACK_URL%|%BACK_URL%|%SKIN%|%SKIN%|%MESSAGE%|%domain%\n"),
              "-- sig --|-- sig --|www.example.com|www.example.com|/cgi-bin/nel-form.cgi|"
              "%RETURN_CGI%|JavaScript:history.back()|%BACK_URL%|skin/default/|skin/default/|"
              "%MESSAGE%|%domain%\n");
}

TEST_F(TemplateTest, MissingSignatureAndTextAfterNul)
{
    std::string strTemplate = "[%SIGNATURE%]\n";
    // The NUL is appended as a single character, because a literal holding it would be cut there
    // when converted to a string. The page must end at that point.
    strTemplate += '\0';
    strTemplate += "hidden";
    EXPECT_EQ(Page(strTemplate), "[]\n");
}

TEST_F(TemplateTest, PairsOfBlanksAreRemovedAlsoFromInsertedText)
{
    site.Write("sys-signature", "s  s");
    // Blanks go two at a time: the 2 after a vanish, the 3 after b leave 1, the 4 after c vanish.
    // The signature's pair goes too, so removal comes after the insertion.
    EXPECT_EQ(Page("a  b   c    d %SIGNATURE%\n"), "ab cd ss\n");
}

TEST_F(TemplateTest, SkinReferencesArePrefixed)
{
    // The cases show that matching is exact: upper case or a second blank in the tag prevents the
    // prefix. An image address that is already absolute is prefixed all the same, and of two links
    // only the first changes. The stylesheet setting replaces the link's address, and skinurl
    // replaces the derived skin URL.
    struct Case {
        const char* pszTemplate;
        const char* pszSettings;
        const char* pszPage;
    } cases[] = {
        {"<img src=\"logo.gif\"><img src=\"http://x/a.gif\">", "skindir=skin/default/\n",
         "<img src=\"/cgi-bin/skin/default/logo.gif\"><img src=\"/cgi-bin/skin/default/http://x/a.gif\">"},
        {"<input src=\"b.gif\"><td background=\"c.gif\"><IMG SRC=\"d.gif\"><img  src=\"e.gif\">",
         "skindir=skin/default/\n",
         "<input src=\"/cgi-bin/skin/default/b.gif\"><td background=\"/cgi-bin/skin/default/c.gif\">"
         "<IMG SRC=\"d.gif\"><imgsrc=\"e.gif\">"},
        {"<link href=\"style.css\"><link href=\"two.css\">", "skindir=skin/default/\n",
         "<link href=\"/cgi-bin/skin/default/style.css\"><link href=\"two.css\">"},
        {"<link href=\"//cdn/s.css\" rel=\"http\">", "skindir=skin/default/\n",
         "<link href=\"//cdn/s.css\" rel=\"http\">"},
        {"<link href=\"style.css\" rel=x><img src=\"i.gif\">",
         "skindir=skin/default/\nstylesheet=/css/site.css\n",
         "<link href=\"/css/site.css\" rel=x><img src=\"/cgi-bin/skin/default/i.gif\">"},
        {"<img src=\"i.gif\">", "skindir=skin/default/\nskinurl=http://img.example.com/s/\n",
         "<img src=\"http://img.example.com/s/i.gif\">"},
        {"%SKIN%<img src=\"%SKIN%i.gif\">", "skindir=skin/default/\n",
         "skin/default/<img src=\"/cgi-bin/skin/default/skin/default/i.gif\">"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Page(c.pszTemplate, c.pszSettings), c.pszPage) << c.pszTemplate;
}

TEST_F(TemplateTest, SkinUrlFollowsTheSkinDirectory)
{
    // An absolute skin directory under the document root.
    site.Write("skin/blue/templ_check.html", "<img src=\"i.gif\">");
    std::vector<std::string> env = GetEnv("submit=");
    env.push_back("DOCUMENT_ROOT=" + site.strDir);
    // BaseEnv supplies exactly this entry, so find succeeds; erase must not be given end().
    // Removing it leaves the new root as the only DOCUMENT_ROOT.
    env.erase(std::find(env.begin(), env.end(), "DOCUMENT_ROOT=/var/www/html"));
    // The skin URL is the directory with the document root cut off its front. The empty template
    // goes to skin/default, which this form does not use.
    EXPECT_EQ(Page("", "skindir=" + site.strDir + "/skin/blue/\n", env),
              "<img src=\"/skin/blue/i.gif\">");

    // Without a skin directory the templates come from the working directory.
    site.Write("templ_check.html", "<img src=\"i.gif\">");
    // These settings lack skindir, so the URL is the script's directory followed by "./".
    EXPECT_EQ(Page("", "orderby=x\n"), "<img src=\"/cgi-bin/./i.gif\">");

    // Without the trailing "/" the last name is taken as a file name.
    site.Write("skin/bluetempl_check.html", "<img src=\"i.gif\">");
    // The template's name is joined straight to skindir, giving skin/bluetempl_check.html, while
    // the URL drops "blue" and keeps /cgi-bin/skin/.
    EXPECT_EQ(Page("", "skindir=skin/blue\n"), "<img src=\"/cgi-bin/skin/i.gif\">");
}

TEST_F(TemplateTest, EmptyDocumentRootLeavesTheSkinUrlRelative)
{
    std::vector<std::string> env = GetEnv("submit=");
    // The variable is absent here, not set to an empty text. The skin URL is then the skindir
    // value itself.
    env.erase(std::find(env.begin(), env.end(), "DOCUMENT_ROOT=/var/www/html"));
    EXPECT_EQ(Page("<img src=\"i.gif\">", "skindir=skin/default/\n", env),
              "<img src=\"skin/default/i.gif\">");
}

TEST_F(TemplateTest, MissingConfirmationTemplateGivesAnEmptyPage)
{
    site.Remove("skin/default/templ_check.html");
    CgiResult r = site.Run(GetEnv("submit="));
    // A missing confirmation template is not treated as an error: the exit status stays 0 and just
    // the header is sent.
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(r.strOut, strHeader);
}

TEST_F(TemplateTest, ErrorPageFillsSecondOccurrences)
{
    site.Write("sys-signature", "SIG");
    site.Write("skin/default/templ_error.html",
               "%MESSAGE%|%MESSAGE%|%RETURN_CGI%|%RETURN_CGI%|%RETURN_CGI%|%BACK_URL%|%BACK_URL%|"
               "%SIGNATURE%|%DOMAIN%\n");
    CgiResult r = site.Run(GetEnv("userid=nobody"));
    EXPECT_EQ(r.nStatus, 1);
    // The error page fills %RETURN_CGI% and %BACK_URL% twice, where the confirmation page fills
    // them once; a third %RETURN_CGI% stays. %MESSAGE% is filled once.
    EXPECT_EQ(r.strOut, strHeader +
                            "M11 no user|%MESSAGE%|/cgi-bin/nel-form.cgi|/cgi-bin/nel-form.cgi|"
                            "%RETURN_CGI%|JavaScript:history.back()|JavaScript:history.back()|"
                            "SIG|www.example.com\n");
}

TEST_F(TemplateTest, ErrorPageOfTheFormsSkinAndItsFallback)
{
    // The user and form are valid, so the settings are read before msg16 arises and the error page
    // can come from the form's own skin.
    site.Write("data/default/default0.dat", "skindir=skin/blue/\n");
    site.Write("skin/blue/templ_error.html", "BLUE[%MESSAGE%]\n");
    CgiResult r = site.Run(GetEnv("x=1"));  // neither submit nor submit_send
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(r.strOut, strHeader + "BLUE[M16 no action]\n");

    // With the form's own error template gone, the one in skin/default takes its place.
    site.Remove("skin/blue/templ_error.html");
    r = site.Run(GetEnv("x=1"));
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(r.strOut, ErrorPage("M16 no action"));

    site.Remove("skin/default/templ_error.html");
    r = site.Run(GetEnv("x=1"));
    EXPECT_EQ(r.nStatus, 1);
    // With neither template left only the header goes out, but the exit status still reports the
    // error.
    EXPECT_EQ(r.strOut, strHeader);
}

// A back URL of 8 MB of blanks: placeholder expansion and the removal of
// blank pairs take one pass each (the old scan searched the page from its
// start for every pair: minutes).
TEST_F(TemplateTest, LongBackUrlInLinearTime)
{
    // Tracing is off because the trace includes a dump of the query, which would put the whole
    // body into the log.
    site.Write("dat-system.dat", "opt_trace=0\n");
    site.Write("skin/default/templ_check.html", "a[%BACK_URL%]  b\n");
    // Each + decodes to a blank. (8 << 20) + 1 is 8388609, an odd number, so 4194304 pairs vanish
    // and one blank remains between the brackets.
    std::string strBody = "submit=&backurl=" + std::string((8 << 20) + 1, '+');
    // The time limit is the default 60 s of CgiSite::Run, which fails the test when the program
    // has not ended by then.
    CgiResult r = site.Run(PostForm(strBody), strBody);
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(r.strOut, strHeader + "a[ ]b\n");
}
