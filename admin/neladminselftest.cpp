/*
 * Tests a deployed form CGI over HTTP by acting as a browser. It posts a first submission, expects
 * the confirmation page, fetches that page's style sheet, on request posts the hidden fields back
 * to send the mail, and then asks for files that must not be served. Run keeps this order, because
 * the later form steps need the page that CheckConfirmation hands back. Local settings supply the
 * field names to fill in and the message texts by which an error page is recognized. Each result
 * goes through Report, whose counters decide the exit status.
 */
#include "neladminselftest.h"

#include <cstdio>
#include <iterator>
#include <set>
#include <vector>

#include "neladminkeys.h"
#include "nelcharset.h"

namespace {

// Files of the CGI directory that must never be served; a 404 also counts,
// as nothing was served.
// The form's own settings file is checked too.
const char* const g_apszProtected[] = {
    "dat-system.dat", "dat-message.dat", "nel-form.cgi.log", "lockfile.lock",
    "sys-signature", ".htaccess", "nel-form-admin", "htdocs/index.html",
};

// Items are trimmed and empty ones dropped: "name, ,mail," gives "name" and "mail".
std::vector<std::string> SplitList(const std::string& strList)
{
    std::vector<std::string> aryItems;
    size_t nPos = 0;
    // The "<=" lets an empty piece after a last comma pass through; the loop still ends, because
    // the last piece sets nPos to size() + 1.
    while (nPos <= strList.size()) {
        size_t nEnd = strList.find(',', nPos);
        if (nEnd == std::string::npos)
            nEnd = strList.size();
        CNelString strItem(strList.substr(nPos, nEnd - nPos).c_str());
        strItem.Trim();
        if (*strItem.pszText)
            aryItems.push_back(strItem.pszText);
        nPos = nEnd + 1;
    }
    return aryItems;
}

std::string FormEncode(const std::string& str)
{
    return CNelString(str.c_str()).CharToPerHex().pszText;
}

// Works in one pass and never looks at its own output again, so "&amp;lt;" becomes "&lt;" and not
// "<".
std::string HtmlUnescape(const std::string& str)
{
    static const struct {
        const char* pszEntity;
        char c;
    } entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#37;", '%'}};
    std::string strOut;
    for (size_t i = 0; i < str.size(); i++) {
        bool bDone = false;
        for (const auto& e : entities) {
            std::string strEntity(e.pszEntity);
            if (!bDone && str.compare(i, strEntity.size(), strEntity) == 0) {
                strOut += e.c;
                // One less than the entity's length, as the outer loop adds the last step. bDone
                // then keeps the remaining entities from being tried at the moved position.
                i += strEntity.size() - 1;
                bDone = true;
            }
        }
        if (!bDone)
            strOut += str[i];
    }
    return strOut;
}

// The hidden fields of a confirmation page, as a form sends them back.
std::string HiddenFields(const std::string& strPage)
{
    // The match is literal, down to the unquoted "hidden" and the order of the attributes. If the
    // CGI's markup changes, these strings must follow, or no fields are found.
    const std::string strStart = "<input type=hidden name=\"", strMid = "\" value=\"";
    std::string strBody;
    for (size_t n = strPage.find(strStart); n != std::string::npos; n = strPage.find(strStart, n + 1)) {
        size_t nName = n + strStart.size();
        size_t nMid = strPage.find(strMid, nName);
        size_t nEnd = nMid == std::string::npos ? nMid : strPage.find("\">", nMid + strMid.size());
        // A field that is cut off ends the scan; the complete fields before it are still returned.
        if (nEnd == std::string::npos)
            break;
        std::string strName = strPage.substr(nName, nMid - nName);
        std::string strValue = strPage.substr(nMid + strMid.size(), nEnd - nMid - strMid.size());
        // The page holds HTML-escaped text and the request needs percent-encoding, so "a&amp;b" is
        // turned into "a&b" before it is encoded. The closing "&" lets the caller append its
        // button directly.
        strBody += FormEncode(HtmlUnescape(strName)) + "=" + FormEncode(HtmlUnescape(strValue)) + "&";
    }
    return strBody;
}

bool IsBinary(const CNelAdminHttpResponse& response)
{
    // The literal is split because "E" is a hex digit and would otherwise become part of the \x
    // escape.
    return response.strBody.compare(0, 4, "\x7F" "ELF") == 0 ||
           response.strContentType.find("octet-stream") != std::string::npos ||
           response.strContentType.find("executable") != std::string::npos;
}

bool IsHtml(const CNelAdminHttpResponse& response)
{
    // Compares only the beginning, so that "text/html; charset=..." passes too.
    return response.strContentType.compare(0, 9, "text/html") == 0;
}

}  // namespace

