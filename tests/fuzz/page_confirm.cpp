// The confirmation page as the CGI builds it (CNelCGIFormMain::CheckForm:
// GetTemplate, the rewriting rules, the %DATA% block and the msg21 note)
// with the request's texts from the input. Request text must never reach
// the page unescaped:
//  - the page's markup (every <, >, " and %) is the same as that of the
//    page built from the same request with those bytes replaced by harmless
//    ones, whatever the template holds;
//  - with the fixed template, every hidden field carries exactly one
//    request entry, which unescapes to the text sent, and the back link
//    unescapes to the back URL.
//
// Input: byte 0 holds flags (bit 0: the template comes from the input;
// bits 1-3: the form settings stylesheet, subject and orderby), then texts
// separated by zero bytes (request texts never hold one): the template if
// bit 0 is set, the back URL, the user id, the form id, then field names
// and values in turn.
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzzutil.h"
#include "nelcgiformmain.h"
#include "nelform.h"

namespace {

const char* const pszFixedTemplate =
    "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"Shift_JIS\">\n"
    "<title>%DOMAIN%</title>\n<link href=\"style.css\" rel=\"stylesheet\">\n</head>\n<body>\n"
    "  <img src=\"logo.png\" alt=\"\">\n<form method=\"post\" action=\"%RETURN_CGI%\">\n"
    "<div class=\"data\">\n%DATA%\n</div>\n"
    "<button type=\"submit\" name=\"submit_send\" value=\"1\">send</button>\n"
    "<a class=\"back\" href=\"%BACK_URL%\">back</a>\n</form>\n"
    "<table><tr><td background=\"bg.png\">%SKIN%</td></tr></table>\n"
    "<footer>%SIGNATURE%</footer>\n</body>\n</html>\n";
const char* const pszTemplatePath = "skin/default/templ_check.html";
// Markers with markup bytes: request text cannot imitate them.
const char* const pszNote = "<p class=\"note\">copy to [%USERTO%]</p>";

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string strTemplate;  // empty: the fixed template
    std::string strBackUrl, strUserId, strFormId;
    Fields fields;
};

// Every byte that could open markup or a placeholder becomes "~" and a
// letter ("~" itself "~~"): printable, so the address check and the names
// the settings list decide the same, and no two texts become one.
std::string Harmless(const std::string& s)
{
    std::string out;
    for (char c : s) {
        const char* pszFrom = "<>\"%~";
        const char* pszHit = std::strchr(pszFrom, c);
        if (c != '\0' && pszHit != nullptr) {
            out += '~';
            out += "LGQP~"[pszHit - pszFrom];
        } else {
            out += c;
        }
    }
    return out;
}

Request HarmlessRequest(const Request& req)
{
    Request out = req;
    out.strBackUrl = Harmless(req.strBackUrl);
    out.strUserId = Harmless(req.strUserId);
    out.strFormId = Harmless(req.strFormId);
    for (auto& field : out.fields)
        field = {Harmless(field.first), Harmless(field.second)};
    return out;
}

std::string BuildPage(const Request& req, uint8_t nFlags)
{
    testutil::WriteText(pszTemplatePath,
                        req.strTemplate.empty() ? pszFixedTemplate : req.strTemplate);
    CNelCGIFormMain page;
    if (nFlags & 2)
        page.cfgForm.SetAt("stylesheet", "/css/site.css");
    if (nFlags & 4)
        page.cfgForm.SetAt("subject", "subject");
    if (nFlags & 8)
        page.cfgForm.SetAt("orderby", "email, name,subject");
    page.cfgForm.SetAt("mailtag", "email");
    page.cfgMessage.SetAt("msg21", pszNote);
    page.strBackUrl = req.strBackUrl.c_str();
    page.strUserId = req.strUserId.c_str();
    page.strFormId = req.strFormId.c_str();
    CNelForm form;
    for (const auto& field : req.fields)
        form.Add(field.first.c_str(), field.second.c_str());

    // The page goes to standard output (the page object also reads the
    // signature through its writer, which leaves it at standard output).
    std::fflush(stdout);
    int fdSaved = dup(STDOUT_FILENO);
    int fdPage = open("page.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    FUZZ_CHECK(fdSaved >= 0 && fdPage >= 0 && dup2(fdPage, STDOUT_FILENO) == STDOUT_FILENO,
               "standard output into page.out");
    close(fdPage);
    page.CheckForm(form);
    std::fflush(stdout);
    dup2(fdSaved, STDOUT_FILENO);
    close(fdSaved);
    std::string strPage = testutil::ReadText("page.out");
    return strPage;
}

std::string Markup(const std::string& strPage)
{
    std::string str;
    for (char c : strPage)
        if (c == '<' || c == '>' || c == '"' || c == '%')
            str += c;
    return str;
}

std::string Unescape(const std::string& s)
{
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#37;", '%'}};
    std::string out;
    for (size_t i = 0; i < s.size();) {
        bool bEntity = false;
        for (const auto& entity : kEntities) {
            size_t n = std::strlen(entity.first);
            if (s.compare(i, n, entity.first) == 0) {
                out += entity.second;
                i += n;
                bEntity = true;
                break;
            }
        }
        if (!bEntity)
            out += s[i++];
    }
    return out;
}

