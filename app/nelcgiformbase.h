// The base of the page logic: the request's settings, the three configuration
// stores, the response writer, page templates and the error page.
#ifndef NELCGIFORMBASE_H
#define NELCGIFORMBASE_H

#include "nelconfig.h"
#include "nelhtml.h"
#include "nelstring.h"

class CNelCGIFormBase {
public:
    CNelString strDataDir;  // shown in the start-up trace only
    CNelString strSkinDir;  // server path of the templates, with a trailing "/"
    CNelString strSkinUrl;  // URL prefix for the skin's relative links
    CNelString strConfDir;  // shown in the start-up trace only
    CNelString strUserId;
    CNelString strFormId;
    CNelString strBackUrl;  // target of every page's back link
    CNelHtml html;
    CNelConfig cfgMessage;  // dat-message.dat, taken as it stands
    CNelConfig cfgSystem;   // dat-system.dat, percent-encoded
    CNelConfig cfgForm;     // the requested form's settings, percent-encoded

    CNelCGIFormBase();
    ~CNelCGIFormBase();
    CNelCGIFormBase(const CNelCGIFormBase&) = delete;
    CNelCGIFormBase& operator=(const CNelCGIFormBase&) = delete;

    // The template at pszPath with the common placeholders filled and the
    // skin's relative links rewritten; "" when the file is missing or empty.
    CNelString GetTemplate(const char* pszPath);

    // Shows the error page with the formatted text and ends the process with
    // status 1. Callers pass finished texts through "%s".
    [[noreturn]] void Message(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    // The error page with the message text of pszKey ("msg11").
    [[noreturn]] void MessageKey(const char* pszKey);

    // URL path of the directory part of a server path, without a trailing "/".
    CNelString ServerPath2UrlDir(const char* pszPath, int nResolve);
    // URL path of a server path of a file.
    CNelString ServerPath2UrlPath(const char* pszPath, int nResolve);

    // Text from the request made safe for a page: the four HTML specials
    // become entities, and "%" becomes "&#37;" so that no request text can
    // form a placeholder that a later replacement would expand.
    static CNelString HtmlEscape(const char* pszText);
    static bool IsEmpty(const CNelString& str)
    {
        return str.pszText == nullptr || *str.pszText == '\0';
    }

private:
    CNelString ReadSignature();
    void RewriteStyleSheet(CNelString& strPage);
    // Steps shared by the two path mappings: the URL directory of pszPath.
    CNelString UrlDirOf(const char* pszPath, int nResolve);
};

#endif