void CNelAdminSelftest::Report(bool bOk, const std::string& strWhat, const std::string& strResult)
{
    nChecks++;
    nFailed += bOk ? 0 : 1;
    std::printf("%-5s %s: %s\n", bOk ? "ok" : "FAIL", strWhat.c_str(), strResult.c_str());
}

// The query is cut off first, so that a slash in it is not taken for the end of the directory:
// with "/cgi/form.cgi?a=/b" and "x.dat" the result is "/cgi/x.dat".
std::string CNelAdminSelftest::Beside(const std::string& strName) const
{
    std::string strDir = http.strPath.substr(0, http.strPath.find_first_of("?#"));
    return strDir.substr(0, strDir.rfind('/') + 1) + strName;
}

std::string CNelAdminSelftest::EntryRequest()
{
    // The form's settings are converted into its charset when the CGI reads
    // them, and a browser sends the names in it.
    int nCharset = CNelCharset::FromName(cfgForm.Value("charset").pszText);
    // Has to happen before the names are read below. The converted values stay in cfgForm for
    // whatever reads these keys later.
    if (nCharset > 0)
        for (const char* pszKey : {"mailtag", "subject", "essential"})
            cfgForm.SetAt(pszKey, CNelCharset::Convert(cfgForm.Value(pszKey).pszText, nCharset).pszText);
    std::string strBody = "userid=" + FormEncode(strUser) + "&formid=" + FormEncode(strForm) + "&";
    std::string strMailto = cfgForm.Value("mailto").Trim().pszText;
    // The fallback lies under .invalid, a domain reserved never to exist, so no real mailbox gets
    // the visitor's copy.
    std::string strVisitor = strMailto.find('@') != std::string::npos ? strMailto : "selftest@example.invalid";
    std::string strMailtag = cfgForm.Value("mailtag").Trim().pszText;
    std::string strSubject = cfgForm.Value("subject").Trim().pszText;
    std::set<std::string> setDone;
    std::vector<std::string> aryFields = SplitList(cfgForm.Value("essential").pszText);
    aryFields.push_back(strSubject);
    aryFields.push_back(strMailtag);
    // The value is chosen by name and not by position. With essential "name,email" and mailtag
    // "email", the body gets name=selftest and one email field with the address; the second
    // "email" is skipped. A name that is both mailtag and subject gets the address.
    for (const std::string& strName : aryFields) {
        if (strName.empty() || !setDone.insert(strName).second)
            continue;
        // The visitor's copy goes to the owner: nobody else gets a test mail.
        std::string strValue = strName == strMailtag ? strVisitor
                             : strName == strSubject ? "nel-form selftest" : "selftest";
        strBody += FormEncode(strName) + "=" + FormEncode(strValue) + "&";
    }
    return strBody + "submit=1";
}

// Explains a failed check, and the order of the tests matters. The program file may come with
// status 200, so it is looked for before the status; an error page may do so as well, so messages
// are searched for last. Other 4xx answers go on to the content type and message tests.
std::string CNelAdminSelftest::Describe(const CNelAdminHttpResponse& response)
{
    int n = response.nStatus;
    std::string strStatus = "HTTP " + std::to_string(n);
    if (IsBinary(response))
        return strStatus + " with the program file itself, not its page: this server does not run"
                           " CGI programs here (Apache: a2enmod cgid, then restart)";
    if (n == 404)
        return strStatus + ": nothing at this URL";
    if (n == 403)
        return strStatus + ": the server refuses to run it (CGI not allowed here, or no x bit)";
    if (n >= 500)
        return strStatus + ": the program did not answer; see the web server's error log";
    if (n >= 300 && n < 400)
        return strStatus + " redirect to " + response.strLocation;
    if (!IsHtml(response))
        return strStatus + " but \"" + response.strContentType + "\", not text/html";
    const char* pszKey = MessageIn(response.strBody);
    if (pszKey)
        return strStatus + ": the error page with " + pszKey;
    return strStatus + ": an HTML page, but not the one expected";
}

