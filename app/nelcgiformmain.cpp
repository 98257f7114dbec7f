/*
 * Handles a submitted form in two stages: CheckForm checks the required fields and shows a
 * confirmation page, and Sendmail mails the entries and shows the thanks page. FieldOrder gives
 * both stages the same order of fields, as indexes into the form, so the values are read in place.
 * The confirmation page carries the entries on as hidden fields. For the mails, BuildMailText
 * joins head, entries and foot into one CNelMailText, which is encoded at the first send and
 * reused for the second. Errors go through MessageKey, which does not return, so the code after
 * such a call runs only on success.
 */
#include "nelcgiformmain.h"

#include <cstring>

#include "nelcharset.h"
#include "nelglobal.h"
#include "nelmail.h"

namespace {

// A hidden field of the confirmation page; both texts are escaped here
// (numeric references kept with bReferences).
void PutHiddenField(CNelTextJoin& join, const char* pszName, const char* pszValue,
                    bool bReferences = false)
{
    // Escaping turns a double quote into an entity, so neither text can end its attribute early.
    join.Put("<input type=hidden name=\"");
    join.PutHtmlEscaped(pszName, bReferences);
    join.Put("\" value=\"");
    join.PutHtmlEscaped(pszValue, bReferences);
    join.Put("\">\n");
}

// mailhead, an empty line, the field lines fnContent puts, an empty line,
// mailfoot: every text copied once.
template <class F>
void BuildMailText(CNelMailText& text, const char* pszHead, F fnContent, const char* pszFoot)
{
    // The steps run twice, once to measure and once to copy, so this ends up holding the value
    // from the second pass, which equals the first.
    size_t nContent = 0;
    text.strText = CNelTextJoin::Build([&](CNelTextJoin& join) {
        join.Put(pszHead);
        text.nHead = static_cast<int>(join.nLength);
        join.Put("\n\n");
        fnContent(join);
        // The 2 stands for the line feeds after the head. With head "Hi" and content "a = 1" the
        // length here is 9, and 9 - 2 - 2 gives the 5 bytes of the content.
        nContent = join.nLength - text.nHead - 2;
        join.Put("\n\n");
        join.Put(pszFoot);
    });
    text.nContent = static_cast<int>(nContent);
}

}  // namespace

CNelCGIFormMain::CNelCGIFormMain() {}

void CNelCGIFormMain::SettingList(const char* pszKey, CNelStrAry& ary)
{
    cfgForm.Values(pszKey, ",", ary);
}

// Lists the subject field first, then the fields named in orderby, then the rest as the request
// has them. With fields a, b, c, subject "c" and orderby "b,x" the result is 2, 1, 0: x names no
// field and is passed over.
std::vector<int> CNelCGIFormMain::FieldOrder(CNelForm& form)
{
    CNelStrAry aryOrder(0, 10);
    SettingList("orderby", aryOrder);
    CNelString strSubject = cfgForm.Value("subject");
    strSubject.Trim();
    if (!IsEmpty(strSubject))
        aryOrder.InsertAt(0, strSubject.pszText);

    // Each entry is taken once; no two entries of a form share a name.
    std::vector<int> order;
    std::vector<bool> aryTaken(form.nCount, false);
    for (int i = 0; i < aryOrder.nCount; i++) {
        CNelString strName = *aryOrder.GetAt(i);
        strName.Trim();
        if (IsEmpty(strName))
            continue;
        go.log.Trace("Order[%d] %s", i, strName.pszText);
        int nField = form.Find(strName.pszText);
        // A subject field that orderby names too would otherwise be listed twice.
        if (nField < 0 || aryTaken[nField])
            continue;
        aryTaken[nField] = true;
        order.push_back(nField);
        go.log.Trace("Add %s", strName.pszText);
    }
    // Fields that no setting names are still added, so an incomplete orderby loses no entry.
    // Entries without a name are left out.
    for (int i = 0; i < form.nCount; i++) {
        const CNelString& strTag = form.pItems[i].strTag;
        if (IsEmpty(strTag) || aryTaken[i])
            continue;
        aryTaken[i] = true;
        order.push_back(i);
        go.log.Trace("Add %s", strTag.pszText);
    }
    return order;
}

// Copies the entries into a map of their own, leaving the form unchanged. CheckForm and Sendmail
// work from FieldOrder directly and do without this copy.
CNelStrMap CNelCGIFormMain::SortData(CNelForm& form)
{
    CNelStrMap data;
    for (int nField : FieldOrder(form)) {
        const CNelTagDat<CNelFormItem>& field = form.pItems[nField];
        data.Append(field.strTag.pszText, field.data.strValue);
    }
    return data;
}

