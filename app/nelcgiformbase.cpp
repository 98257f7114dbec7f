/*
 * Sets up what a request's pages share, builds pages from templates and ends failed requests with
 * an error page. GetTemplate fills the common placeholders and records the page's encoding in
 * nTemplateCode, which PageText then uses, so a template must be fetched before texts are
 * converted for it. SetPageCode changes cfgForm in place and so needs the form's settings read
 * first. Message and MessageKey both end in ShowError, which exits the process. CNelTextJoin does
 * the measuring and copying behind the longer texts.
 */
#include "nelcgiformbase.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "nelbuffer.h"
#include "nelcharset.h"
#include "nelfile.h"
#include "nelglobal.h"
#include "nelstrpath.h"
#include "nelunicode.h"

namespace {

const char* const pszLinkTag = "<link href=\"";

// The form settings that name fields or go into the mails.
const char* const apszTextSettings[] = {"orderby",   "subject",  "essential", "mailtag",
                                        "mailtitle", "mailhead", "mailfoot",  "mailto",
                                        "mailcc",    "mailfrom"};

}  // namespace

CNelCGIFormBase::CNelCGIFormBase()
    : nPageCode(CNelCharset::NONE), nTemplateCode(CNelCharset::NONE), bReferences(true)
{
    cfgMessage.bPerHex = false;
    cfgSystem.bPerHex = true;
    cfgForm.bPerHex = true;
    // The environment must be read before the ServerPath2UrlDir call below, which uses the
    // document root and the script name.
    go.env.GetEnv();
    strDataDir = "data/";
    strSkinDir = "skin/default/";
    strSkinUrl = ServerPath2UrlDir(strSkinDir.pszText, 1) + "/";
    strConfDir = "skin/config/";
    strBackUrl = "JavaScript:history.back()";
}

CNelCGIFormBase::~CNelCGIFormBase() {}

// nLength grows in both passes, but bytes are copied only in the second. The steps must put the
// same bytes each time; a longer second pass would run past the block measured by the first.
void CNelTextJoin::Put(const char* p, size_t n)
{
    if (pOut != nullptr)
        std::memcpy(pOut + nLength, p, n);
    nLength += n;
}

void CNelTextJoin::Put(const char* psz)
{
    if (psz != nullptr)
        Put(psz, std::strlen(psz));
}

// Copies runs of plain text whole and stops at each special character. "50% off" becomes "50&#37;
// off"; "&#12354;" (U+3042) stays as it is with bReferences, and otherwise its "&" becomes
// "&amp;".
void CNelTextJoin::PutHtmlEscaped(const char* psz, bool bReferences)
{
    static const char* const pszSpecials = "&<>\"%";
    static const char* const pszEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&#37;"};
    for (const char* p = psz != nullptr ? psz : ""; *p != '\0';) {
        size_t nPlain = std::strcspn(p, pszSpecials);
        Put(p, nPlain);
        p += nPlain;
        int cp, nReference = bReferences ? CNelUnicode::ReferenceAt(p, cp) : 0;
        if (nReference > 0) {
            Put(p, nReference);
            p += nReference;
        } else if (*p != '\0') {
            // The position in pszSpecials picks the entity: "<" is at 1, which gives "&lt;". The
            // end of the text must not get here, as strchr would find the terminator at 5, past
            // the table.
            Put(pszEntities[std::strchr(pszSpecials, *p++) - pszSpecials]);
        }
    }
}

CNelString CNelCGIFormBase::HtmlEscape(const char* pszText)
{
    if (pszText == nullptr)
        return CNelString();
    // A value may be megabytes long: measured first, then filled in place.
    return CNelTextJoin::Build([&](CNelTextJoin& join) { join.PutHtmlEscaped(pszText); });
}

CNelString CNelCGIFormBase::ReadSignature()
{
    return html.ReadFile("sys-signature", false, nullptr).Text();
}

CNelString CNelCGIFormBase::GetTemplate(const char* pszPath)
{
    go.log.Trace("-- GetTemplate(%s)", pszPath);
    CNelFile file;
    CNelString strPage = file.ReadFile(pszPath, false, nullptr).Text();
    // A set page code forces the template into it. Otherwise the template's detected code rules,
    // with JIS treated as no known code.
    if (nPageCode != CNelCharset::NONE) {
        strPage = CNelCharset::Convert(strPage.pszText, nPageCode);
        nTemplateCode = nPageCode;
    } else {
        int nCode = CNelCharset::Detect(strPage.pszText);
        nTemplateCode = nCode == CNelCharset::JIS ? CNelCharset::NONE : nCode;
    }
    // Comes first, so that placeholders inside the signature are filled by the replacements that
    // follow.
    strPage.Replace("%SIGNATURE%", PageText(ReadSignature().pszText).pszText, true);
    strPage.Replace("%DOMAIN%", go.env.strServerName.pszText, true);
    strPage.Replace("%RETURN_CGI%", go.env.strScriptName.pszText, false);
    // Escaping also turns "%" into an entity, so the back link cannot bring in a %SKIN% for the
    // later replacement to expand.
    strPage.Replace("%BACK_URL%", HtmlEscape(strBackUrl.pszText).pszText, false);
    strPage.Replace("  ", "", true);
    strPage.Replace("%SKIN%", strSkinDir.pszText, true);
    RewriteStyleSheet(strPage);
    // Every such reference is taken as relative to the skin directory.
    for (const char* pszTag : {"<img src=\"", "<input src=\"", "<td background=\""}) {
        CNelString strPrefixed = CNelString(pszTag) + strSkinUrl;
        strPage.Replace(pszTag, strPrefixed.pszText, true);
    }
    return strPage;
}