// Returns the key, not the text, of the first message in list order that occurs anywhere in the
// page, or nullptr. The pointer comes from the static key list and needs no freeing.
const char* CNelAdminSelftest::MessageIn(const std::string& strPage)
{
    // A message is shown in the code of the page it is on.
    for (const char* const* pp = g_apszMessageKeys; *pp; pp++) {
        CNelString strText = cfgMessages.Value(*pp);
        // The page's code is not passed in, so each text is tried in every one of these.
        for (int nCode : {CNelCharset::NONE, CNelCharset::UTF8, CNelCharset::SJIS, CNelCharset::EUCJP}) {
            std::string strShown = CNelCharset::Convert(strText.pszText, nCode).pszText;
            // An empty text would be found in every page and make a good page look like an error.
            if (!strShown.empty() && strPage.find(strShown) != std::string::npos)
                return *pp;
        }
    }
    return nullptr;
}

// Returns true only for the confirmation page, but fills strPage with whatever body was answered.
// When the request itself fails, strPage and bAnswered stay as they were.
bool CNelAdminSelftest::CheckConfirmation(std::string& strPage)
{
    std::string strWhat = "POST " + http.strPath + " (" + strUser + "/" + strForm + ", confirm)";
    std::string strBody = EntryRequest();
    CNelAdminHttpResponse response;
    if (http.Request(http.strPath, &strBody, response) != 0) {
        Report(false, strWhat, http.strError);
        return false;
    }
    bAnswered = true;
    std::string strUserField = "name=\"userid\" value=\"" + strUser + "\"";
    // Status 200 alone proves little. The page must also offer the send button and carry back the
    // userid that was posted, which shows that the CGI has processed this request.
    bool bOk = response.nStatus == 200 && IsHtml(response) && !IsBinary(response) &&
               response.strBody.find("submit_send") != std::string::npos &&
               response.strBody.find(strUserField) != std::string::npos;
    Report(bOk, strWhat, bOk ? "HTTP 200 text/html, the confirmation page" : Describe(response));
    // Without the settings EntryRequest knows no required fields, so the CGI may have refused a
    // form that works.
    if (!bOk && !bLocal)
        std::printf("      (the form's settings were not found here; run selftest in the CGI"
                    " directory or with -d, so that it fills in the required fields)\n");
    strPage = response.strBody;
    return bOk;
}

// A page without such a link, or with one to another site, is passed over without being counted as
// a check.
void CNelAdminSelftest::CheckStyleSheet(const std::string& strPage)
{
    const std::string strTag = "<link href=\"";
    size_t n = strPage.find(strTag);
    if (n == std::string::npos)
        return;
    size_t nStart = n + strTag.size();
    std::string strHref = HtmlUnescape(strPage.substr(nStart, strPage.find('"', nStart) - nStart));
    std::string strOrigin = http.Origin();
    if (strHref.compare(0, strOrigin.size() + 1, strOrigin + "/") == 0)
        strHref = strHref.substr(strOrigin.size());
    // Must follow the removal of the own origin, or absolute links to this server would be skipped
    // too. It also catches links of the form "//host/a.css".
    if (strHref.find("//") != std::string::npos)  // another site's style sheet
        return;
    if (strHref.empty() || strHref[0] != '/')
        strHref = Beside(strHref);
    CNelAdminHttpResponse response;
    std::string strWhat = "GET " + strHref + " (the page's style sheet)";
    if (http.Request(strHref, nullptr, response) != 0)
        Report(false, strWhat, http.strError);
    else
        Report(response.nStatus == 200, strWhat, response.nStatus == 200
                   ? "HTTP 200" : "HTTP " + std::to_string(response.nStatus) + ": pages show unstyled");
}