void CNelCGIFormMain::CheckForm(CNelForm& form)
{
    go.log.Trace(">> CNelCGIFormMain::CheckForm START >>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>");
    // Fetched before DataBlock runs, whose PageText call needs the code of this template.
    CNelString strPage = GetTemplate((strSkinDir + "templ_check.html").pszText);
    // The page shows the form's entries in place, in SortData's order.
    std::vector<int> order = FieldOrder(form);
    CNelString strAddress = VisitorAddress(form);  // as sent, before any trimming
    // Does not return when a required field is blank, so nothing of the confirmation page has been
    // written by then.
    CheckEssential(form, order);
    // After the template work, so nothing inside the block is rewritten.
    strPage.Replace("%DATA%", DataBlock(form, order, strAddress).pszText, true);
    html.WriteHttpHeader(ContentType().pszText, "");
    html.WriteString(strPage.pszText);
    go.log.Trace("<< CNelCGIFormMain::CheckForm END   <<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<");
}

void CNelCGIFormMain::CheckEssential(CNelForm& form, const std::vector<int>& order)
{
    CNelStrAry aryEssential(0, 10);
    SettingList("essential", aryEssential);
    // Marked by field index rather than by name, so the list below can follow the page's order
    // whatever order the essential setting has.
    std::vector<bool> aryMissing(form.nCount, false);
    CNelStrMap absent;  // required names the request does not carry
    bool bMissing = false;
    for (int i = 0; i < aryEssential.nCount; i++) {
        CNelString strName = *aryEssential.GetAt(i);
        strName.Trim();
        if (IsEmpty(strName))
            continue;
        go.log.Trace("essential[%d] %s", i, strName.pszText);
        // A field the request does not carry (an unticked checkbox) is as
        // blank as one sent empty. The value is kept trimmed.
        int nField = form.Find(strName.pszText);
        if (nField < 0) {
            bMissing = true;
            absent.Add(strName.pszText, "");  // a name named twice is listed once
            continue;
        }
        CNelString& strValue = form.pItems[nField].data.strValue;
        // Trims the form's own entry, so a value of blanks counts as empty, and the confirmation
        // page and its hidden fields carry the trimmed text.
        strValue.Trim();
        if (IsEmpty(strValue))
            aryMissing[nField] = bMissing = true;
    }
    if (!bMissing)
        return;
    // In the page's order; the absent ones, which have no place there, last.
    CNelString strList = CNelTextJoin::Build([&](CNelTextJoin& join) {
        join.Put("<br>\n");
        for (int nField : order) {
            if (!aryMissing[nField])
                continue;
            join.Put("<br>");
            join.PutHtmlEscaped(form.pItems[nField].strTag.pszText, bReferences);
        }
        for (int i = 0; i < absent.nCount; i++) {
            join.Put("<br>");
            join.PutHtmlEscaped(absent.pItems[i].strTag.pszText, bReferences);
        }
    });
    // Ends the process with the error page, so CheckForm goes on only when every required field is
    // filled.
    MessageKey("msg20", strList.pszText);
}

CNelString CNelCGIFormMain::DataBlock(CNelForm& form, const std::vector<int>& order,
                                      const CNelString& strAddress)
{
    CNelString strNote;
    // The note about a copy to the visitor appears only for an address that passes the same test
    // Sendmail applies before mailing one.
    bool bNote = IsUsableAddress(strAddress.pszText);
    if (bNote) {
        strNote = PageText(cfgMessage.Value("msg21").pszText);
        // The note goes onto the page without further escaping, so the address must be escaped at
        // this point.
        strNote.Replace("%USERTO%", HtmlEscape(strAddress.pszText).pszText, true);
    }
    return CNelTextJoin::Build([&](CNelTextJoin& join) {
        for (int nField : order) {
            const CNelTagDat<CNelFormItem>& field = form.pItems[nField];
            const char* pszValue = field.data.strValue.pszText;
            // Each entry appears twice: hidden, to be sent again with the confirmation, and as a
            // visible "name = value" line.
            PutHiddenField(join, field.strTag.pszText, pszValue, bReferences);
            join.PutHtmlEscaped(field.strTag.pszText, bReferences);
            join.Put(" = ");
            join.PutHtmlEscaped(pszValue, bReferences);
            join.Put("<br>\n");
        }
        // These three keep the default of bReferences, so every "&" in them is escaped, even one
        // that starts a numeric reference.
        PutHiddenField(join, "backurl", strBackUrl.pszText);
        PutHiddenField(join, "userid", strUserId.pszText);
        PutHiddenField(join, "formid", strFormId.pszText);
        if (bNote) {
            join.Put("<br>\n");
            join.Put(strNote.pszText);
            join.Put("<br>\n");
        }
    });
}

