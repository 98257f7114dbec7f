// The confirmation page: field order, required fields, the data block with
// its hidden fields, escaping of request text and the visitor's note.
#include <gtest/gtest.h>

#include "cgirun.h"

using namespace cgirun;

namespace {

class ConfirmTest : public ::testing::Test {
protected:
    CgiSite site;
    void SetUp() override
    {
        WriteInstallation(site);
        // END follows %DATA% with no line break between them, so a comparison of the whole output
        // also shows exactly where the data block stops.
        site.Write("skin/default/templ_check.html", "CHECK <a href=\"%BACK_URL%\">\n%DATA%END\n");
    }
    // Runs a confirmation request (a POST of strBody) under the given form settings.
    CgiResult Confirm(const std::string& strSettings, const std::string& strBody)
    {
        // The whole settings file is replaced on every call, so a test may call this repeatedly
        // and no setting carries over from the call before. strSettings must bring its own line
        // ends.
        site.Write("data/default/default0.dat", "skindir=skin/default/\n" + strSettings);
        return site.Run(PostForm(strBody), strBody);
    }
};

// Builds the entire expected output, so a stray or missing byte anywhere fails the comparison.
// Callers pass text as it should appear, already escaped. strBack is used twice, in the template's
// link and in the hidden backurl field; the default is what a request without backurl gets.
std::string Page(const std::string& strFields, const std::string& strNote = "",
                 const std::string& strBack = "JavaScript:history.back()")
{
    return strHeader + "CHECK <a href=\"" + strBack + "\">\n" + strFields +
           Hidden("backurl", strBack) + Hidden("userid", "default") + Hidden("formid", "0") +
           strNote + "END\n";
}

}  // namespace

TEST_F(ConfirmTest, FieldsInConfiguredOrderWithTraceLines)
{
    // The subject field comes first, then the orderby names, then whatever is left in request
    // order: name, title, email, memo becomes title, email, name, memo. The blanks around "title"
    // and before "name" must not spoil the match.
    CgiResult r = Confirm("orderby=email, name\nsubject= title \nessential=memo\n",
                          "name=Taro&title=Hello&submit=&email=t%40example.com&memo=m");
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(r.strOut, Page(Field("title", "Hello") + Field("email", "t@example.com") +
                             Field("name", "Taro") + Field("memo", "m")));
    // The trace is picked by process number, so it holds the lines of this run.
    EXPECT_EQ(OperationLines(site.Trace(r.nPid), "CNelCGIFormMain::CheckForm"),
              (std::vector<std::string>{
                  ">> CNelCGIFormMain::CheckForm START >>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>",
                  "-- GetTemplate(skin/default/templ_check.html)",
                  "Order[0] title", "Add title", "Order[1] email", "Add email",
                  "Order[2] name", "Add name", "Add memo", "essential[0] memo",
                  "<< CNelCGIFormMain::CheckForm END   <<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<"}));
}

TEST_F(ConfirmTest, OrderListSkipsBlankAndUnknownNames)
{
    // Here zz matches no field and b is listed twice. Both still get an Order line in the trace,
    // but zz adds nothing and b is added once; a follows because no list names it.
    CgiResult r = Confirm("orderby= ,zz,b,b\n", "a=1&b=2&=nameless&submit=");
    EXPECT_EQ(r.nStatus, 0);
    // A field without a name is neither shown nor carried.
    EXPECT_EQ(r.strOut, Page(Field("b", "2") + Field("a", "1")));
    std::vector<std::string> lines =
        OperationLines(site.Trace(r.nPid), "CNelCGIFormMain::CheckForm");
    // Drops the START and template lines at the front and the END line at the back, leaving the
    // ordering steps. The first one expected is Order[1]: nothing is logged under number 0.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end() - 1),
              (std::vector<std::string>{"Order[1] zz", "Order[2] b", "Add b", "Order[3] b",
                                        "Add a"}));
}

TEST_F(ConfirmTest, RequiredFields)
{
    struct Case {
        const char* pszName;
        // URL-encoded, so "+" is a space and %09 a tab.
        const char* pszBody;
        std::string strOut;
        int nStatus;
    } cases[] = {
        {"blanks only are blank", "name=+%09+&memo=x&submit=",
         ErrorPage("M20 blank:<br>\n<br>name"), 1},
        {"a required value is trimmed, another is not", "name=+Taro+&memo=m&other=+x+&submit=",
         Page(Field("name", "Taro") + Field("memo", "m") + Field("other", " x ")), 0},
        // An unticked checkbox: the browser sends nothing for it.
        {"a field that did not arrive is blank", "memo=x&submit=",
         ErrorPage("M20 blank:<br>\n<br>name"), 1},
        {"blank fields are listed in data order", "memo=&name=&submit=",
         ErrorPage("M20 blank:<br>\n<br>memo<br>name"), 1},
        {"absent ones after them, in the setting's order", "other=&memo=&submit=",
         ErrorPage("M20 blank:<br>\n<br>memo<br>name"), 1},
        {"none arrived", "other=1&submit=", ErrorPage("M20 blank:<br>\n<br>name<br>memo"), 1},
    };
    for (const Case& c : cases) {
        // One setting serves all cases. Its blank entries must not count as required names, and
        // the second "name" must not be reported twice. With "other=&memo=", memo arrived blank
        // and is listed first, then the absent name; other is blank too but not required.
        CgiResult r = Confirm("essential=name, ,memo,,name\norderby=\n", c.pszBody);
        EXPECT_EQ(r.nStatus, c.nStatus) << c.pszName;
        EXPECT_EQ(r.strOut, c.strOut) << c.pszName;
    }
}

