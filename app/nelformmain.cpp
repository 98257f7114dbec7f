// nel-form.cgi: one request per run. Start-up reads the installation files,
// the request is decoded and resolved to a form's settings, then either the
// confirmation page is shown or the mails are sent; every fatal condition
// ends on the error page.
#include <climits>
#include <cstdlib>
#include <initializer_list>

#include "nelcgiformmain.h"
#include "nelfile.h"
#include "nelform.h"
#include "nelglobal.h"

namespace {

const char* const pszCgiName = "nel-form.cgi";
const long nDefaultMaxBody = 10485760;
// The body is held in one buffer whose length is an int.
const long nLimitMaxBody = INT_MAX - 1;
constexpr auto IsEmpty = &CNelCGIFormBase::IsEmpty;

void ApplySystemSettings(CNelCGIFormMain& page)
{
    CNelString strMode = page.cfgSystem.Value("fmode666");
    if (!IsEmpty(strMode))
        go.nFileMode = static_cast<int>(std::strtoul(strMode.pszText, nullptr, 8));
    strMode = page.cfgSystem.Value("fmode777");
    if (!IsEmpty(strMode))
        go.nDirMode = static_cast<int>(std::strtoul(strMode.pszText, nullptr, 8));
    CNelString strSendmail = page.cfgSystem.Value("sendmail");
    strSendmail.Trim();
    if (!IsEmpty(strSendmail))
        go.strSendmail = strSendmail;
    go.log.Initialize((CNelString(pszCgiName) + ".log").pszText);
    go.log.nTrace = static_cast<int>(page.cfgSystem.Value("opt_trace"));
}

void StartUp(CNelCGIFormMain& page)
{
    page.cfgMessage.ReadFile("dat-message.dat", false, nullptr);
    if (page.cfgSystem.ReadFile("dat-system.dat", true, nullptr) == -2)
        page.MessageKey("msg90");
    ApplySystemSettings(page);
    go.log.Trace("%s START =====================================================", pszCgiName);
    go.log.Trace("\n Default SkinDir(%s)\n Default SkinUrl(%s)\n Default DataDir(%s)\n"
                 " Default ConfDir(%s)",
                 page.strSkinDir.pszText, page.strSkinUrl.pszText, page.strDataDir.pszText,
                 page.strConfDir.pszText);
}

// The system setting maxbody; a missing or unusable value gives the default.
long MaxBody(CNelCGIFormMain& page)
{
    long nMax = std::strtol(page.cfgSystem.Value("maxbody").pszText, nullptr, 10);
    if (nMax <= 0)
        return nDefaultMaxBody;
    return nMax < nLimitMaxBody ? nMax : nLimitMaxBody;
}

// A body over the limit is refused before a byte of it is read.
void CheckBodySize(CNelCGIFormMain& page)
{
    if (go.env.strRequestMethod.Compare("POST", 1) != 0)
        return;
    long nLength = std::strtol(go.env.strContentLength.pszText, nullptr, 10);
    long nMax = MaxBody(page);
    if (nLength <= nMax)
        return;
    go.log.Trace("-- CONTENT_LENGTH %ld over maxbody %ld", nLength, nMax);
    page.MessageKey("msg18");
}

bool IsPathComponent(const CNelString& strId)
{
    return strId.Find("/", 0) < 0 && strId != "." && strId != "..";
}

// Decodes the request and loads the settings of the form it names.
void LoadForm(CNelCGIFormMain& page, CNelForm& form)
{
    CheckBodySize(page);
    int nFields = form.QueryString();
    page.strUserId = form.Value("userid");
    page.strFormId = form.Value("formid");
    if (nFields > 0) {
        if (IsEmpty(page.strUserId))
            page.strUserId = "default";
        if (IsEmpty(page.strFormId))
            page.strFormId = "0";
    }
    go.log.Trace("-- userid=%s, formid=%s", page.strUserId.pszText, page.strFormId.pszText);
    // The bare URL, opened in a browser: say that the program runs and is
    // reached through a form. Without that message the request ends as before
    // (no form named: msg14).
    if (nFields == 0 && !IsEmpty(page.cfgMessage.Value("msg10")))
        page.MessageKey("msg10");

    CNelString strUserDir = CNelString("data/") + page.strUserId;
    if (!IsPathComponent(page.strUserId) || CNelFile::GetFileAttr(strUserDir.pszText) == -1)
        page.MessageKey("msg11");
    CNelString strFile = strUserDir + "/" + page.strUserId + page.strFormId + ".dat";
    if (page.strFormId.Find("/", 0) >= 0 || CNelFile::GetFileAttr(strFile.pszText) == -1)
        page.MessageKey("msg14");
    int nResult = page.cfgForm.ReadFile(strFile.pszText, true, nullptr);
    if (nResult == -2)
        page.MessageKey("msg90");
    if (nResult == -1)
        page.MessageKey("msg11");
}

// A back URL from the request is written into every page's link, so only a
// web address or a reference without a scheme may come from there: never
// "javascript:" or the like.
bool IsAcceptableBackUrl(const CNelString& strUrl)
{
    if (IsEmpty(strUrl))
        return false;
    if (strUrl.Left(7).Compare("http://", 1) == 0 || strUrl.Left(8).Compare("https://", 1) == 0)
        return true;
    int nColon = strUrl.Find(":", 0);
    int nPathStart = strUrl.FindOneOf("/?#", 0);
    return nColon < 0 || (nPathStart >= 0 && nPathStart < nColon);
}

void SettleSkinAndBackUrl(CNelCGIFormMain& page, CNelForm& form)
{
    page.strSkinDir = page.cfgForm.Value("skindir");
    page.strSkinUrl = page.cfgForm.Value("skinurl");
    if (IsEmpty(page.strSkinUrl))
        page.strSkinUrl = page.ServerPath2UrlDir(page.strSkinDir.pszText, 1) + "/";
    CNelString strBackUrl = form.Value("backurl");
    if (!IsAcceptableBackUrl(strBackUrl))
        strBackUrl = go.env.strHttpReferer;
    if (IsAcceptableBackUrl(strBackUrl))
        page.strBackUrl = strBackUrl;
}

void RemoveControlFields(CNelForm& form)
{
    for (const char* pszName : {"submit_send", "submit", "reset", "userid", "formid", "backurl"})
        form.RemoveAt(pszName);
}

void Dispatch(CNelCGIFormMain& page, CNelForm& form)
{
    if (form.Data("submit") != nullptr) {
        RemoveControlFields(form);
        page.CheckForm(form);
        return;
    }
    if (form.Data("submit_send") == nullptr)
        page.MessageKey("msg16");
    RemoveControlFields(form);
    page.Sendmail(form);
}

}  // namespace

int main()
{
    CNelCGIFormMain page;
    StartUp(page);
    CNelForm form;
    LoadForm(page, form);
    SettleSkinAndBackUrl(page, form);
    Dispatch(page, form);
    go.log.Trace("%s  END  =====================================================\n\n", pszCgiName);
    return 0;
}