// mailtag names the form field that holds the visitor's address. Without that setting the result
// is empty, which IsUsableAddress refuses, so no copy is sent.
CNelString CNelCGIFormMain::VisitorAddress(CNelForm& form)
{
    CNelString strTag = cfgForm.Value("mailtag");
    strTag.Trim();
    if (IsEmpty(strTag))
        return CNelString();
    return form.Value(strTag.pszText);
}

bool CNelCGIFormMain::IsUsableAddress(const char* pszAddress)
{
    // An address needs an "@" that is not its first character; a null or empty text fails here
    // too.
    if (pszAddress == nullptr || pszAddress[0] == '@' || std::strchr(pszAddress, '@') == nullptr)
        return false;
    // "=?" opens a MIME encoded word, which a mail program would decode into some other text.
    if (std::strstr(pszAddress, "=?") != nullptr)
        return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pszAddress); *p; p++)
        if (*p < 0x21 || *p > 0x7E || *p == ',')
            return false;
    return true;
}

CNelString CNelCGIFormMain::MailSetting(const char* pszKey)
{
    CNelString str = cfgForm.Value(pszKey);
    str.Trim();
    return str;
}

// mailtitle, then the subject field's value after a full-width colon in
// the code of the texts it joins.
CNelString CNelCGIFormMain::MailSubject(CNelForm& form)
{
    // With title "Order" and field value "Book" the subject is "Order", the colon, "Book". An
    // empty title gives "Book" without a colon, and a missing or empty field value gives the title
    // alone.
    CNelString strSubject = MailSetting("mailtitle");
    CNelString strField = MailSetting("subject");
    if (IsEmpty(strField))
        return strSubject;
    CNelString strValue = form.Value(strField.pszText);
    if (IsEmpty(strValue))
        return strSubject;
    if (!IsEmpty(strSubject)) {
        // The colon's bytes must match the text around it. Without a page code, the code is
        // detected from title and value together, which gives more text to judge by than either
        // alone.
        int nCode = nPageCode;
        if (nCode == CNelCharset::NONE)
            nCode = CNelCharset::Detect((strSubject + strValue).pszText);
        strSubject += CNelCharset::Colon(nCode);
    }
    strSubject += strValue;
    return strSubject;
}

void CNelCGIFormMain::Sendmail(CNelForm& form)
{
    go.log.Trace(">> CNelCGIFormMain::Sendmail START >>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>");
    std::vector<int> order = FieldOrder(form);
    CNelString strSubject = MailSubject(form);
    CNelString strHead = MailSetting("mailhead");
    CNelString strFoot = MailSetting("mailfoot");
    CNelString strVisitor = VisitorAddress(form);
    CNelString strTo = MailSetting("mailto");
    CNelString strCc = MailSetting("mailcc");
    CNelString strFrom = MailSetting("mailfrom");
    bool bOwner = strTo.Find("@") > 0;  // holds an "@", and not at the start
    bool bVisitor = IsUsableAddress(strVisitor.pszText);
    // A mailto that names nobody, or a request that would mail nobody, must
    // never end on the thanks page: the owner would never hear of it.
    if ((!IsEmpty(strTo) && !bOwner) || (!bOwner && !bVisitor)) {
        go.log.Trace("-- no usable recipient: mailto(%s) visitor(%s)", strTo.pszText,
                     strVisitor.pszText);
        MessageKey("msg15");
    }
    // "name = value" lines joined by line feeds, straight from the form.
    CNelMailText text;
    BuildMailText(text, strHead.pszText, [&](CNelTextJoin& join) {
        for (size_t i = 0; i < order.size(); i++) {
            const CNelTagDat<CNelFormItem>& field = form.pItems[order[i]];
            // The line feed goes between entries, not after the last one, because BuildMailText
            // adds the empty line before the foot itself.
            if (i > 0)
                join.Put("\n");
            join.Put(field.strTag.pszText);
            join.Put(" = ");
            join.Put(field.data.strValue.pszText);
        }
    }, strFoot.pszText);
    // A visitor told "sent" although nothing went out would lose the message:
    // the request's first mail must be handed over. Once the owner has it, a
    // failed copy does not undo the submission.
    if (bOwner) {
        // The owner's mail bears the visitor's address as sender when it is usable, so that a
        // reply reaches the visitor; otherwise it bears mailfrom.
        const char* pszFrom = bVisitor ? strVisitor.pszText : strFrom.pszText;
        if (Sendmail(strTo.pszText, strCc.pszText, "", pszFrom, strSubject.pszText, text) != 0)
            MessageKey("msg17");
    }
    if (bVisitor) {
        // The copy goes to the visitor alone, without the Cc, and comes from mailfrom. It reuses
        // the body prepared for the owner's mail when there was one.
        if (Sendmail(strVisitor.pszText, "", "", strFrom.pszText, strSubject.pszText, text) != 0 &&
            !bOwner)
            MessageKey("msg17");
    }
    ThanksForm(form);
    go.log.Trace("<< CNelCGIFormMain::Sendmail END   <<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<");
}