std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '%':
                out += "&#37;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The template rule that removes every pair of consecutive blanks.
std::string WithoutBlankPairs(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == ' ') {
            i++;
            continue;
        }
        out += s[i];
    }
    return out;
}

// The texts between each start and the next end after it.
std::vector<std::string> Between(const std::string& s, const std::string& strStart,
                                 const std::string& strEnd)
{
    std::vector<std::string> ary;
    for (size_t p = 0; (p = s.find(strStart, p)) != std::string::npos;) {
        p += strStart.size();
        size_t e = s.find(strEnd, p);
        if (e == std::string::npos)
            break;
        ary.push_back(s.substr(p, e - p));
        p = e + strEnd.size();
    }
    return ary;
}

void CheckFixedPage(const std::string& strPage, const Request& req, const std::string& strCase)
{
    const std::string strHidden = "<input type=hidden name=\"";
    Fields hidden;
    for (const std::string& strField : Between(strPage, strHidden, "\">\n")) {
        size_t nValue = strField.find("\" value=\"");
        FUZZ_CHECK(
            nValue != std::string::npos && strField.find('"', nValue + 9) == std::string::npos,
            "hidden field " + fuzzutil::Hex(strField) + strCase);
        hidden.emplace_back(Unescape(strField.substr(0, nValue)),
                            Unescape(strField.substr(nValue + 9)));
    }
    // The sorted fields are each named entry once, in some order, then the
    // three fields that carry the request along.
    Fields want;
    for (const auto& field : req.fields) {
        bool bSeen = std::any_of(want.begin(), want.end(),
                                 [&](const auto& w) { return w.first == field.first; });
        if (!field.first.empty() && !bSeen)
            want.push_back(field);
    }
    FUZZ_CHECK(hidden.size() == want.size() + 3,
               std::to_string(hidden.size()) + " hidden fields for " + std::to_string(want.size()) +
                   " entries" + strCase);
    Fields data(hidden.begin(), hidden.end() - 3);
    std::sort(data.begin(), data.end());
    std::sort(want.begin(), want.end());
    FUZZ_CHECK(data == want, "hidden fields do not carry the entries" + strCase);
    Fields carried(hidden.end() - 3, hidden.end());
    FUZZ_CHECK(carried == Fields({{"backurl", req.strBackUrl},
                                  {"userid", req.strUserId},
                                  {"formid", req.strFormId}}),
               "backurl, userid, formid not carried" + strCase);

    std::vector<std::string> aryBack = Between(strPage, "<a class=\"back\" href=\"", "\">back</a>");
    FUZZ_CHECK(aryBack.size() == 1 && Unescape(aryBack[0]) == WithoutBlankPairs(req.strBackUrl),
               "back link" + strCase);

    std::string strEmail;
    for (const auto& field : req.fields)
        if (field.first == "email") {
            strEmail = field.second;
            break;
        }
    bool bNote = strPage.find("<p class=\"note\">") != std::string::npos;
    FUZZ_CHECK(bNote == CNelCGIFormMain::IsUsableAddress(strEmail.c_str()), "msg21 note" + strCase);
    if (bNote)
        FUZZ_CHECK(strPage.find("<p class=\"note\">copy to [" + Escape(strEmail) + "]</p>") !=
                       std::string::npos,
                   "address in the note" + strCase);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzutil::EnterScratchDir();
    mkdir("skin", 0700);
    mkdir("skin/default", 0700);
    testutil::WriteText("sys-signature", "<p class=\"sig\">%DOMAIN% <b>nel-form</b></p>\n");
    setenv("SCRIPT_NAME", "/cgi-bin/nel-form.cgi", 1);
    setenv("SERVER_NAME", "www.example.jp", 1);
    setenv("DOCUMENT_ROOT", "", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    fuzzutil::Input in(pData, nSize);
    uint8_t nFlags = in.Byte();
    Request req;
    if (nFlags & 1)
        req.strTemplate = in.Until('\0');
    req.strBackUrl = in.Until('\0');
    req.strUserId = in.Until('\0');
    req.strFormId = in.Until('\0');
    while (!in.Empty()) {
        std::string strName = in.Until('\0');
        req.fields.emplace_back(strName, in.Until('\0'));
    }
    std::string strCase =
        "\ninput: " + fuzzutil::Hex(std::string(reinterpret_cast<const char*>(pData), nSize));

    std::string strPage = BuildPage(req, nFlags);
    std::string strHarmless = BuildPage(HarmlessRequest(req), nFlags);
    FUZZ_CHECK(Markup(strPage) == Markup(strHarmless), "request text changed the markup:\n" +
                                                           strPage + "\n--- with harmless text:\n" +
                                                           strHarmless + strCase);
    if (req.strTemplate.empty())
        CheckFixedPage(strPage, req, strCase);
    return 0;
}
