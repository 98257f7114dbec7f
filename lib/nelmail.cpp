#include "nelmail.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/wait.h>

#include "nelcommand.h"
#include "nelglobal.h"
#include "nelkanji.h"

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

    void Print(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)))
    {
        if (!bOpen || bFailed)
            return;
        va_list args;
        va_start(args, pszFormat);
        char* pszText = nullptr;
        int n = vasprintf(&pszText, pszFormat, args);
        va_end(args);
        if (n < 0)
            bFailed = true;
        else
            Write(pszText, n);
        std::free(pszText);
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

// The header texts of one mail, converted.
class CNelMailHeader {
public:
    CNelString strTo, strCc, strBcc, strFrom, strSender, strReplyTo, strMsgId, strRefs, strSubject;

    void Convert(CNelMail& mail, const char* pszTo, const char* pszCc, const char* pszBcc,
                 const char* pszFrom, const char* pszSender, const char* pszReplyTo,
                 const char* pszMsgId, const char* pszRefs, const char* pszSubject)
    {
        strTo = mail.ToMIME(pszTo);
        strCc = mail.ToMIME(pszCc);
        strBcc = mail.ToMIME(pszBcc);
        strFrom = mail.ToMIME(pszFrom);
        strSender = mail.ToMIME(pszSender);
        strReplyTo = mail.ToMIME(pszReplyTo);
        strMsgId = pszMsgId;
        strMsgId.Trim();
        strRefs = pszRefs;
        strRefs.Trim();
        strSubject = mail.ToMIME(pszSubject);
    }

    // Every line up to and including Subject; the MIME lines are the caller's.
    void Write(CNelMailPipe& pipe) const
    {
        const CNelString* pReturn = HasAt(strSender.pszText) ? &strSender
                                    : HasAt(strFrom.pszText) ? &strFrom
                                                             : nullptr;
        if (pReturn != nullptr) {
            pipe.Print("Return-Path: %s\n", pReturn->pszText);
            pipe.Print("Sender: %s\n", pReturn->pszText);
        }
        if (HasAt(strFrom.pszText))
            pipe.Print("From: %s\n", strFrom.pszText);
        pipe.Print("To: %s\n", strTo.pszText);
        if (HasAt(strCc.pszText))
            pipe.Print("Cc: %s\n", strCc.pszText);
        if (HasAt(strBcc.pszText))
            pipe.Print("Bcc: %s\n", strBcc.pszText);
        if (HasAt(strReplyTo.pszText))
            pipe.Print("Reply-To: %s\n", strReplyTo.pszText);
        if (*strMsgId.pszText != '\0')
            pipe.Print("Message-Id: <%s>\n", strMsgId.pszText);
        if (*strRefs.pszText != '\0')
            pipe.Print("References: <%s>\n", strRefs.pszText);
        pipe.Print("Subject: %s\n", strSubject.pszText);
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

namespace {

// What every mail begins with: the recipient check, the header converted,
// the command started and the header written up to MIME-Version. false,
// with nothing written, when pszTo holds no "@" or the command cannot be
// started.
bool BeginMail(CNelMail& mail, CNelMailPipe& pipe, const char* pszTo, const char* pszCc,
               const char* pszBcc, const char* pszFrom, const char* pszSender,
               const char* pszReplyTo, const char* pszMsgId, const char* pszRefs,
               const char* pszSubject)
{
    if (!HasAt(pszTo))
        return false;
    CNelMailHeader hdr;
    hdr.Convert(mail, pszTo, pszCc, pszBcc, pszFrom, pszSender, pszReplyTo, pszMsgId, pszRefs,
                pszSubject);
    if (!pipe.Open())
        return false;
    hdr.Write(pipe);
    pipe.Print("MIME-Version: 1.0\n");
    return true;
}

// The text: the whole of a plain mail after MIME-Version, the first part of
// a multipart one. A mail without a body leaves the text empty.
void WriteText(CNelMailPipe& pipe, const CNelMailBody& body)
{
    pipe.Print("Content-Type: text/plain; charset=ISO-2022-JP\n");
    pipe.Print("Content-Transfer-Encoding: 7bit\n");
    pipe.Print("\n");
    if (body.bNone)
        return;
    // Written as it is: a formatted print would copy the whole body first.
    pipe.Write(body.strText.pszText, static_cast<int>(std::strlen(body.strText.pszText)));
    pipe.Write("\n", 1);
}

}  // namespace

CNelMailBody CNelMail::PrepareBody(const char* pszBody)
{
    CNelMailBody body;
    body.bNone = pszBody == nullptr;
    body.strText = ToJIS(pszBody);
    // Copied once more only when a line is too long.
    const char* pszText = body.strText.pszText;
    if (CNelLineBreaker(998, nullptr).Run(pszText) != static_cast<int>(std::strlen(pszText)))
        body.strText = BreakLongLines(pszText);
    return body;
}

int CNelMail::Send(const char* pszTo, const char* pszCc, const char* pszBcc, const char* pszFrom,
                   const char* pszSender, const char* pszReplyTo, const char* pszMsgId,
                   const char* pszRefs, const char* pszSubject, const char* pszBody)
{
    if (!HasAt(pszTo))
        return -1;
    return Send(pszTo, pszCc, pszBcc, pszFrom, pszSender, pszReplyTo, pszMsgId, pszRefs,
                pszSubject, PrepareBody(pszBody));
}

int CNelMail::Send(const char* pszTo, const char* pszCc, const char* pszBcc, const char* pszFrom,
                   const char* pszSender, const char* pszReplyTo, const char* pszMsgId,
                   const char* pszRefs, const char* pszSubject, const CNelMailBody& body)
{
    CNelMailPipe pipe;
    if (!BeginMail(*this, pipe, pszTo, pszCc, pszBcc, pszFrom, pszSender, pszReplyTo, pszMsgId,
                   pszRefs, pszSubject))
        return -1;
    WriteText(pipe, body);
    return pipe.Close();
}

int CNelMail::Send(const char* pszTo, const char* pszCc, const char* pszBcc, const char* pszFrom,
                   const char* pszSender, const char* pszReplyTo, const char* pszMsgId,
                   const char* pszRefs, const char* pszSubject, const char* pszBody,
                   const CNelAry<CNelMailAttach>& aryAttach)
{
    CNelMailPipe pipe;
    if (!HasAt(pszTo))
        return -1;
    CNelMailBody body = PrepareBody(pszBody);
    if (!BeginMail(*this, pipe, pszTo, pszCc, pszBcc, pszFrom, pszSender, pszReplyTo, pszMsgId,
                   pszRefs, pszSubject))
        return -1;
    unsigned long nTime = static_cast<unsigned long>(std::time(nullptr));
    pipe.Print("Content-Type: multipart/mixed; boundary=\"%s%lu\"\n", kBoundary, nTime);
    pipe.Print("Content-Transfer-Encoding: 7bit\n");
    pipe.Print("\n");
    pipe.Print("--%s%lu\n", kBoundary, nTime);
    WriteText(pipe, body);
    for (int i = 0; i < aryAttach.nCount; i++) {
        const CNelMailAttach& attach = aryAttach.pItems[i];
        if (attach.bufData.nLength <= 0)
            continue;
        pipe.Print("--%s%lu\n", kBoundary, nTime);
        CNelString strName = ToMIME(attach.strName.pszText);
        pipe.Print("Content-Type: application/octet-stream; name=\"%s\"\n", strName.pszText);
        pipe.Print("Content-Disposition: attachment; filename=\"%s\"\n", strName.pszText);
        pipe.Print("Content-Transfer-Encoding: base64\n");
        pipe.Print("\n");
        CNelBuffer buf(attach.bufData);
        buf.Base64Encode(76);
        pipe.Write(buf.pData, buf.nLength);
        pipe.Print("\n");
    }
    pipe.Print("--%s%lu--\n", kBoundary, nTime);
    return pipe.Close();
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
