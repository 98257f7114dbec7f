// The shape of a mail as CNelMail::Compose writes it, whatever bytes its
// texts held: a header of ASCII lines, each a field or a continuation, with
// every encoded-word whole (closed, within 75 characters, Base64 that
// decodes to well-formed ISO-2022-JP or UTF-8) and the Subject's lines
// within 78 characters; a body that is 7-bit
// ISO-2022-JP back in ASCII at every line end, or Base64 of UTF-8 text with
// CR LF line ends; no line over 998 octets; every line end of the text kept.
#ifndef NEL_MAILCHECK_H
#define NEL_MAILCHECK_H

#include <algorithm>
#include <cctype>
#include <string>

#include "jischeck.h"
#include "nelbuffer.h"
#include "nelmail.h"
#include "nelunicode.h"

namespace mailcheck {

// How a target reads its first byte: bits 0-1 the texts' code (detected,
// EUC-JP, Shift_JIS, UTF-8), bits 2-3 the mail's charset (automatic,
// ISO-2022-JP, UTF-8; 3 is automatic too), bit 4 numeric references are
// characters.
inline void TakeFlags(unsigned char nFlags, CNelMailMessage& msg)
{
    static const int aCodes[] = {0, CNelUnicode::CODE_EUCJP, CNelUnicode::CODE_SJIS, CNelUnicode::CODE_UTF8};
    msg.nCode = aCodes[nFlags & 3];
    msg.nCharset = (nFlags >> 2) & 3;
    if (msg.nCharset > CNelMailMessage::CHARSET_UTF8)
        msg.nCharset = CNelMailMessage::CHARSET_AUTO;
    msg.bReferences = (nFlags & 0x10) != 0;
}

struct Mail {
    std::string strHeader;  // up to the empty line, without it
    std::string strBody;
    bool bJis = false;      // the body's charset is ISO-2022-JP (7bit)
};

inline Mail Split(const std::string& strMail)
{
    Mail mail;
    size_t n = strMail.find("\n\n");
    mail.strHeader = strMail.substr(0, n == std::string::npos ? strMail.size() : n + 1);
    mail.strBody = n == std::string::npos ? "" : strMail.substr(n + 2);
    mail.bJis = mail.strHeader.find("\nContent-Type: text/plain; charset=ISO-2022-JP\n") != std::string::npos;
    return mail;
}

inline bool IsBase64(const std::string& s)
{
    if (s.size() % 4 != 0)
        return false;
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        bool bPad = c == '=' && i + 2 >= s.size();
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || bPad))
            return false;
    }
    return true;
}

inline std::string Decoded(const std::string& strBase64)
{
    CNelBuffer buf(strBase64.data(), static_cast<int>(strBase64.size()));
    buf.Base64Decode();
    return std::string(buf.pData != nullptr ? buf.pData : "", buf.nLength);
}

// "" when the encoded-word at p (after "=?") is whole, else what is wrong.
inline std::string WordFault(const std::string& strLine, size_t nStart, bool bJis, size_t& nEnd)
{
    const std::string strPrefix = bJis ? "=?ISO-2022-JP?B?" : "=?UTF-8?B?";
    if (strLine.compare(nStart, strPrefix.size(), strPrefix) != 0)
        return "a word that does not begin " + strPrefix + ": " + strLine.substr(nStart, 30);
    size_t nText = nStart + strPrefix.size();
    nEnd = strLine.find("?=", nText);
    if (nEnd == std::string::npos)
        return "a word not closed: " + strLine.substr(nStart);
    nEnd += 2;
    if (nEnd - nStart > 75)
        return "a word of " + std::to_string(nEnd - nStart) + " characters";
    std::string strText = strLine.substr(nText, nEnd - 2 - nText);
    if (!IsBase64(strText))
        return "a word that is not Base64: " + strText;
    std::string strBytes = Decoded(strText);
    if (bJis) {
        std::string strFault = jischeck::Fault(strBytes);
        return strFault.empty() ? "" : "a word's ISO-2022-JP: " + strFault;
    }
    return CNelUnicode::IsUtf8(strBytes.data(), static_cast<int>(strBytes.size())) < 0 ? "a word of broken UTF-8" : "";
}

inline std::string HeaderFault(const Mail& mail)
{
    size_t nLine = 0;
    std::string strField;
    for (size_t nPos = 0; nPos < mail.strHeader.size(); nLine++) {
        size_t nNext = mail.strHeader.find('\n', nPos);
        if (nNext == std::string::npos)
            return "a header line without its line feed";
        std::string strLine = mail.strHeader.substr(nPos, nNext - nPos);
        nPos = nNext + 1;
        std::string strAt = " (header line " + std::to_string(nLine) + ")";
        for (unsigned char c : strLine)
            if ((c < 0x20 && c != '\t') || c > 0x7E)
                return "a byte " + std::to_string(c) + strAt;
        bool bContinued = !strLine.empty() && (strLine[0] == ' ' || strLine[0] == '\t');
        if (bContinued ? nLine == 0 || strLine.find_first_not_of(" \t") == std::string::npos
                       : strLine.find(": ") == std::string::npos || strLine.find(": ") == 0)
            return "neither a field nor a continuation: " + strLine + strAt;
        if (!bContinued)
            strField = strLine.substr(0, strLine.find(": "));
        // Text can always fold (at a blank, or between words); an address can not.
        if (strLine.size() > (strField == "Subject" ? 78u : 998u))
            return "a " + strField + " line of " + std::to_string(strLine.size()) + strAt;
        for (size_t n = strLine.find("=?"); n != std::string::npos; n = strLine.find("=?", n)) {
            size_t nEnd = n + 2;
            std::string strFault = WordFault(strLine, n, mail.bJis, nEnd);
            if (!strFault.empty())
                return strFault + strAt;
            n = nEnd;
        }
    }
    return "";
}

