// CNelForm::QueryString with its CGI environment from the input and the body
// on standard input, against the model: the body's decoder chosen by the
// content type, the query string after it, the first occurrence winning.
//
// Input: four lines (REQUEST_METHOD, CONTENT_TYPE, CONTENT_LENGTH,
// QUERY_STRING), then the bytes standard input holds.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "formmodel.h"
#include "nelglobal.h"
#include "nelstring.h"

namespace {

// The decoded body can never be larger than the declared length; the CGI
// refuses lengths above its maxbody before decoding, so larger ones are not
// a case here (the buffer would be allocated at that size).
const long nMaxLength = 1 << 20;

// Standard input is a file in the scratch directory, written per input and
// opened afresh: a stream that only seeks back may keep serving bytes it had
// buffered from the previous input.
void SetStdin(const std::string& strBody)
{
    std::string strPath = fuzzutil::ScratchDir() + "/stdin";
    testutil::WriteText(strPath, strBody);
    FUZZ_CHECK(std::freopen(strPath.c_str(), "rb", stdin) != nullptr, "stdin from " + strPath);
}

bool IsPost(const std::string& strMethod)
{
    std::string strUpper = strMethod;
    for (char& c : strUpper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return strUpper == "POST";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    fuzzutil::Input in(pData, nSize);
    // Environment values are C strings.
    std::string strMethod = formmodel::AsText(in.Until('\n'));
    std::string strType = formmodel::AsText(in.Until('\n'));
    std::string strLength = formmodel::AsText(in.Until('\n'));
    std::string strQuery = formmodel::AsText(in.Until('\n'));
    std::string strStdin = in.Rest();

    long nLength = std::strtol(strLength.c_str(), nullptr, 10);
    if (nLength > nMaxLength)
        return 0;
    setenv("REQUEST_METHOD", strMethod.c_str(), 1);
    setenv("CONTENT_TYPE", strType.c_str(), 1);
    setenv("CONTENT_LENGTH", strLength.c_str(), 1);
    setenv("QUERY_STRING", strQuery.c_str(), 1);
    go.env.GetEnv();
    SetStdin(strStdin);

    CNelForm form;
    form.Add("left over", "from before");  // QueryString empties the form first
    int nAdded = form.QueryString();

    formmodel::Model model;
    std::string strBody;
    bool bPost = IsPost(strMethod) && nLength > 0;
    if (bPost)  // what came, up to the declared length; nothing stands for missing bytes
        strBody = strStdin.substr(0, static_cast<size_t>(nLength));
    bool bModelled = true;
    if (strType.find("multipart/form-data") != std::string::npos)
        bModelled = formmodel::AddMultipart(model, strBody);
    else
        formmodel::AddPieces(
            model, strBody, strType.find("application/x-www-form-urlencoded") != std::string::npos);
    formmodel::AddPieces(model, strQuery, true);

    std::string strInput(reinterpret_cast<const char*>(pData), nSize);
    FUZZ_CHECK(nAdded == form.nCount, "returned " + std::to_string(nAdded) + " for " +
                                          std::to_string(form.nCount) + " fields");
    long nRead = std::ftell(stdin);
    long nWant = bPost ? std::min<long>(nLength, static_cast<long>(strStdin.size())) : 0;
    FUZZ_CHECK(nRead == nWant, "read " + std::to_string(nRead) +
                                   " bytes of standard input, expected " + std::to_string(nWant) +
                                   "\ninput: " + fuzzutil::Hex(strInput));
    if (bModelled)
        formmodel::ExpectForm(form, 0, model, strInput);
    return 0;
}
