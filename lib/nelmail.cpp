#include "nelmail.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "nelcommand.h"
#include "nelglobal.h"
#include "nelkanji.h"
#include "nelmimeheader.h"
#include "nelunicode.h"

namespace {

const char kBoundary[] = "--MULTIPART--";  // followed by the time in seconds
const char kAsciiIntro[] = "\x1b(B";
const int kAsciiIntroLen = 3;

bool HasAt(const char* psz)
{
    return psz != nullptr && std::strchr(psz, '@') != nullptr;
}

// The running mail command. SIGPIPE is ignored while the message is
// written, so a command that exits early makes the writes fail instead of
// ending this process. The command has go.nMailTimeout seconds for all of
// it: past them it and whatever it started are ended.
class CNelMailPipe {
public:
    CNelCommand cmd;
    bool bOpen;
    bool bFailed;             // a write went wrong
    struct sigaction saPipe;  // SIGPIPE disposition to restore

    CNelMailPipe() : bOpen(false), bFailed(false) { std::memset(&saPipe, 0, sizeof saPipe); }
    ~CNelMailPipe() { Close(); }
    CNelMailPipe(const CNelMailPipe&) = delete;
    CNelMailPipe& operator=(const CNelMailPipe&) = delete;

    bool Open()
    {
        CNelString strCommand;
        // -i: a line holding a single "." must not end the message.
        strCommand.Format("%s -t -i", go.strSendmail.pszText ? go.strSendmail.pszText : "");
        if (cmd.Start(strCommand.pszText, go.nMailTimeout * 1000) != 0)
            return false;
        bOpen = true;
        // Only after the start: an ignored signal stays ignored across exec,
        // and the command must keep its own SIGPIPE behaviour.
        struct sigaction saIgnore;
        std::memset(&saIgnore, 0, sizeof saIgnore);
        saIgnore.sa_handler = SIG_IGN;
        sigemptyset(&saIgnore.sa_mask);
        sigaction(SIGPIPE, &saIgnore, &saPipe);
        return true;
    }

    void Write(const char* p, int n)
    {
        if (!bOpen || bFailed || n <= 0)
            return;
        if (cmd.Write(p, n) != 0)
            bFailed = true;
    }

    // Waits for the command: 0 when everything was written and it exited
    // with status 0, else -1.
    int Close()
    {
        if (!bOpen)
            return -1;
        bOpen = false;
        int nStatus = cmd.Finish();
        sigaction(SIGPIPE, &saPipe, nullptr);
        if (cmd.bTimedOut)
            go.log.Trace("-- mail command did not finish within mailtimeout (%d s): "
                         "it and its process group were ended", go.nMailTimeout);
        else if (cmd.bLeftBehind)
            go.log.Trace("-- mail command left processes running in its group");
        if (bFailed || nStatus == -1 || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0)
            return -1;
        return 0;
    }
};

// Length of the complete escape sequence at p (ESC, intermediate bytes
// 0x20..0x2F, one final byte 0x30..0x7E), or 0 when there is none.
int EscapeLength(const char* p)
{
    if (*p != '\x1b')
        return 0;
    int i = 1;
    while (p[i] >= 0x20 && p[i] <= 0x2F)
        i++;
    return p[i] >= 0x30 && p[i] <= 0x7E ? i + 1 : 0;
}

bool IsJisByte(char c)
{
    return c >= 0x21 && c <= 0x7E;
}

// One pass of BreakLongLines: with pOut null it only counts the octets.
// Units are never split: an escape sequence, a two-byte character in a
// two-byte run, or a single byte.
class CNelLineBreaker {
public:
    int nMax;
    char* pOut;
    int nOut;
    const char* pDesig;  // designation in force (points into the input); null in ASCII
    int nLine;           // octets on the current output line
    int nLineStart;      // octets the line began with (a repeated designation)

    CNelLineBreaker(int nMaxLine, char* pBuffer)
        : nMax(nMaxLine), pOut(pBuffer), nOut(0), pDesig(nullptr), nLine(0), nLineStart(0)
    {
    }

