// The body of a mail (CNelMail::Compose) from the input, read in a code and
// written in a charset the input chooses: whatever bytes arrive, the body is
// 7-bit ISO-2022-JP back in ASCII at every line end or Base64 of UTF-8 with
// CR LF line ends, within 998 octets a line, every line end of the text
// kept (mailcheck.h); a body that is valid UTF-8 without controls reads
// back from a UTF-8 mail as itself.
//
// Input: byte 0 the flags (mailcheck::TakeFlags: code, charset,
// references); then the body, up to a zero byte (which ends a text).
#include <string>

#include "fuzzutil.h"
#include "mailcheck.h"
#include "nelmail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    fuzzutil::Input in(pData, nSize);
    uint8_t nFlags = in.Byte();
    CNelMailMessage msg;
    msg.strTo = "to@example.com";
    mailcheck::TakeFlags(nFlags, msg);
    std::string strText = in.Until('\0');
    CNelMail mail;
    CNelMailBody body = mail.PrepareBody(strText.c_str(), msg.nCode, msg.bReferences);
    std::string strMail = mail.Compose(msg, body).pszText;

    mailcheck::Mail parts = mailcheck::Split(strMail);
    std::string strCase = "\n flags: " + std::to_string(nFlags) + "\n body: " + fuzzutil::Hex(strText) + "\n" +
                          strMail;
    std::string strFault = mailcheck::HeaderFault(parts);
    FUZZ_CHECK(strFault.empty(), strFault + strCase);
    bool bForced = msg.nCharset == CNelMailMessage::CHARSET_ISO2022JP;
    strFault = mailcheck::BodyFault(parts, mailcheck::FewestLineEnds(strText, msg.nCode == 0),
                                    mailcheck::LineEnds(strText), bForced);
    FUZZ_CHECK(strFault.empty(), strFault + strCase);
    FUZZ_CHECK(bForced == false || parts.bJis, "a forced ISO-2022-JP mail in another charset" + strCase);
    bool bPlain = msg.nCode == CNelUnicode::CODE_UTF8 && !msg.bReferences && mailcheck::IsPlainUtf8(strText, "\t\n");
    if (!parts.bJis && bPlain) {
        std::string strBase64;
        for (char c : parts.strBody)
            if (c != '\n')
                strBase64 += c;
        std::string strRead = mailcheck::Decoded(strBase64);
        std::string strWant;
        for (char c : strText + "\n")
            strWant += c == '\n' ? std::string("\r\n") : std::string(1, c);
        FUZZ_CHECK(strRead == strWant, "the UTF-8 body reads back as " + fuzzutil::Hex(strRead) + strCase);
    }
    return 0;
}
