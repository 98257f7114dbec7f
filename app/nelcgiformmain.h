// The form-mail pages: field order, the required-field check, the
// confirmation page, and the mails with the thanks page.
#ifndef NELCGIFORMMAIN_H
#define NELCGIFORMMAIN_H

#include <vector>

#include "nelcgiformbase.h"
#include "nelform.h"
#include "nelmail.h"
#include "nelstrary.h"
#include "nelstrmap.h"

// The text both mails of a submission carry: mailhead, an empty line, the
// field lines, an empty line, mailfoot. Built once; converted once, when
// the first mail goes out.
class CNelMailText {
public:
    CNelString strText;
    int nHead;           // bytes of mailhead at the start
    int nContent;        // bytes of the field lines, after mailhead and the empty line
    bool bPrepared;      // body holds strText converted, nCharset the setting
    CNelMailBody body;
    int nCharset;        // the mailcharset setting (CNelMailMessage::CHARSET_...)

    CNelMailText() : nHead(0), nContent(0), bPrepared(false), nCharset(0) {}
};

class CNelCGIFormMain : public CNelCGIFormBase {
public:
    CNelCGIFormMain();

    // The form's named fields in the configured order: the subject field,
    // then the orderby list, then the rest in form order.
    CNelStrMap SortData(CNelForm& form);

    // Writes the confirmation page, or ends on the error page when required
    // fields are blank. The values of the required fields are trimmed in the
    // form, as the page shows them.
    void CheckForm(CNelForm& form);

    // Mails the form to the owner and a copy to the visitor, then writes the
    // thanks page. Ends on the error page when mailto is set but unusable,
    // when nobody at all can be mailed, or when the request's first mail is
    // not handed over.
    void Sendmail(CNelForm& form);
    // Hands one mail to the mail sender; 0 when the command took it, else -1.
    int Sendmail(const char* pszTo, const char* pszCc, const char* pszBcc, const char* pszFrom,
                 const char* pszSubject, const char* pszHeader, const char* pszContent,
                 const char* pszFooter);
    // The same with a text built once for several mails.
    int Sendmail(const char* pszTo, const char* pszCc, const char* pszBcc, const char* pszFrom,
                 const char* pszSubject, CNelMailText& text);
    // Writes the thanks page.
    void ThanksForm(CNelForm& form);

    // The raw value of the field that the mailtag setting names; "" without one.
    CNelString VisitorAddress(CNelForm& form);
    // An address that may become a mail's recipient or sender: an "@" after
    // the first byte, no comma, only printable ASCII (so no white space), and
    // no "=?" that the mail converter would decode into further addresses.
    static bool IsUsableAddress(const char* pszAddress);

private:
    // The comma-separated list of the form setting pszKey, items as they stand.
    void SettingList(const char* pszKey, CNelStrAry& ary);
    // Positions of the form entries SortData takes, in its order.
    std::vector<int> FieldOrder(CNelForm& form);
    void CheckEssential(CNelForm& form, const std::vector<int>& order);
    CNelString DataBlock(CNelForm& form, const std::vector<int>& order,
                         const CNelString& strAddress);
    // The trimmed form setting pszKey.
    CNelString MailSetting(const char* pszKey);
    CNelString MailSubject(CNelForm& form);
    // The mailcharset setting; an unknown value is traced and taken as automatic.
    int MailCharset();
};

#endif