    bool IsTwoByte() const { return pDesig != nullptr && pDesig[1] == '$'; }

    int Run(const char* psz)
    {
        for (const char* p = psz; *p != '\0';) {
            if (*p == '\n' || (*p == '\r' && p[1] == '\n')) {
                if (*p == '\n')
                    nLine = nLineStart = 0;
                Put(p++, 1);
                continue;
            }
            int n = EscapeLength(p);
            const char* pDesigAfter = pDesig;
            if (n == 0)
                n = IsTwoByte() && IsJisByte(p[0]) && IsJisByte(p[1]) ? 2 : 1;
            else if (p[1] == '$' || (p[1] == '(' && n == 3))
                pDesigAfter = (p[1] == '(' && p[2] == 'B') ? nullptr : p;
            // Room stays for the ESC ( B that ends a piece outside ASCII.
            int nNeed = nLine + n + (pDesigAfter != nullptr ? kAsciiIntroLen : 0);
            if (nNeed > nMax && nLine > nLineStart)
                Break();
            Put(p, n);
            nLine += n;
            pDesig = pDesigAfter;
            p += n;
        }
        return nOut;
    }

    void Break()
    {
        int nDesigLen = pDesig != nullptr ? EscapeLength(pDesig) : 0;
        if (pDesig != nullptr)
            Put(kAsciiIntro, kAsciiIntroLen);
        Put("\n", 1);
        if (pDesig != nullptr)
            Put(pDesig, nDesigLen);
        nLine = nLineStart = nDesigLen;
    }

    void Put(const char* p, int n)
    {
        if (pOut != nullptr)
            std::memcpy(pOut + nOut, p, n);
        nOut += n;
    }
};

}  // namespace

CNelString CNelMail::ToJIS(const char* pszText)
{
    return kanji_main("-j", pszText != nullptr ? pszText : "",
                      pszText != nullptr ? static_cast<int>(std::strlen(pszText)) : 0);
}

namespace {

// Every line end of the value (CR LF, a bare CR, LF: a bare CR is a line end
// to some mail software) begins a continuation line, so the value can never
// add a header line. A line of white space alone is forbidden and may be
// taken for the end of the header, which would push the MIME lines into the
// body; such a line comes from a fold just before the end of a value, or
// from blank lines in it, and is dropped. The empty piece between CR and LF
// goes the same way. One pass over the n bytes at p.
CNelString ContinuationLines(const char* p, size_t n)
{
    std::string s;
    s.reserve(n);
    const char* pEnd = p + n;
    for (bool bFirst = true;; bFirst = false) {
        const char* pLineEnd = p;
        while (pLineEnd < pEnd && *pLineEnd != '\r' && *pLineEnd != '\n')
            pLineEnd++;
        const char* pText = p;
        while (pText < pLineEnd && (*pText == ' ' || *pText == '\t'))
            pText++;
        if (bFirst || pText < pLineEnd) {
            if (!bFirst)
                s += "\n ";
            s.append(p, pLineEnd - p);
        }
        if (pLineEnd == pEnd)
            break;
        p = pLineEnd + 1;
    }
    return CNelString(s.data(), static_cast<unsigned int>(s.size()));
}

}  // namespace

CNelString CNelMail::ToMIME(const char* pszText)
{
    go.log.Trace("MIME In : %s", pszText != nullptr ? pszText : "");
    // The line feed added at the end makes the encoder close a word still
    // open there; it is dropped again from the result.
    std::string sIn(pszText != nullptr ? pszText : "");
    sIn += '\n';
    CNelString str = kanji_main("-jM", sIn.data(), static_cast<int>(sIn.size()));
    size_t nLength = std::strlen(str.pszText);
    str = ContinuationLines(str.pszText, nLength > 0 ? nLength - 1 : 0);
    go.log.Trace("MIME Out: %s", str.pszText);
    return str;
}