// A stylesheet setting wins over the skin's own link. Otherwise the skin's URL is put before the
// link's address, unless "http" occurs anywhere in the rest of the first link tag.
void CNelCGIFormBase::RewriteStyleSheet(CNelString& strPage)
{
    CNelString strSheet = cfgForm.Value("stylesheet");
    if (!IsEmpty(strSheet)) {
        CNelString strLink = CNelString(pszLinkTag) + strSheet + "\"";
        strPage.Replace(pszLinkTag, "\"", strLink.pszText, false);
        return;
    }
    int nStart = strPage.Find(pszLinkTag, 0);
    if (nStart < 0)
        return;
    nStart += static_cast<int>(std::strlen(pszLinkTag));
    int nEnd = strPage.Find(">", nStart);
    if (nEnd < 0)
        return;
    // An absolute style sheet address keeps its link as it is.
    if (strPage.Mid(nStart, nEnd - nStart).Find("http", 0) >= 0)
        return;
    CNelString strLink = CNelString(pszLinkTag) + strSkinUrl;
    strPage.Replace(pszLinkTag, strLink.pszText, false);
}

void CNelCGIFormBase::SetPageCode(int nCode)
{
    nPageCode = nCode;
    bReferences = nCode != CNelCharset::UTF8;
    if (nCode == CNelCharset::NONE)
        return;
    // Settings and request texts must share one code, or the field names in orderby, essential and
    // the like would not match the names in the form.
    for (const char* pszKey : apszTextSettings) {
        CNelTagDat<CNelString>* pEntry = cfgForm.Data(pszKey);
        if (pEntry != nullptr)
            pEntry->data = CNelCharset::Convert(pEntry->data.pszText, nCode);
    }
}

CNelString CNelCGIFormBase::PageText(const char* pszText)
{
    return CNelCharset::Convert(pszText, nTemplateCode);
}

CNelString CNelCGIFormBase::ContentType()
{
    CNelString strType("text/html");
    if (nPageCode != CNelCharset::NONE)
        strType += CNelString("; charset=") + CNelCharset::Name(nPageCode);
    return strType;
}

CNelString CNelCGIFormBase::ErrorTemplate()
{
    go.log.Trace("MessageForm =====================================================");
    CNelString strPage = GetTemplate((strSkinDir + "templ_error.html").pszText);
    if (IsEmpty(strPage))
        strPage = GetTemplate("skin/default/templ_error.html");
    return strPage;
}

void CNelCGIFormBase::Message(const char* pszFormat, ...)
{
    CNelString strText;
    va_list args;
    va_start(args, pszFormat);
    strText.FormatV(pszFormat, args);
    va_end(args);
    CNelString strPage = ErrorTemplate();
    ShowError(strPage, strText.pszText);
}

void CNelCGIFormBase::MessageKey(const char* pszKey, const char* pszAfter)
{
    // Fetched before PageText runs, which converts the message into the code of this template.
    CNelString strPage = ErrorTemplate();
    // Cut where Message cuts a formatted text.
    CNelString strText = (PageText(cfgMessage.Value(pszKey).pszText) + pszAfter).Left(4095);
    ShowError(strPage, strText.pszText);
}

void CNelCGIFormBase::ShowError(CNelString& strPage, const char* pszText)
{
    // A second occurrence in the template, or one the message brings in.
    strPage.Replace("%SIGNATURE%", PageText(ReadSignature().pszText).pszText, true);
    strPage.Replace("%DOMAIN%", go.env.strServerName.pszText, true);
    strPage.Replace("%MESSAGE%", pszText, false);
    strPage.Replace("%RETURN_CGI%", go.env.strScriptName.pszText, false);
    strPage.Replace("%BACK_URL%", HtmlEscape(strBackUrl.pszText).pszText, false);
    html.WriteHttpHeader(ContentType().pszText, "");
    html.WriteString(strPage.pszText);
    go.log.Trace("Program END  =====================================================\n\n");
    // exit does not destroy the callers' local objects, so no cleanup may depend on their
    // destructors.
    std::exit(1);
}

// With document root "/var/www", "/var/www/skin/a.html" gives "/skin". A path outside the root is
// put under the script's directory when nResolve is set: "skin/default/" with script
// "/cgi-bin/form.cgi" gives "/cgi-bin/skin/default". With an empty root the directory comes back
// as it is.
CNelString CNelCGIFormBase::UrlDirOf(const char* pszPath, int nResolve)
{
    CNelStrPath path;
    path.Split(pszPath);
    CNelString strDir = path.Directory("/");
    // A bare file name has no directory part and counts as lying in the current directory.
    if (IsEmpty(strDir))
        strDir = ".";
    const char* pszRoot = go.env.strDocumentRoot.pszText;
    if (pszRoot[0] == '\0' || strDir.Find(pszRoot, 0) == 0) {
        strDir = strDir.Mid(static_cast<int>(std::strlen(pszRoot)));
    } else if (nResolve != 0) {
        CNelStrPath script;
        script.Split(go.env.strScriptName.pszText);
        strDir = script.Directory("/") + "/" + strDir;
    }
    return strDir;
}

CNelString CNelCGIFormBase::ServerPath2UrlDir(const char* pszPath, int nResolve)
{
    CNelString strDir = UrlDirOf(pszPath, nResolve);
    go.log.Trace("CNelCGIFormBase::ServerPath2UrlDir Result(%s)", strDir.pszText);
    return strDir;
}

CNelString CNelCGIFormBase::ServerPath2UrlPath(const char* pszPath, int nResolve)
{
    CNelStrPath path;
    path.Split(pszPath);
    CNelString strUrl = UrlDirOf(pszPath, nResolve) + "/" + path.strFileName;
    go.log.Trace("CNelCGIFormBase::ServerPath2UrlPath Result(%s)", strUrl.pszText);
    return strUrl;
}
