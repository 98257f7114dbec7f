#include "nelcgiformmain.h"

#include <cstring>

#include "nelglobal.h"
#include "nelmail.h"

namespace {

bool Contains(CNelStrAry& ary, const char* pszText)
{
    for (int i = 0; i < ary.nCount; i++)
        if (std::strcmp(ary.GetAt(i)->pszText, pszText) == 0)
            return true;
    return false;
}

// A hidden field of the confirmation page; both texts already escaped.
// Built by concatenation: a value is carried whole, however long.
CNelString HiddenField(const char* pszName, const char* pszValue)
{
    CNelString str("<input type=hidden name=\"");
    str += pszName;
    str += "\" value=\"";
    str += pszValue;
    str += "\">\n";
    return str;
}

// The field lines of a mail: "name = value", joined by line feeds.
CNelString MailContent(CNelStrMap& data)
{
    CNelString strContent;
    for (int i = 0; i < data.nCount; i++) {
        CNelTagDat<CNelString>* pEntry = data.Data(i);
        if (i > 0)
            strContent += "\n";
        strContent += pEntry->strTag;
        strContent += " = ";
        strContent += pEntry->data;
    }
    return strContent;
}

}  // namespace

CNelCGIFormMain::CNelCGIFormMain() {}

void CNelCGIFormMain::SettingList(const char* pszKey, CNelStrAry& ary)
{
    cfgForm.Values(pszKey, ",", ary);
}

CNelStrMap CNelCGIFormMain::SortData(CNelForm& form)
{
    CNelStrAry aryOrder(0, 10);
    SettingList("orderby", aryOrder);
    CNelString strSubject = cfgForm.Value("subject");
    strSubject.Trim();
    if (!IsEmpty(strSubject))
        aryOrder.InsertAt(0, strSubject.pszText);

    // Taken straight from the form, without a working copy of every value;
    // a name already in the result has been moved.
    CNelStrMap data;
    for (int i = 0; i < aryOrder.nCount; i++) {
        CNelString strName = *aryOrder.GetAt(i);
        strName.Trim();
        if (IsEmpty(strName))
            continue;
        go.log.Trace("Order[%d] %s", i, strName.pszText);
        CNelTagDat<CNelFormItem>* pField = form.Data(strName.pszText);
        if (pField == nullptr || data.Find(strName.pszText) >= 0)
            continue;
        data.Append(strName.pszText, pField->data.strValue);
        go.log.Trace("Add %s", strName.pszText);
    }
    for (int i = 0; i < form.nCount; i++) {
        CNelTagDat<CNelFormItem>* pField = form.Data(i);
        if (IsEmpty(pField->strTag) || data.Find(pField->strTag.pszText) >= 0)
            continue;
        data.Append(pField->strTag.pszText, pField->data.strValue);
        go.log.Trace("Add %s", pField->strTag.pszText);
    }
    return data;
}

void CNelCGIFormMain::CheckForm(CNelForm& form)
{
    go.log.Trace(">> CNelCGIFormMain::CheckForm START >>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>");
    CNelString strPage = GetTemplate((strSkinDir + "templ_check.html").pszText);
    CNelStrMap data = SortData(form);
    CheckEssential(data);
    // After the template work, so nothing inside the block is rewritten.
    strPage.Replace("%DATA%", DataBlock(data, form).pszText, true);
    html.WriteHttpHeader("text/html", "");
    html.WriteString(strPage.pszText);
    go.log.Trace("<< CNelCGIFormMain::CheckForm END   <<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<");
}

void CNelCGIFormMain::CheckEssential(CNelStrMap& data)
{
    CNelStrAry aryEssential(0, 10);
    SettingList("essential", aryEssential);
    CNelStrAry aryMissing(0, 10);
    for (int i = 0; i < aryEssential.nCount; i++) {
        CNelString strName = *aryEssential.GetAt(i);
        strName.Trim();
        if (IsEmpty(strName))
            continue;
        go.log.Trace("essential[%d] %s", i, strName.pszText);
        // A field the request does not carry (an unticked checkbox) is as
        // blank as one sent empty. The value is kept trimmed.
        CNelTagDat<CNelString>* pEntry = data.Data(strName.pszText);
        if (pEntry != nullptr)
            pEntry->data.Trim();
        if ((pEntry == nullptr || IsEmpty(pEntry->data)) && !Contains(aryMissing, strName.pszText))
            aryMissing.Add(strName.pszText);
    }
    if (aryMissing.nCount == 0)
        return;
    // In the page's order; the absent ones, which have no place there, last.
    CNelString strText = cfgMessage.Value("msg20") + "<br>\n";
    auto list = [&strText](const char* pszName) {
        strText += "<br>";
        strText += HtmlEscape(pszName);
    };
    for (int i = 0; i < data.nCount; i++)
        if (Contains(aryMissing, data.Data(i)->strTag.pszText))
            list(data.Data(i)->strTag.pszText);
    for (int i = 0; i < aryMissing.nCount; i++)
        if (data.Data(aryMissing.GetAt(i)->pszText) == nullptr)
            list(aryMissing.GetAt(i)->pszText);
    Message("%s", strText.pszText);
}