CNelString CNelMail::BreakLongLines(const char* pszText, int nMax)
{
    CNelString str;
    if (pszText == nullptr)
        return str;
    int nLength = CNelLineBreaker(nMax, nullptr).Run(pszText);
    str.Alloc(nLength);
    CNelLineBreaker(nMax, str.pszText).Run(pszText);
    return str;
}


int CNelMailMessage::CharsetFromName(const char* pszName)
{
    CNelString strName(pszName);
    strName.Trim();
    if (*strName.pszText == '\0')
        return CHARSET_AUTO;
    if (strName.Compare("iso-2022-jp", 1) == 0)
        return CHARSET_ISO2022JP;
    if (strName.Compare("utf-8", 1) == 0)
        return CHARSET_UTF8;
    return -1;
}

namespace {

const char kUtf8Replacement[] = "\xEF\xBF\xBD";

bool IsControl(int cp)
{
    return (cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7F && cp <= 0x9F);
}

// What an ISO-2022-JP mail writes as the character itself. A replacement
// character (a broken byte or a control) is 〓 there and U+FFFD in UTF-8:
// neither carries more, so it does not call for UTF-8.
bool JisWritesAsItself(int cp)
{
    return CNelUnicode::Iso2022JpCarries(cp);
}

bool JisWillDo(int cp)
{
    return cp == CNelUnicode::REPLACEMENT || IsControl(cp) || cp == '\r' || JisWritesAsItself(cp);
}

// Calls fn(cp, p, n) for each character of the UTF-8 text (an invalid
// sequence as U+FFFD, its n bytes at p).
template <class F>
void EachChar(const char* psz, F fn)
{
    int n = static_cast<int>(std::strlen(psz));
    for (int i = 0, cp; i < n;) {
        int nLength = CNelUnicode::DecodeUtf8(psz + i, n - i, cp);
        fn(cp, psz + i, nLength);
        i += nLength;
    }
}

bool JisWillDo(const char* pszUtf8)
{
    bool bAll = true;
    EachChar(pszUtf8, [&](int cp, const char*, int) { bAll = bAll && JisWillDo(cp); });
    return bAll;
}

// A text of the mail read into UTF-8, in nCode or, with 0, as it reads: UTF-8
// when valid (and free of the escapes of ISO-2022-JP), else by the
// converter's detection. Encoded-words stay text.
CNelString MailUtf8(const char* psz, int nCode, bool bReferences)
{
    psz = psz != nullptr ? psz : "";
    int n = static_cast<int>(std::strlen(psz));
    CNelString str;
    if (nCode == CNelUnicode::CODE_SJIS || nCode == CNelUnicode::CODE_EUCJP ||
        nCode == CNelUnicode::CODE_UTF8)
        str = CNelUnicode::ToUtf8(nCode, psz, n);
    else if (CNelUnicode::IsUtf8(psz, n) >= 0 && std::strchr(psz, '\x1b') == nullptr)
        str = psz;
    else
        str = kanji_main("-m0wx", psz, n);
    return bReferences ? CNelUnicode::DecodeReferences(str.pszText) : str;
}

// The body as a mail carries it (body.strUtf8): LF line ends (CR LF and
// a lone CR both become LF), every other control but TAB, and every invalid
// sequence, U+FFFD; with what ISO-2022-JP makes of it.
void CleanBody(const char* pszUtf8, CNelMailBody& body)
{
    std::string str;
    str.reserve(std::strlen(pszUtf8));
    bool bAfterCr = false;
    body.bCarried = true;
    body.nJisReplaced = 0;
    EachChar(pszUtf8, [&](int cp, const char* p, int n) {
        bool bLfOfCrLf = bAfterCr && cp == '\n';
        bAfterCr = cp == '\r';
        if (bLfOfCrLf)
            return;
        if (cp == '\r') {
            str += '\n';
            return;
        }
        bool bBad = IsControl(cp) || (cp == CNelUnicode::REPLACEMENT && n != 3);
        if (bBad)
            str += kUtf8Replacement;
        else
            str.append(p, n);
        int cpWritten = bBad ? CNelUnicode::REPLACEMENT : cp;
        body.bCarried = body.bCarried && JisWillDo(cpWritten);
        body.nJisReplaced += JisWritesAsItself(cpWritten) ? 0 : 1;
    });
    body.strUtf8 = CNelString(str.data(), static_cast<unsigned int>(str.size()));
}

void MakeJis(CNelMail& mail, CNelMailBody& body)
{
    if (body.bJisMade)
        return;
    body.bJisMade = true;
    const char* pszUtf8 = body.strUtf8.pszText;
    body.strJis = kanji_main("-Wj", pszUtf8, static_cast<int>(std::strlen(pszUtf8)));
    const char* pszJis = body.strJis.pszText;
    body.bJisLong = CNelLineBreaker(998, nullptr).Run(pszJis) != static_cast<int>(std::strlen(pszJis));
    if (body.bJisLong)
        body.strJis = mail.BreakLongLines(pszJis);
}

// Text in its canonical form for Base64: CR LF line ends.
void MakeBase64(CNelMailBody& body)
{
    if (body.bBase64Made)
        return;
    body.bBase64Made = true;
    std::string str;
    for (const char* p = body.strUtf8.pszText;; p++) {
        if (*p == '\n' || *p == '\0')
            str += "\r\n";
        else
            str += *p;
        if (*p == '\0')
            break;
    }
    CNelBuffer buf = CNelBuffer::Base64Encode(str.data(), static_cast<int>(str.size()), 76);
    body.strBase64 = CNelString(buf.Text(), static_cast<unsigned int>(buf.nLength));
}

// One header field of the mail: its name, the text as given and read into
// UTF-8, and whether it is an address list.
struct CNelMailField {
    const char* pszName;  // "To"; null: the message identifiers, written apart
    const CNelString* pText;
    bool bAddress;
    CNelString strUtf8;
    CNelString strValue;  // encoded
};

// The header fields whose texts are encoded, in the order they are traced.
std::vector<CNelMailField> MailFields(const CNelMailMessage& msg)
{
    std::vector<CNelMailField> fields = {
        {"To", &msg.strTo, true, {}, {}},          {"Cc", &msg.strCc, true, {}, {}},
        {"Bcc", &msg.strBcc, true, {}, {}},        {"From", &msg.strFrom, true, {}, {}},
        {"Sender", &msg.strSender, true, {}, {}},  {"Reply-To", &msg.strReplyTo, true, {}, {}},
        {"Subject", &msg.strSubject, false, {}, {}},
    };
    for (CNelMailField& field : fields)
        field.strUtf8 = MailUtf8(field.pText->pszText, msg.nCode, msg.bReferences && !field.bAddress);
    return fields;
}

bool HasAt(const CNelString& str)
{
    return HasAt(str.pszText);
}

// Whether the mail is written in ISO-2022-JP; traces what is not plain.
bool ChooseJis(CNelMail& mail, const CNelMailMessage& msg, const std::vector<CNelMailField>& fields,
               CNelMailBody& body)
{
    if (msg.nCharset == CNelMailMessage::CHARSET_UTF8) {
        go.log.Trace("-- mail in UTF-8: mailcharset=utf-8");
        return false;
    }
    bool bCarried = body.bCarried;
    for (const CNelMailField& field : fields)
        bCarried = bCarried && JisWillDo(field.strUtf8.pszText);
    if (msg.nCharset == CNelMailMessage::CHARSET_AUTO) {
        if (!bCarried) {
            go.log.Trace("-- mail in UTF-8: ISO-2022-JP cannot carry every character");
            return false;
        }
        MakeJis(mail, body);
        if (body.bJisLong) {
            go.log.Trace("-- mail in UTF-8: a body line passes 998 octets in ISO-2022-JP");
            return false;
        }
    }
    return true;
}

void AppendLine(std::string& str, const char* pszName, const char* pszValue)
{
    str += pszName;
    str += ": ";
    str += pszValue;
    str += '\n';
}

// Every header line up to and including Subject, in the order of the wire
// format; the traces of the encoded texts, in the order of the fields.
void AppendHeader(std::string& str, const CNelMailMessage& msg, std::vector<CNelMailField>& fields,
                  bool bJis)
{
    CNelMimeHeader mime(bJis ? CNelMimeHeader::ISO2022JP : CNelMimeHeader::UTF8);
    int nReplaced = 0;
    for (CNelMailField& field : fields) {
        go.log.Trace("MIME In : %s", field.pText->pszText);
        int nPrefix = static_cast<int>(std::strlen(field.pszName)) + 2;
        field.strValue = field.bAddress ? mime.EncodeAddress(field.strUtf8.pszText, nPrefix)
                                        : mime.EncodeText(field.strUtf8.pszText, nPrefix);
        nReplaced += mime.nReplaced;
        go.log.Trace("MIME Out: %s", field.strValue.pszText);
    }
    if (bJis && nReplaced > 0)
        go.log.Trace("-- mail header: %d characters ISO-2022-JP cannot carry written as U+3013",
                     nReplaced);
    const CNelMailField &to = fields[0], &cc = fields[1], &bcc = fields[2], &from = fields[3],
                        &sender = fields[4], &replyto = fields[5], &subject = fields[6];
    // The sender, or else the From, also as the Return-Path and the Sender.
    const CNelMailField* pReturn = HasAt(sender.strUtf8) ? &sender : HasAt(from.strUtf8) ? &from : nullptr;
    if (pReturn != nullptr) {
        AppendLine(str, "Return-Path", mime.EncodeAddress(pReturn->strUtf8.pszText, 13).pszText);
        AppendLine(str, "Sender", mime.EncodeAddress(pReturn->strUtf8.pszText, 8).pszText);
    }
    for (const CNelMailField* pField : {&from, &to, &cc, &bcc, &replyto}) {
        if (pField == &to || HasAt(pField->strUtf8))
            AppendLine(str, pField->pszName, pField->strValue.pszText);
    }
    CNelString strMsgId = msg.strMsgId, strRefs = msg.strRefs;
    if (*strMsgId.Trim().pszText != '\0')
        str += std::string("Message-Id: <") + strMsgId.pszText + ">\n";
    if (*strRefs.Trim().pszText != '\0')
        str += std::string("References: <") + strRefs.pszText + ">\n";
    AppendLine(str, "Subject", subject.strValue.pszText);
}

// The text: the whole of a plain mail after MIME-Version, the first part of
// a multipart one. A mail without a body leaves the text empty.
void AppendText(std::string& str, CNelMail& mail, CNelMailBody& body, bool bJis)
{
    str += bJis ? "Content-Type: text/plain; charset=ISO-2022-JP\nContent-Transfer-Encoding: 7bit\n\n"
                : "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: base64\n\n";
    if (body.bNone)
        return;
    if (bJis) {
        MakeJis(mail, body);
        if (body.nJisReplaced > 0)
            go.log.Trace("-- mail body: %d characters ISO-2022-JP cannot carry written as U+3013",
                         body.nJisReplaced);
        str += body.strJis.pszText;
    } else {
        MakeBase64(body);
        str += body.strBase64.pszText;
    }
    str += '\n';
}

// RFC 2231's attribute characters stay, every other byte is %XX.
std::string Rfc2231Value(const char* pszUtf8)
{
    std::string str;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pszUtf8); *p; p++) {
        if (std::isalnum(*p) || std::strchr("!#$&+-.^_`|~", *p) != nullptr) {
            str += static_cast<char>(*p);
        } else {
            str += '%';
            str += CNelString::HEX[*p >> 4];
            str += CNelString::HEX[*p & 15];
        }
    }
    return str;
}