TEST_F(ConfirmTest, BlankRequiredFieldNamesAreEscaped)
{
    // The setting is percent-encoded like the request, and both decode to a<%MESSAGE%>. The
    // percent signs must come out as &#37; or the name would read as a placeholder in the error
    // page.
    CgiResult r = Confirm("essential=a%3C%25MESSAGE%25%3E\n", "a%3C%25MESSAGE%25%3E=&submit=");
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(r.strOut, ErrorPage("M20 blank:<br>\n<br>a&lt;&#37;MESSAGE&#37;&gt;"));
}

TEST_F(ConfirmTest, RequestTextIsEscapedAndCarriedWhole)
{
    std::string strLong(5000, 'x');
    // Values longer than the 4095 bytes an error message may have are carried in full, and the CR
    // LF between 1 and 2 comes out as a single line feed.
    CgiResult r = Confirm("", "q=%22a%22+%3Cb%3E+%26+50%25&long=" + strLong +
                                  "&lines=1%0D%0A2&submit=");
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(r.strOut, Page(Field("q", "&quot;a&quot; &lt;b&gt; &amp; 50&#37;") +
                             Field("long", strLong) + Field("lines", "1\n2")));
}

// Request text can never bring in a placeholder that a later replacement
// would expand inside it.
TEST_F(ConfirmTest, PlaceholdersInRequestTextStayText)
{
    // Tries three ways in: a field's name, its value and backurl. The last replaces the default
    // back link and is not listed among the fields.
    CgiResult r = Confirm("", "%25DATA%25=%25SKIN%25&submit=&backurl=%2Fp%3F%25DATA%25");
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(r.strOut, Page(Field("&#37;DATA&#37;", "&#37;SKIN&#37;"), "",
                             "/p?&#37;DATA&#37;"));
}

TEST_F(ConfirmTest, VisitorNote)
{
    struct Case {
        const char* pszAddress;  // URL-encoded
        // As it appears on the page, after escaping. A quote or "<" is accepted and escaped, while
        // a blank, comma, control character, "=?", non-ASCII byte or missing local part suppresses
        // the note. "a+b%40c" is refused for the space that "+" decodes to.
        const char* pszShown;    // null: no note
    } cases[] = {
        {"taro%40example.com", "taro@example.com"},
        {"a%25b%40c", "a&#37;b@c"},
        {"%40example.com", nullptr},
        {"taro.example.com", nullptr},
        {"a%2Cb%40c", nullptr},
        {"a+b%40c", nullptr},
        {"+a%40c", nullptr},
        {"a%40c%09", nullptr},
        {"a%40c%0D%0A", nullptr},
        {"%3D%3FISO-2022-JP%3FB%3FYUBiLGNAZA%3D%3D%3F%3D%40x", nullptr},
        {"a%3D%3F%40x", nullptr},
        {"a%40%82%A0", nullptr},
        {"a%40c%7F", nullptr},
        {"a%22%3C%40c", "a&quot;&lt;@c"},
    };
    for (const Case& c : cases) {
        CgiResult r = Confirm("mailtag= email \n", std::string("email=") + c.pszAddress +
                                                       "&submit=");
        // An unusable address is no error: the page still comes, without the note.
        EXPECT_EQ(r.nStatus, 0) << c.pszAddress;
        std::string strNote =
            c.pszShown ? std::string("<br>\nM21 copy to ") + c.pszShown + "<br>\n" : "";
        // The note stands last in the data block, before "END\n".
        std::string::size_type nNote = r.strOut.find("<br>\nM21");
        // The 4 is the length of "END\n", so what remains is the note alone.
        std::string strGot = nNote == std::string::npos
                                 ? ""
                                 : r.strOut.substr(nNote, r.strOut.size() - 4 - nNote);
        EXPECT_EQ(strGot, strNote) << c.pszAddress;
    }
}

