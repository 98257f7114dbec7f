// The base of the page logic: the request's settings, the three configuration
// stores, the response writer, page templates and the error page.
#ifndef NELCGIFORMBASE_H
#define NELCGIFORMBASE_H

#include "nelconfig.h"
#include "nelhtml.h"
#include "nelstring.h"

// Builds a text from pieces in two passes over the same steps: the first
// (pOut null) measures, the second copies every piece once into a block of
// the exact size. A page or a mail text of any size is built in one pass
// over its parts, never by growing a string piece by piece.
class CNelTextJoin {
public:
    char* pOut;      // where the pieces go; null while measuring
    size_t nLength;  // bytes put so far

    void Put(const char* p, size_t n);
    void Put(const char* psz);
    // The text escaped as CNelCGIFormBase::HtmlEscape does. With
    // bReferences, a numeric character reference to a character from U+00A0
    // up stays as it is, so the page shows the character it stands for.
    void PutHtmlEscaped(const char* psz, bool bReferences = false);

    // The text fnSteps(join) puts, as a string.
    template <class F>
    static CNelString Build(F fnSteps)
    {
        CNelTextJoin count{nullptr, 0};
        fnSteps(count);
        CNelString str;
        CNelTextJoin fill{str.Alloc(static_cast<unsigned int>(count.nLength)), 0};
        fnSteps(fill);
        return str;
    }
};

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
    // The code of the pages (CNelCharset): the form's charset, taken for the
    // request's texts too. NONE, before the form is known and for a form
    // without one: each page is in its template's own code.
    int nPageCode;
    int nTemplateCode;  // the code of the page GetTemplate built last
    // The request comes from a page that writes the characters it cannot
    // encode as numeric references: any but a UTF-8 one.
    bool bReferences;

    CNelCGIFormBase();
    ~CNelCGIFormBase();
    CNelCGIFormBase(const CNelCGIFormBase&) = delete;
    CNelCGIFormBase& operator=(const CNelCGIFormBase&) = delete;

    // The template at pszPath with the common placeholders filled and the
    // skin's relative links rewritten; "" when the file is missing or empty.
    // The page is in nPageCode, or in the template's own code; installation
    // texts on it are carried into that code.
    CNelString GetTemplate(const char* pszPath);

    // Takes nCode (CNelCharset) for the pages and the request: the form's
    // settings that name fields or go into the mails are carried into it.
    void SetPageCode(int nCode);
    // An installation text (a message, the signature) in the code of the
    // page being built.
    CNelString PageText(const char* pszText);
    // The content type of every page: with the charset when nPageCode is set.
    CNelString ContentType();

    // Shows the error page with the formatted text and ends the process with
    // status 1. Callers pass finished texts through "%s".
    [[noreturn]] void Message(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    // The error page with the message text of pszKey ("msg11") in the
    // page's code, followed by pszAfter as it stands.
    [[noreturn]] void MessageKey(const char* pszKey, const char* pszAfter = "");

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
    // The error template, the skin's or else the default skin's.
    CNelString ErrorTemplate();
    [[noreturn]] void ShowError(CNelString& strPage, const char* pszText);
    void RewriteStyleSheet(CNelString& strPage);
    // Steps shared by the two path mappings: the URL directory of pszPath.
    CNelString UrlDirOf(const char* pszPath, int nResolve);
};

#endif