// The parameters of an attachment's file name: a name of printable ASCII
// quoted as it stands; any other as an RFC 2231 UTF-8 value in pieces of a
// line each, then the name with those characters as "_" for readers
// without RFC 2231 (those with it take the first).
void AppendAttachmentHeader(std::string& str, const CNelMailMessage& msg, const char* pszName)
{
    go.log.Trace("MIME In : %s", pszName);
    CNelString strUtf8 = MailUtf8(pszName, msg.nCode, false);
    std::string strQuoted;
    bool bPlain = true;
    EachChar(strUtf8.pszText, [&](int cp, const char*, int) {
        bool bSafe = cp >= 0x20 && cp < 0x7F && cp != '"' && cp != '\\';
        strQuoted += bSafe ? static_cast<char>(cp) : '_';
        bPlain = bPlain && bSafe;
    });
    std::string strFilename;
    if (!bPlain) {
        std::string strValue = "UTF-8''" + Rfc2231Value(strUtf8.pszText);
        const size_t nPiece = 56;
        for (size_t nStart = 0, i = 0; nStart < strValue.size(); i++) {
            size_t nEnd = std::min(strValue.size(), nStart + nPiece);
            while (nEnd < strValue.size() && (strValue[nEnd - 1] == '%' || strValue[nEnd - 2] == '%'))
                nEnd--;  // a %XX stays whole
            strFilename += "\n filename*" + std::to_string(i) + "*=" +
                           strValue.substr(nStart, nEnd - nStart) + ";";
            nStart = nEnd;
        }
        strFilename += "\n ";
    }
    strFilename += "filename=\"" + strQuoted + "\"";
    go.log.Trace("MIME Out: %s", strFilename.c_str());
    str += "Content-Type: application/octet-stream; name=\"" + strQuoted + "\"\n";
    str += "Content-Disposition: attachment;" + std::string(bPlain ? " " : "") + strFilename +
           "\nContent-Transfer-Encoding: base64\n\n";
}

