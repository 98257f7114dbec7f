/*
 * Fills the CGI snapshot from the process environment and derives the request body's length from
 * it. One table ties each variable name to the member that holds its value, and GetEnv walks it
 * twice, first to store and then to trace. BodyLength reads only the stored members, so GetEnv has
 * to run before it.
 */
#include "nelenv.h"

#include <cstdlib>

#include "nelglobal.h"

namespace {

// A new variable needs a CNelString member in CNelEnv and a row in the table below; the loops in
// GetEnv then pick it up unchanged.
struct EnvVar {
    const char* pszName;
    // Names a member, not an object: it yields a string only once applied to a CNelEnv with .* or
    // ->*.
    CNelString CNelEnv::*pMember;
};

// The variables in snapshot and trace order.
// constexpr: go reads this table while it is being constructed, before any
// dynamic initialisation of this file could have run.
constexpr EnvVar kEnvVars[] = {
    {"CONTENT_LENGTH", &CNelEnv::strContentLength},
    {"CONTENT_TYPE", &CNelEnv::strContentType},
    {"DOCUMENT_NAME", &CNelEnv::strDocumentName},
    {"DOCUMENT_URI", &CNelEnv::strDocumentUri},
    {"DOCUMENT_ROOT", &CNelEnv::strDocumentRoot},
    {"GATEWAY_INTERFACE", &CNelEnv::strGatewayInterface},
    {"HTTP_ACCEPT", &CNelEnv::strHttpAccept},
    {"HTTP_ACCEPT_ENCODING", &CNelEnv::strHttpAcceptEncoding},
    {"HTTP_ACCEPT_LANGUAGE", &CNelEnv::strHttpAcceptLanguage},
    {"HTTP_CACHE_CONTROL", &CNelEnv::strHttpCacheControl},
    {"HTTP_CONNECTION", &CNelEnv::strHttpConnection},
    {"HTTP_COOKIE", &CNelEnv::strHttpCookie},
    {"HTTP_HOST", &CNelEnv::strHttpHost},
    {"HTTP_REFERER", &CNelEnv::strHttpReferer},
    {"HTTP_USER_AGENT", &CNelEnv::strHttpUserAgent},
    {"HTTP_VIA", &CNelEnv::strHttpVia},
    {"LAST_MODIFIED", &CNelEnv::strLastModified},
    {"PATH", &CNelEnv::strPath},
    {"PATH_INFO", &CNelEnv::strPathInfo},
    {"PATH_TRANSLATED", &CNelEnv::strPathTranslated},
    {"QUERY_STRING", &CNelEnv::strQueryString},
    {"REMOTE_ADDR", &CNelEnv::strRemoteAddr},
    {"REMOTE_PORT", &CNelEnv::strRemotePort},
    {"REQUEST_METHOD", &CNelEnv::strRequestMethod},
    {"REQUEST_URI", &CNelEnv::strRequestUri},
    {"SCRIPT_FILENAME", &CNelEnv::strScriptFilename},
    {"SCRIPT_NAME", &CNelEnv::strScriptName},
    {"SERVER_ADDR", &CNelEnv::strServerAddr},
    {"SERVER_ADMIN", &CNelEnv::strServerAdmin},
    {"SERVER_NAME", &CNelEnv::strServerName},
    {"SERVER_PORT", &CNelEnv::strServerPort},
    {"SERVER_PROTOCOL", &CNelEnv::strServerProtocol},
    {"SERVER_SIGNATURE", &CNelEnv::strServerSignature},
    {"SERVER_SOFTWARE", &CNelEnv::strServerSoftware},
};

}  // namespace

void CNelEnv::GetEnv()
{
    for (const EnvVar& var : kEnvVars)
        this->*var.pMember = std::getenv(var.pszName);  // null gives ""
    // The width 20 fits the longest names, such as HTTP_ACCEPT_ENCODING, so the brackets line up.
    for (const EnvVar& var : kEnvVars)
        go.log.Trace("%-20s = [%s]", var.pszName, (go.env.*var.pMember).pszText);
}

long CNelEnv::BodyLength() const
{
    // The method decides first: a GET that carries CONTENT_LENGTH still gives 0.
    if (strRequestMethod.Compare("POST", 1) != 0)
        return 0;
    // "12abc" gives 12, while "abc" and "-5" end as 0. An overflow gives LONG_MAX, which ReadBody
    // in nelform.cpp turns into an empty body because it is not below INT_MAX.
    long nLength = std::strtol(strContentLength.pszText, nullptr, 10);
    return nLength > 0 ? nLength : 0;
}
