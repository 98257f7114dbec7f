// nel-form.cgi: one request per run. Start-up reads the installation files,
// the request is decoded and resolved to a form's settings, then either the
// confirmation page is shown or the mails are sent; every fatal condition
// ends on the error page.
#include <climits>
#include <cstdlib>
#include <initializer_list>

#include "nelcgiformmain.h"
#include "nelcharset.h"
#include "nelfile.h"
#include "nelform.h"
#include "nelglobal.h"
#include "nelunicode.h"

namespace {

const char* const pszCgiName = "nel-form.cgi";
const long nDefaultMaxBody = 10485760;
// The body is held in one buffer whose length is an int.
const long nLimitMaxBody = INT_MAX - 1;
// Seconds; the default wait also applies to reading dat-system.dat, which
// holds the setting.
const long nDefaultLockWait = 3;
const long nLimitLockWait = 60;
const long nDefaultMailTimeout = 60;
const long nLimitMailTimeout = 3600;
constexpr auto IsEmpty = &CNelCGIFormBase::IsEmpty;

// A whole-number setting read from its leading digits: empty, not a number
// or below nMin gives nDefault; above nMax gives nMax.
long NumberSetting(const CNelString& strValue, long nDefault, long nMin, long nMax)
{
    char* pszEnd = nullptr;
    long n = std::strtol(strValue.pszText, &pszEnd, 10);
    if (pszEnd == strValue.pszText || n < nMin)
        return nDefault;
    return n < nMax ? n : nMax;
}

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
    go.nLockWait = static_cast<int>(
        NumberSetting(page.cfgSystem.Value("lockwait"), nDefaultLockWait, 0, nLimitLockWait) * 1000);
    go.nMailTimeout = static_cast<int>(NumberSetting(
        page.cfgSystem.Value("mailtimeout"), nDefaultMailTimeout, 1, nLimitMailTimeout));
}

// A settings file that could not be read under the lock: -2 the lock is
// held elsewhere, -4 the file kept changing (both pass: "busy"), -3 the lock
// file cannot be used (an installation fault that waiting does not mend).
[[noreturn]] void SettingsFault(CNelCGIFormMain& page, const char* pszPath, int nResult)
{
    if (nResult == -3) {
        go.log.Trace("-- %s: lockfile.lock cannot be opened or created (installation fault)",
                     pszPath);
        page.MessageKey("msg91");
    }
    if (nResult == -4)
        go.log.Trace("-- %s: changed while it was read, every time: not used", pszPath);
    else
        go.log.Trace("-- %s: the lock is held elsewhere (waited %d ms)", pszPath, go.nLockWait);
    page.MessageKey("msg90");
}

void StartUp(CNelCGIFormMain& page)
{
    page.cfgMessage.ReadFile("dat-message.dat", false, nullptr);
    go.nLockWait = static_cast<int>(nDefaultLockWait * 1000);
    int nResult = page.cfgSystem.ReadFile("dat-system.dat", true, nullptr);
    if (nResult < -1) {
        // Read again without the lock only to learn where the trace goes.
        int nWaited = go.nLockWait;
        page.cfgSystem.ReadFile("dat-system.dat", false, nullptr);
        ApplySystemSettings(page);
        go.nLockWait = nWaited;
        SettingsFault(page, "dat-system.dat", nResult);
    }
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
    return NumberSetting(page.cfgSystem.Value("maxbody"), nDefaultMaxBody, 1, nLimitMaxBody);
}

// A body over the limit is refused before a byte of it is read.
void CheckBodySize(CNelCGIFormMain& page)
{
    long nLength = go.env.BodyLength();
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
    if (nResult < -1)
        SettingsFault(page, strFile.pszText, nResult);
    if (nResult == -1)
        page.MessageKey("msg11");
    // The form's own timeout wins over the system's.
    go.nMailTimeout = static_cast<int>(NumberSetting(page.cfgForm.Value("mailtimeout"),
                                                     go.nMailTimeout, 1, nLimitMailTimeout));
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

// Every name and value of the request is valid UTF-8, and one holds more
// than ASCII.
bool IsUtf8Request(CNelForm& form)
{
    bool bUtf8 = false;
    for (int i = 0; i < form.nCount; i++) {
        for (const CNelString* pText : {&form.pItems[i].strTag, &form.pItems[i].data.strValue}) {
            int nUtf8 = CNelUnicode::IsUtf8(pText->pszText);
            if (nUtf8 < 0)
                return false;
            bUtf8 = bUtf8 || nUtf8 > 0;
        }
    }
    return bUtf8;
}

// The code of the form's pages and of what its visitors post: its charset
// setting, or for a form without one, UTF-8 when the request reads as UTF-8
// (else the texts are taken as they stand, as the converter detects them).
void SettleCharset(CNelCGIFormMain& page, CNelForm& form)
{
    CNelString strCharset = page.cfgForm.Value("charset");
    int nCode = CNelCharset::FromName(strCharset.pszText);
    if (nCode < 0) {
        go.log.Trace("-- charset(%s) is not utf-8, shift_jis or euc-jp: taken as absent",
                     strCharset.pszText);
        nCode = CNelCharset::NONE;
    }
    if (nCode == CNelCharset::NONE && IsUtf8Request(form)) {
        go.log.Trace("-- the form has no charset and the request is UTF-8: taken as UTF-8");
        nCode = CNelCharset::UTF8;
    }
    page.SetPageCode(nCode);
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
    SettleCharset(page, form);
    Dispatch(page, form);
    go.log.Trace("%s  END  =====================================================\n\n", pszCgiName);
    return 0;
}