void AppendAttachments(std::string& str, const CNelMailMessage& msg,
                       const CNelAry<CNelMailAttach>& aryAttach, const std::string& strBoundary)
{
    for (int i = 0; i < aryAttach.nCount; i++) {
        const CNelMailAttach& attach = aryAttach.pItems[i];
        if (attach.bufData.nLength <= 0)
            continue;
        str += "--" + strBoundary + "\n";
        AppendAttachmentHeader(str, msg, attach.strName.pszText);
        CNelBuffer buf = CNelBuffer::Base64Encode(attach.bufData.pData, attach.bufData.nLength, 76);
        str.append(buf.Text(), buf.nLength);
        str += '\n';
    }
}

}  // namespace

CNelMailBody CNelMail::PrepareBody(const char* pszBody, int nCode, bool bReferences)
{
    CNelMailBody body;
    body.bNone = pszBody == nullptr;
    CleanBody(MailUtf8(pszBody, nCode, bReferences).pszText, body);
    return body;
}

CNelString CNelMail::Compose(const CNelMailMessage& msg, CNelMailBody& body,
                             const CNelAry<CNelMailAttach>* pAttach)
{
    std::vector<CNelMailField> fields = MailFields(msg);
    bool bJis = ChooseJis(*this, msg, fields, body);
    std::string str;
    AppendHeader(str, msg, fields, bJis);
    str += "MIME-Version: 1.0\n";
    if (pAttach == nullptr) {
        AppendText(str, *this, body, bJis);
    } else {
        std::string strBoundary = kBoundary + std::to_string(static_cast<unsigned long>(std::time(nullptr)));
        str += "Content-Type: multipart/mixed; boundary=\"" + strBoundary +
               "\"\nContent-Transfer-Encoding: 7bit\n\n--" + strBoundary + "\n";
        AppendText(str, *this, body, bJis);
        AppendAttachments(str, msg, *pAttach, strBoundary);
        str += "--" + strBoundary + "--\n";
    }
    return CNelString(str.data(), static_cast<unsigned int>(str.size()));
}