int CNelCGIFormMain::Sendmail(const char* pszTo, const char* pszCc, const char* pszBcc,
                              const char* pszFrom, const char* pszSubject,
                              const char* pszHeader, const char* pszContent,
                              const char* pszFooter)
{
    // Joins three separate texts in the same layout as a form's mail and hands them to the
    // overload below. A null text counts as empty, but its separating line feeds stay.
    CNelMailText text;
    BuildMailText(text, pszHeader, [&](CNelTextJoin& join) { join.Put(pszContent); }, pszFooter);
    return Sendmail(pszTo, pszCc, pszBcc, pszFrom, pszSubject, text);
}

int CNelCGIFormMain::Sendmail(const char* pszTo, const char* pszCc, const char* pszBcc,
                              const char* pszFrom, const char* pszSubject, CNelMailText& text)
{
    go.log.Trace("  CNelCGIFormMain::Sendmail To(%s) CC(%s) BCC(%s) From(%s)", pszTo, pszCc,
                 pszBcc, pszFrom);
    const char* pszText = text.strText.pszText;
    // Skips the two line feeds after the head: with a head of 2 bytes the content starts at offset
    // 4. The foot is found the same way, two bytes after the content's end.
    const char* pszContent = pszText + text.nHead + 2;
    go.log.Trace("\nHeader-----\n%.*s\nContent-----\n%.*s\nFooter-----\n%s", text.nHead, pszText,
                 text.nContent, pszContent, pszContent + text.nContent + 2);
    CNelMail mail;
    // The body and charset are worked out at the first send and kept in text, so the owner's mail
    // and the visitor's copy share them. A change to strText after that would not reach the mail.
    if (!text.bPrepared) {
        text.body = mail.PrepareBody(pszText, nPageCode, bReferences);
        text.nCharset = MailCharset();
        text.bPrepared = true;
    }
    CNelMailMessage msg;
    msg.strTo = pszTo;
    msg.strCc = pszCc;
    msg.strBcc = pszBcc;
    msg.strFrom = pszFrom;
    msg.strSubject = pszSubject;
    msg.nCode = nPageCode;
    msg.bReferences = bReferences;
    msg.nCharset = text.nCharset;
    int nResult = mail.Send(msg, text.body);
    if (nResult != 0)
        go.log.Trace("-- Sendmail failed To(%s)", pszTo);
    return nResult;
}

// CharsetFromName answers a name it does not know with a negative number. Such a setting is traced
// and replaced by the automatic choice, so a typing error does not stop the mail.
int CNelCGIFormMain::MailCharset()
{
    CNelString strSetting = cfgForm.Value("mailcharset");
    int nCharset = CNelMailMessage::CharsetFromName(strSetting.pszText);
    if (nCharset >= 0)
        return nCharset;
    go.log.Trace("-- mailcharset(%s) is not iso-2022-jp, utf-8 or empty: taken as empty "
                 "(automatic)", strSetting.pszText);
    return CNelMailMessage::CHARSET_AUTO;
}

// The page comes from the template alone and shows none of the entries. Sendmail calls this last,
// after the required mail has been handed over.
void CNelCGIFormMain::ThanksForm(CNelForm& /*form*/)
{
    CNelString strPage = GetTemplate((strSkinDir + "templ_thanks.html").pszText);
    html.WriteHttpHeader(ContentType().pszText, "");
    html.WriteString(strPage.pszText);
}
