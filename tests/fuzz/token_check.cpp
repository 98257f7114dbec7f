// The send token's parser and check. Byte 0 chooses:
//  even: the rest is a token as a bot might send it. Parse must accept
//        exactly what the format describes (a model that splits at the
//        dots, written apart from the parser), give back parts that make the text again,
//        and Check must never call it valid: no MAC made here signed it.
//  odd:  a token is issued for fixed ids and entries; the rest edits it
//        (pairs of a position and a byte) and may change the ids. Check
//        must pass it exactly when neither the token nor the ids changed.
#include <cstdio>
#include <string>

#include "fuzzutil.h"
#include "neltoken.h"

namespace {

const long long kIssued = 1718000000;

const CNelSecret& Secret()
{
    static CNelSecret secret;
    if (!secret.IsLoaded()) {
        secret.strPath = (fuzzutil::ScratchDir() + "/secret.dat").c_str();
        secret.strLockFile = (fuzzutil::ScratchDir() + "/lockfile.lock").c_str();
        FUZZ_CHECK(secret.LoadOrCreate() == 0, "no secret in the scratch directory");
    }
    return secret;
}

const unsigned char* Digest()
{
    static unsigned char ab[CNelSha256::SIZE];
    static bool bDone = false;
    if (!bDone) {
        CNelEntryDigest digest;
        digest.Add("name", "Hanako");
        digest.Add("message", "Hello\r\nthere");
        digest.Final(ab);
        bDone = true;
    }
    return ab;
}

int CheckAt(const std::string& strToken, const char* pszUser, const char* pszForm, long long nNow)
{
    CNelToken token;
    return token.Check(Secret(), strToken.c_str(), pszUser, pszForm, Digest(), nNow, 3, 3600);
}

bool AllOf(const std::string& s, const char* pszSet)
{
    return s.find_first_not_of(pszSet) == std::string::npos;
}

// TIME.NONCE.MAC: three parts; TIME "0" or 1..10 digits without a leading
// zero, NONCE 32 and MAC 64 lowercase hex digits.
bool ModelAccepts(const std::string& s)
{
    size_t nDot1 = s.find('.'), nDot2 = nDot1 == std::string::npos ? nDot1 : s.find('.', nDot1 + 1);
    if (nDot2 == std::string::npos || s.find('.', nDot2 + 1) != std::string::npos)
        return false;
    std::string strTime = s.substr(0, nDot1), strNonce = s.substr(nDot1 + 1, nDot2 - nDot1 - 1),
                strMac = s.substr(nDot2 + 1);
    bool bTime = !strTime.empty() && strTime.size() <= 10 && AllOf(strTime, "0123456789") &&
                 (strTime == "0" || strTime[0] != '0');
    return bTime && strNonce.size() == 32 && AllOf(strNonce, "0123456789abcdef") &&
           strMac.size() == 64 && AllOf(strMac, "0123456789abcdef");
}

void CheckBotToken(const std::string& strText)
{
    // The parser stops at a zero byte, as it does at the end of a C string.
    std::string strC(strText.c_str());
    bool bModel = ModelAccepts(strC);
    CNelToken token;
    int nParse = token.Parse(strText.c_str());
    FUZZ_CHECK((nParse == 0) == bModel, "parser and model disagree on " + fuzzutil::Hex(strC));
    if (nParse == 0) {
        char sz[CNelToken::MAX_LENGTH + 1];
        std::snprintf(sz, sizeof sz, "%lld.%s.%s", token.nTime, token.szNonce, token.szMac);
        FUZZ_CHECK(strC == sz, "parts do not make the text: " + fuzzutil::Hex(strC));
    } else {
        FUZZ_CHECK(token.nTime == 0 && token.szNonce[0] == '\0' && token.szMac[0] == '\0',
                   "parts left from a refused token");
    }
    for (long long nNow : {kIssued, kIssued + 10, token.nTime + 10}) {
        int nOutcome = CheckAt(strText, "user", "form", nNow);
        FUZZ_CHECK(nOutcome != CNelToken::OK, "a token not issued passed: " + fuzzutil::Hex(strC));
        FUZZ_CHECK(nOutcome == (strC.empty() ? CNelToken::MISSING
                                : nParse != 0 ? CNelToken::MALFORMED
                                              : CNelToken::FORGED),
                   "outcome " + std::string(CNelToken::OutcomeName(nOutcome)));
    }
}

void CheckEditedToken(fuzzutil::Input& in)
{
    CNelString strIssued;
    FUZZ_CHECK(CNelToken::Issue(Secret(), "user", "form", Digest(), kIssued, strIssued) == 0,
               "no token issued");
    std::string strToken = strIssued.pszText;
    std::string strUser = "user", strForm = "form";
    int nEdits = in.Byte() % 8;
    for (int i = 0; i < nEdits; i++) {
        uint8_t nWhere = in.Byte(), c = in.Byte();
        char cId = c != 0 ? (char)c : '_';  // the ids are C strings
        if (nWhere == 0xFF)
            strUser += cId;
        else if (nWhere == 0xFE)
            strForm = std::string(1, cId) + strForm;
        else if (c == 0)
            strToken.erase(nWhere % strToken.size(), 1);
        else
            strToken[nWhere % strToken.size()] = (char)c;
    }
    bool bSame = strToken == strIssued.pszText && strUser == "user" && strForm == "form";
    int nOutcome = CheckAt(strToken, strUser.c_str(), strForm.c_str(), kIssued + 10);
    FUZZ_CHECK((nOutcome == CNelToken::OK) == bSame,
               std::string(CNelToken::OutcomeName(nOutcome)) + " for " + strToken + " " + strUser +
                   "/" + strForm);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    fuzzutil::Input in(pData, nSize);
    if (in.Byte() % 2 == 0) {
        CheckBotToken(in.Rest());
    } else {
        CheckEditedToken(in);
    }
    return 0;
}