int CNelMail::Submit(const CNelString& strMessage)
{
    CNelMailPipe pipe;
    if (!pipe.Open())
        return -1;
    pipe.Write(strMessage.pszText, static_cast<int>(std::strlen(strMessage.pszText)));
    return pipe.Close();
}

int CNelMail::Send(const CNelMailMessage& msg)
{
    if (!HasAt(msg.strTo))
        return -1;
    CNelMailBody body = PrepareBody(msg.bBody ? msg.strBody.pszText : nullptr, msg.nCode, msg.bReferences);
    return Send(msg, body);
}

int CNelMail::Send(const CNelMailMessage& msg, CNelMailBody& body)
{
    if (!HasAt(msg.strTo))
        return -1;
    return Submit(Compose(msg, body));
}

namespace {

CNelMailMessage TenTexts(const char* pszTo, const char* pszCc, const char* pszBcc,
                         const char* pszFrom, const char* pszSender, const char* pszReplyTo,
                         const char* pszMsgId, const char* pszRefs, const char* pszSubject)
{
    CNelMailMessage msg;
    msg.strTo = pszTo;
    msg.strCc = pszCc;
    msg.strBcc = pszBcc;
    msg.strFrom = pszFrom;
    msg.strSender = pszSender;
    msg.strReplyTo = pszReplyTo;
    msg.strMsgId = pszMsgId;
    msg.strRefs = pszRefs;
    msg.strSubject = pszSubject;
    return msg;
}

}  // namespace