TEST_F(ConfirmTest, VisitorNoteWithoutMailtagOrWithoutTheField)
{
    // An empty mailtag names no field, not the field without a name.
    CgiResult r = Confirm("mailtag=\n", "=a%40b.c&submit=");
    EXPECT_EQ(r.strOut, Page(""));
    // Now mailtag names a field, but the request does not bring it.
    r = Confirm("mailtag=email\n", "submit=");
    EXPECT_EQ(r.strOut, Page(""));
}

TEST_F(ConfirmTest, MissingMessagesLeaveTheirLineBreaks)
{
    // With no message texts, only the markup around them is left. The address vanishes with its
    // message, since it is shown as part of that text, whereas the blank field's name is appended
    // separately and stays.
    site.Write("dat-message.dat", "");
    CgiResult r = Confirm("mailtag=email\nessential=a\n", "a=1&email=x%40y&submit=");
    EXPECT_EQ(r.strOut, Page(Field("a", "1") + Field("email", "x@y"), "<br>\n<br>\n"));
    r = Confirm("mailtag=email\nessential=a\n", "a=&submit=");
    EXPECT_EQ(r.strOut, ErrorPage("<br>\n<br>a"));
}

TEST_F(ConfirmTest, LongErrorMessageIsCut)
{
    // The text before the name takes 19 bytes, so 4076 of the 5000 letters survive the cut at
    // 4095.
    std::string strName(5000, 'n');
    CgiResult r = Confirm("essential=" + strName + "\n", strName + "=&submit=");
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(r.strOut, ErrorPage(("M20 blank:<br>\n<br>" + strName).substr(0, 4095)));
}

// A request with 100,000 fields, an order list of 50,000 names and a long
// list of required fields: ordering, the required-field check and the data
// block take one pass each. The old searches per field took minutes here.
TEST_F(ConfirmTest, ManyFieldsInLinearTime)
{
    site.Write("dat-system.dat", "opt_trace=0\n");  // no trace line per field
    const int n = 100000;
    std::string strBody, strOrder, strEssential, strWant;
    for (int i = 0; i < n; i++)
        strBody += "f" + std::to_string(i) + "=v" + std::to_string(i) + "&";
    // Names f99998, f99994 and so on down to f2, 25,000 in all, against the request's order, so
    // the list really has to reorder the fields.
    for (int i = n - 2; i >= 0; i -= 4)
        strOrder += "f" + std::to_string(i) + ",";
    for (int i = 0; i < n; i += 3)
        strEssential += "f" + std::to_string(i) + ",";
    for (int i = n - 2; i >= 0; i -= 4)
        strWant += Field("f" + std::to_string(i), "v" + std::to_string(i));
    // The fields not in the order list have an index whose remainder by 4 is not 2; they follow in
    // request order.
    for (int i = 0; i < n; i++)
        if (i % 4 != 2)
            strWant += Field("f" + std::to_string(i), "v" + std::to_string(i));
    CgiResult r = Confirm("orderby=" + strOrder + "\nessential=" + strEssential + "\n",
                          strBody + "submit=");
    EXPECT_EQ(r.nStatus, 0);
    // Compared as a bool because EXPECT_EQ would print both pages, megabytes long, on a mismatch.
    EXPECT_TRUE(r.strOut == Page(strWant));

    // Every third field blank and required: the message lists them in data order.
    strBody.clear();
    // "+" decodes to a space, which counts as blank, so f0, f3, f6 and so on fail the check.
    for (int i = 0; i < n; i++)
        strBody += "f" + std::to_string(i) + "=" + (i % 3 == 0 ? "+" : "v") + "&";
    r = Confirm("essential=" + strEssential + "\n", strBody + "submit=");
    EXPECT_EQ(r.nStatus, 1);
    std::string strMessage = "M20 blank:<br>\n";
    // Builds just enough of the list to reach the cut; the substr below trims the last name.
    for (int i = 0; strMessage.size() < 4095; i += 3)
        strMessage += "<br>f" + std::to_string(i);
    EXPECT_EQ(r.strOut, ErrorPage(strMessage.substr(0, 4095)));

    // Required fields that did not arrive, each named twice, are listed once.
    std::string strAbsent;
    // i / 2 yields g0,g0,g1,g1 up to g49999.
    for (int i = 0; i < n; i++)
        strAbsent += "g" + std::to_string(i / 2) + ",";
    strBody.clear();
    for (int i = 0; i < n; i++)
        strBody += "f" + std::to_string(i) + "=v&";
    // The f names are required as well, but all of them arrive with a value, so the message holds
    // g names alone, in the setting's order.
    r = Confirm("essential=" + strAbsent + strEssential + "\n", strBody + "submit=");
    EXPECT_EQ(r.nStatus, 1);
    strMessage = "M20 blank:<br>\n";
    for (int i = 0; strMessage.size() < 4095; i++)
        strMessage += "<br>g" + std::to_string(i);
    EXPECT_TRUE(r.strOut == ErrorPage(strMessage.substr(0, 4095)));
}