CNelString CNelCGIFormMain::DataBlock(CNelStrMap& data, CNelForm& form)
{
    CNelString strBlock;
    for (int i = 0; i < data.nCount; i++) {
        CNelTagDat<CNelString>* pEntry = data.Data(i);
        CNelString strName = HtmlEscape(pEntry->strTag.pszText);
        CNelString strValue = HtmlEscape(pEntry->data.pszText);
        strBlock += HiddenField(strName.pszText, strValue.pszText);
        strBlock += strName;
        strBlock += " = ";
        strBlock += strValue;
        strBlock += "<br>\n";
    }
    strBlock += HiddenField("backurl", HtmlEscape(strBackUrl.pszText).pszText);
    strBlock += HiddenField("userid", HtmlEscape(strUserId.pszText).pszText);
    strBlock += HiddenField("formid", HtmlEscape(strFormId.pszText).pszText);
    CNelString strAddress = VisitorAddress(form);
    if (IsUsableAddress(strAddress.pszText)) {
        CNelString strNote = cfgMessage.Value("msg21");
        strNote.Replace("%USERTO%", HtmlEscape(strAddress.pszText).pszText, true);
        strBlock += "<br>\n";
        strBlock += strNote;
        strBlock += "<br>\n";
    }
    return strBlock;
}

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
    if (pszAddress == nullptr || pszAddress[0] == '@' || std::strchr(pszAddress, '@') == nullptr)
        return false;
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

// mailtitle, then the subject field's value after a full-width colon.
CNelString CNelCGIFormMain::MailSubject(CNelForm& form)
{
    CNelString strSubject = MailSetting("mailtitle");
    CNelString strField = MailSetting("subject");
    if (IsEmpty(strField))
        return strSubject;
    CNelString strValue = form.Value(strField.pszText);
    if (IsEmpty(strValue))
        return strSubject;
    if (!IsEmpty(strSubject))
        strSubject += "\x81\x46";
    strSubject += strValue;
    return strSubject;
}

void CNelCGIFormMain::Sendmail(CNelForm& form)
{
    go.log.Trace(">> CNelCGIFormMain::Sendmail START >>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>");
    CNelStrMap data = SortData(form);
    CNelString strContent = MailContent(data);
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
    // A visitor told "sent" although nothing went out would lose the message:
    // the request's first mail must be handed over. Once the owner has it, a
    // failed copy does not undo the submission.
    if (bOwner) {
        const char* pszFrom = bVisitor ? strVisitor.pszText : strFrom.pszText;
        if (Sendmail(strTo.pszText, strCc.pszText, "", pszFrom, strSubject.pszText,
                     strHead.pszText, strContent.pszText, strFoot.pszText) != 0)
            MessageKey("msg17");
    }
    if (bVisitor) {
        if (Sendmail(strVisitor.pszText, "", "", strFrom.pszText, strSubject.pszText,
                     strHead.pszText, strContent.pszText, strFoot.pszText) != 0 &&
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
    go.log.Trace("  CNelCGIFormMain::Sendmail To(%s) CC(%s) BCC(%s) From(%s)", pszTo, pszCc,
                 pszBcc, pszFrom);
    go.log.Trace("\nHeader-----\n%s\nContent-----\n%s\nFooter-----\n%s", pszHeader, pszContent,
                 pszFooter);
    CNelString strBody = CNelString(pszHeader) + "\n\n" + pszContent + "\n\n" + pszFooter;
    CNelMail mail;
    int nResult = mail.Send(pszTo, pszCc, pszBcc, pszFrom, "", "", "", "", pszSubject,
                            strBody.pszText);
    if (nResult != 0)
        go.log.Trace("-- Sendmail failed To(%s)", pszTo);
    return nResult;
}

void CNelCGIFormMain::ThanksForm(CNelForm& /*form*/)
{
    CNelString strPage = GetTemplate((strSkinDir + "templ_thanks.html").pszText);
    html.WriteHttpHeader("text/html", "");
    html.WriteString(strPage.pszText);
}