int CNelMail::Send(const char* pszTo, const char* pszCc, const char* pszBcc, const char* pszFrom,
                   const char* pszSender, const char* pszReplyTo, const char* pszMsgId,
                   const char* pszRefs, const char* pszSubject, const char* pszBody)
{
    if (!HasAt(pszTo))
        return -1;
    CNelMailBody body = PrepareBody(pszBody);
    return Send(pszTo, pszCc, pszBcc, pszFrom, pszSender, pszReplyTo, pszMsgId, pszRefs,
                pszSubject, body);
}

int CNelMail::Send(const char* pszTo, const char* pszCc, const char* pszBcc, const char* pszFrom,
                   const char* pszSender, const char* pszReplyTo, const char* pszMsgId,
                   const char* pszRefs, const char* pszSubject, CNelMailBody& body)
{
    return Send(TenTexts(pszTo, pszCc, pszBcc, pszFrom, pszSender, pszReplyTo, pszMsgId, pszRefs,
                         pszSubject),
                body);
}

int CNelMail::Send(const char* pszTo, const char* pszCc, const char* pszBcc, const char* pszFrom,
                   const char* pszSender, const char* pszReplyTo, const char* pszMsgId,
                   const char* pszRefs, const char* pszSubject, const char* pszBody,
                   const CNelAry<CNelMailAttach>& aryAttach)
{
    if (!HasAt(pszTo))
        return -1;
    CNelMailBody body = PrepareBody(pszBody);
    CNelMailMessage msg = TenTexts(pszTo, pszCc, pszBcc, pszFrom, pszSender, pszReplyTo, pszMsgId,
                                   pszRefs, pszSubject);
    return Submit(Compose(msg, body, &aryAttach));
}

int CNelMail::Send(const char* pszTo, const char* pszCc, const char* pszBcc, const char* pszFrom,
                   const char* pszSender, const char* pszReplyTo, const char* pszMsgId,
                   const char* pszRefs, const char* pszSubject, const char* pszBody,
                   const char* pszName, const CNelBuffer& bufData)
{
    CNelAry<CNelMailAttach> aryAttach;
    aryAttach.SetSize(1);
    aryAttach.pItems[0].strName = pszName;
    aryAttach.pItems[0].bufData = bufData;
    return Send(pszTo, pszCc, pszBcc, pszFrom, pszSender, pszReplyTo, pszMsgId, pszRefs, pszSubject,
                pszBody, aryAttach);
}
