// The header of a mail (CNelMail::Compose) with its subject and address
// texts from the input, read in a code and written in a charset the input
// chooses: the header is well-formed whatever bytes arrive (mailcheck.h),
// and a subject that is valid UTF-8 without controls reads back as itself.
//
// Input: byte 0 the flags (mailcheck::TakeFlags: code, charset,
// references); then the subject, the From and the To, separated by zero
// bytes.
#include <string>

#include "fuzzutil.h"
#include "mailcheck.h"
#include "nelmail.h"
#include "nelmimeheader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    fuzzutil::Input in(pData, nSize);
    uint8_t nFlags = in.Byte();
    CNelMailMessage msg;
    mailcheck::TakeFlags(nFlags, msg);
    std::string strSubject = in.Until('\0'), strFrom = in.Until('\0'), strTo = in.Until('\0');
    msg.strSubject = strSubject.c_str();
    msg.strFrom = strFrom.c_str();
    msg.strTo = ("to@example.com, " + strTo).c_str();
    msg.strBody = "body";
    CNelMail mail;
    CNelMailBody body = mail.PrepareBody(msg.strBody.pszText, msg.nCode, msg.bReferences);
    std::string strMail = mail.Compose(msg, body).pszText;

    mailcheck::Mail parts = mailcheck::Split(strMail);
    std::string strFault = mailcheck::HeaderFault(parts);
    std::string strCase = "\n flags: " + std::to_string(nFlags) + "\n subject: " + fuzzutil::Hex(strSubject) +
                          "\n from: " + fuzzutil::Hex(strFrom) + "\n to: " + fuzzutil::Hex(strTo) + "\n" + strMail;
    FUZZ_CHECK(strFault.empty(), strFault + strCase);
    strFault = mailcheck::BodyFault(parts, 0, 0, false);
    FUZZ_CHECK(strFault.empty(), strFault + strCase);
    // The encoder of the subject, on the same words as the mail: a whole
    // text reads back the same (its words decoded and joined, unfolded).
    if (mailcheck::IsPlainUtf8(strSubject, "\t") && msg.nCode == CNelUnicode::CODE_UTF8 && !msg.bReferences) {
        CNelMimeHeader header(CNelMimeHeader::UTF8);
        std::string strValue = header.EncodeText(strSubject.c_str(), 9).pszText;
        FUZZ_CHECK(mailcheck::DecodedText(strValue) == strSubject,
                   "the subject reads back as " + fuzzutil::Hex(mailcheck::DecodedText(strValue)) + strCase);
    }
    return 0;
}