// The body has between nLineEnds (FewestLineEnds) and nMost (LineEnds)
// line ends and its last line feed; bBreaks: a forced ISO-2022-JP mail,
// which breaks long lines.
inline std::string BodyFault(const Mail& mail, size_t nLineEnds, size_t nMost, bool bBreaks)
{
    size_t nLf = 0, nLongest = 0, nLine = 0;
    for (char c : mail.strBody) {
        nLine = c == '\n' ? 0 : nLine + 1;
        nLf += c == '\n';
        nLongest = std::max(nLongest, nLine);
    }
    if (nLongest > 998)
        return "a body line of " + std::to_string(nLongest) + " octets";
    if (mail.bJis) {
        if (mail.strBody.find('\r') != std::string::npos)
            return "a CR in the body";
        std::string strFault = jischeck::Fault(mail.strBody);
        if (!strFault.empty())
            return "body: " + strFault;
        if (nLf < nLineEnds + 1 || (!bBreaks && nLf > nMost + 1))
            return "body of " + std::to_string(nLf) + " line feeds for " + std::to_string(nLineEnds) + " line ends";
        return "";
    }
    std::string strBase64;
    for (size_t nPos = 0; nPos < mail.strBody.size();) {
        size_t nNext = mail.strBody.find('\n', nPos);
        std::string strLine = mail.strBody.substr(nPos, nNext - nPos);
        if (strLine.size() > 76 || !IsBase64(strLine.size() % 4 ? strLine + "====" : strLine) ||
            (strLine.size() < 76 && nNext + 1 < mail.strBody.size()))
            return "a Base64 line: " + strLine;
        strBase64 += strLine;
        nPos = nNext + 1;
    }
    std::string strText = Decoded(strBase64);
    if (CNelUnicode::IsUtf8(strText.data(), static_cast<int>(strText.size())) < 0)
        return "a body of broken UTF-8";
    size_t nCrLf = 0;
    for (size_t i = 0; i < strText.size(); i++) {
        bool bCrLf = strText.compare(i, 2, "\r\n") == 0;
        if (!bCrLf && (strText[i] == '\r' || strText[i] == '\n'))
            return "a line end in the UTF-8 text other than CR LF";
        unsigned char c = strText[i];
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n')
            return "a control byte " + std::to_string(c) + " in the UTF-8 text";
        nCrLf += bCrLf;
        i += bCrLf;
    }
    if (nCrLf < nLineEnds + 1 || nCrLf > nMost + 1)
        return "UTF-8 text of " + std::to_string(nCrLf) + " lines for " + std::to_string(nLineEnds) + " line ends";
    return "";
}

// Valid UTF-8 without a control character (C0, DEL, C1) but those in
// pszAllowed: a text a mail carries as it is.
inline bool IsPlainUtf8(const std::string& s, const char* pszAllowed)
{
    int n = static_cast<int>(s.size());
    for (int i = 0, cp; i < n;) {
        int nLength = CNelUnicode::DecodeUtf8(s.data() + i, n - i, cp);
        bool bReplaced = cp == CNelUnicode::REPLACEMENT && s.compare(i, 3, "\xEF\xBF\xBD") != 0;
        bool bControl = (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) && !(cp != 0 && std::strchr(pszAllowed, cp));
        if (bReplaced || bControl)
            return false;
        i += nLength;
    }
    return true;
}

// An unstructured header value as an RFC 2047 reader gives it back: unfolded,
// its UTF-8 words decoded, the white space between two words dropped.
inline std::string DecodedText(const std::string& strValue)
{
    std::string s;
    for (size_t i = 0; i < strValue.size(); i++)
        if (!(strValue[i] == '\n' && i + 1 < strValue.size() && (strValue[i + 1] == ' ' || strValue[i + 1] == '\t')))
            s += strValue[i];
    std::string strOut, strBlanks;
    bool bAfterWord = false;
    for (size_t i = 0; i < s.size();) {
        size_t nEnd = 0;
        if (s.compare(i, 10, "=?UTF-8?B?") == 0 && WordFault(s, i, false, nEnd).empty()) {
            strOut += (bAfterWord ? "" : strBlanks) + Decoded(s.substr(i + 10, nEnd - 2 - i - 10));
            strBlanks.clear();
            bAfterWord = true;
            i = nEnd;
        } else if (s[i] == ' ' || s[i] == '\t') {
            strBlanks += s[i++];
        } else {
            strOut += strBlanks + s[i++];
            strBlanks.clear();
            bAfterWord = false;
        }
    }
    return strOut + strBlanks;
}

// The line ends of a text: CR LF, a lone CR and LF count one each.
inline size_t LineEnds(const std::string& s)
{
    size_t n = 0;
    for (size_t i = 0; i < s.size(); i++)
        n += s[i] == '\n' || (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n'));
    return n;
}

// The fewest line ends a mail of the text may have. Read in a code named,
// its line ends; read as the converter detects it, its line feeds: a CR
// meets the LF after it when what stands between them is no character (an
// escape or a shift taken as such, a byte katakana mode has no character for).
inline size_t FewestLineEnds(const std::string& s, bool bDetected)
{
    return bDetected ? static_cast<size_t>(std::count(s.begin(), s.end(), '\n')) : LineEnds(s);
}

}  // namespace mailcheck

#endif