// Makes the CGI send real mail. It needs a confirmed page, whose hidden fields carry the
// submission on to this second step.
void CNelAdminSelftest::CheckSend(const std::string& strPage)
{
    std::string strBody = HiddenFields(strPage) + "submit_send=1";
    std::string strWhat = "POST " + http.strPath + " (send)";
    CNelAdminHttpResponse response;
    if (http.Request(http.strPath, &strBody, response) != 0) {
        Report(false, strWhat, http.strError);
        return;
    }
    // A page that still has submit_send is the confirmation again, so the submission did not go
    // through.
    bool bOk = response.nStatus == 200 && IsHtml(response) && !MessageIn(response.strBody) &&
               response.strBody.find("submit_send") == std::string::npos;
    std::string strTo = cfgForm.Value("mailto").Trim().pszText;
    Report(bOk, strWhat, bOk ? "HTTP 200, the thanks page: look for the mail to " +
                                   (strTo.empty() ? std::string("the form's recipient") : strTo)
                             : Describe(response));
}

void CNelAdminSelftest::CheckProtected()
{
    std::vector<std::string> aryNames(std::begin(g_apszProtected), std::end(g_apszProtected));
    // Puts the form's own file after the two dat files. Its path is relative to the CGI directory,
    // like the other names, so Beside can turn it into a URL path.
    aryNames.insert(aryNames.begin() + 2, strFormPath);
    for (const std::string& strName : aryNames) {
        std::string strPath = Beside(strName);
        CNelAdminHttpResponse response;
        if (http.Request(strPath, nullptr, response) != 0) {
            Report(false, "GET " + strPath, http.strError);
            // A failed request counts against this file only; the rest are still tried.
            continue;
        }
        int n = response.nStatus;
        std::string strStatus = "HTTP " + std::to_string(n);
        // Only 403 and 404 pass. A redirect or a server error does not show that the file is
        // withheld, so it fails as well.
        if (n == 403)
            Report(true, "GET " + strPath, "refused (" + strStatus + ")");
        else if (n == 404)
            Report(true, "GET " + strPath, "not served (" + strStatus + ", not found)");
        else if (n >= 200 && n < 300)
            Report(false, "GET " + strPath, "served (" + strStatus + "): deny it to HTTP");
        else
            Report(false, "GET " + strPath, strStatus + ": neither refused (403) nor not found (404)");
    }
}

// Returns 0 when no check failed, else 1. A URL that cannot be parsed also gives 1, before
// anything is sent or counted.
int CNelAdminSelftest::Run(const std::string& strUrl)
{
    if (http.ParseUrl(strUrl) != 0) {
        std::fprintf(stderr, "nel-form-admin: error: %s\n", http.strError.c_str());
        return 1;
    }
    cfgForm.bPerHex = true;
    // Missing form settings do not stop the run; bLocal only adds a hint if the confirmation then
    // fails.
    bLocal = cfgForm.ReadFile(strFormPath.c_str(), false, nullptr) >= 0;
    cfgMessages.ReadFile("dat-message.dat", false, nullptr);
    std::printf("selftest of %s (plain HTTP; %d s per request)\n", strUrl.c_str(), http.nTimeout);
    std::string strPage;
    bool bConfirmed = CheckConfirmation(strPage);
    if (bConfirmed) {
        CheckStyleSheet(strPage);
        if (bSend)
            CheckSend(strPage);
    }
    // An error page is enough to go on, as it shows that the server answers. With no answer at
    // all, each file could cost another full timeout.
    if (bConfirmed || bAnswered)
        CheckProtected();
    else
        std::printf("      no answer from %s: the other checks were not run\n", http.Origin().c_str());
    if (nFailed == 0)
        std::printf("%d checks passed\n", nChecks);
    else
        std::printf("%d of %d checks failed\n", nFailed, nChecks);
    return nFailed == 0 ? 0 : 1;
}
