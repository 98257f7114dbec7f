// Runs the built nel-form.cgi the way a web server does: in a working
// directory of its own, with only CGI variables in its environment, the
// request body on standard input and the response read from standard output.
// A CgiSite is such a working directory, made fresh for each test.
#ifndef CGIRUN_H
#define CGIRUN_H

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "procrun.h"
#include "testutil.h"

namespace cgirun {

// What one run of the program left behind; the program writes nothing to
// its standard error, and nPid is the process id the trace log shows.
using CgiResult = procrun::Result;

inline std::string CgiPath() { return std::string(NEL_BINARY_DIR) + "/nel-form.cgi"; }

// The variables a web server always sets; a test adds the request's own.
inline std::vector<std::string> BaseEnv()
{
    return {"GATEWAY_INTERFACE=CGI/1.1", "SERVER_NAME=www.example.com",
            "SCRIPT_NAME=/cgi-bin/nel-form.cgi", "DOCUMENT_ROOT=/var/www/html",
            "SERVER_PROTOCOL=HTTP/1.1", "REMOTE_ADDR=127.0.0.1"};
}

// A GET request with the given query string (none when empty).
inline std::vector<std::string> GetEnv(const std::string& strQuery,
                                       std::initializer_list<std::string> extra = {})
{
    std::vector<std::string> env = BaseEnv();
    env.push_back("REQUEST_METHOD=GET");
    if (!strQuery.empty())
        env.push_back("QUERY_STRING=" + strQuery);
    env.insert(env.end(), extra);
    return env;
}

// A POST request whose CONTENT_LENGTH is the length of strBody.
inline std::vector<std::string> PostEnv(const std::string& strType, const std::string& strBody,
                                        std::initializer_list<std::string> extra = {})
{
    std::vector<std::string> env = BaseEnv();
    env.push_back("REQUEST_METHOD=POST");
    env.push_back("CONTENT_TYPE=" + strType);
    env.push_back("CONTENT_LENGTH=" + std::to_string(strBody.size()));
    env.insert(env.end(), extra);
    return env;
}

inline std::vector<std::string> PostForm(const std::string& strBody,
                                         std::initializer_list<std::string> extra = {})
{
    return PostEnv("application/x-www-form-urlencoded", strBody, extra);
}

class CgiSite {
    testutil::TempDir dir;  // made before strDir, removed last

public:
    std::string strDir;  // the working directory, absolute

    CgiSite() : strDir(dir.strPath) {}

    std::string Path(const std::string& strRel) const { return strDir + "/" + strRel; }

    // Writes a file below the working directory, making its directories.
    void Write(const std::string& strRel, const std::string& strText) const
    {
        std::filesystem::path path(Path(strRel));
        std::filesystem::create_directories(path.parent_path());
        testutil::WriteText(path.string(), strText);
    }
    void MakeDir(const std::string& strRel) const
    {
        std::filesystem::create_directories(Path(strRel));
    }
    void Remove(const std::string& strRel) const
    {
        std::error_code ec;
        std::filesystem::remove_all(Path(strRel), ec);
    }
    bool Exists(const std::string& strRel) const { return testutil::Exists(Path(strRel)); }
    std::string Read(const std::string& strRel) const { return testutil::ReadText(Path(strRel)); }

    // Runs the program once; waits at most nTimeout seconds for it.
    // With bHold the input stays open after the body (see procrun::detail::Exchange).
    CgiResult Run(const std::vector<std::string>& env, const std::string& strBody = "",
                  bool bHold = false, int nTimeout = 60) const;

    // The lines of the trace log written by one process (every process when nPid is 0).
    // A line whose prefix does not have the log's format makes bFormatOk false.
    std::vector<std::string> Trace(long nPid = 0, bool* pbFormatOk = nullptr) const;
};

// A small installation: trace on, one message per key (the texts show their
// key; msg14 holds printf directives that must come out as they stand), the
// default skin's error and confirmation templates and the form data/default/default0.dat.
inline void WriteInstallation(const CgiSite& site)
{
    site.Write("dat-system.dat", "opt_trace=1\n");
    site.Write("dat-message.dat",
               "msg90=M90 locked\n"
               "msg11=M11 no user\n"
               "msg14=M14 no form %s%d\n"
               "msg15=M15 no recipient\n"
               "msg16=M16 no action\n"
               "msg17=M17 not sent\n"
               "msg18=M18 too large\n"
               "msg20=M20 blank:\n"
               "msg21=M21 copy to %USERTO%\n"
               "msg91=M91 lock file unusable\n");
    site.Write("skin/default/templ_error.html", "ERROR[%MESSAGE%] back[%BACK_URL%]\n");
    site.Write("skin/default/templ_check.html",
               "CHECK[%RETURN_CGI%] back[%BACK_URL%]\n%DATA%END\n");
    site.Write("data/default/default0.dat", "skindir=skin/default/\n");
}

// The HTTP header in front of every page.
inline const std::string strHeader = "Content-type: text/html\n\n";

// The response of an error page of the installation above.
inline std::string ErrorPage(const std::string& strMessage,
                             const std::string& strBack = "JavaScript:history.back()")
{
    return strHeader + "ERROR[" + strMessage + "] back[" + strBack + "]\n";
}

// A hidden field of a confirmation page's data block, both texts as the page holds them.
inline std::string Hidden(const std::string& strName, const std::string& strValue)
{
    return "<input type=hidden name=\"" + strName + "\" value=\"" + strValue + "\">\n";
}

// One entry of that block: its hidden field, then the visible line.
inline std::string Field(const std::string& strName, const std::string& strValue)
{
    return Hidden(strName, strValue) + strName + " = " + strValue + "<br>\n";
}

// Every byte as %XX, so that a request can carry any text.
inline std::string PercentEncode(const std::string& strText)
{
    static const char* const pszHex = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : strText) {
        s += '%';
        s += pszHex[c >> 4];
        s += pszHex[c & 15];
    }
    return s;
}

namespace detail {

// Variables that steer the sanitizers of the test build, not the program.
inline void AddSanitizerEnv(std::vector<std::string>& env)
{
    for (const char* pszName : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const char* pszValue = getenv(pszName);
        if (pszValue != nullptr)
            env.push_back(std::string(pszName) + "=" + pszValue);
    }
}

}  // namespace detail

inline CgiResult CgiSite::Run(const std::vector<std::string>& env, const std::string& strBody,
                              bool bHold, int nTimeout) const
{
    std::vector<std::string> childEnv = env;
    detail::AddSanitizerEnv(childEnv);
    CgiResult result = procrun::Run({CgiPath()}, strDir, strBody, childEnv, false, bHold, nTimeout);
    // The program writes nothing there; a sanitizer report lands there.
    EXPECT_EQ(result.strErr, "");
    EXPECT_FALSE(result.bTimedOut) << "nel-form.cgi did not end within " << nTimeout << " s";
    return result;
}

// The trace lines of one operation (strName, e.g. "CNelCGIFormMain::CheckForm")
// from its START banner through its END banner, or to the last line without one.
inline std::vector<std::string> OperationLines(const std::vector<std::string>& lines,
                                               const std::string& strName)
{
    auto start = std::find_if(lines.begin(), lines.end(), [&](const std::string& s) {
        return s.rfind(">> " + strName + " START", 0) == 0;
    });
    auto end = std::find_if(start, lines.end(), [&](const std::string& s) {
        return s.rfind("<< " + strName + " END", 0) == 0;
    });
    return std::vector<std::string>(start, end == lines.end() ? end : end + 1);
}

// Length of a trace line prefix "YYYY/MM/DD hh:mm:ss.mmm, PID, " at nPos
// (0 when there is none), with the process id it names.
inline size_t TracePrefixAt(const std::string& strLog, size_t nPos, long& nPid)
{
    static const char* const pszShape = "dddd/dd/dd dd:dd:dd.ddd, ";
    size_t n = nPos;
    for (const char* p = pszShape; *p != '\0'; p++, n++) {
        if (n >= strLog.size())
            return 0;
        bool bDigit = strLog[n] >= '0' && strLog[n] <= '9';
        if (*p == 'd' ? !bDigit : strLog[n] != *p)
            return 0;
    }
    size_t nDigits = n;
    while (n < strLog.size() && strLog[n] >= '0' && strLog[n] <= '9')
        n++;
    if (n == nDigits || strLog.compare(n, 2, ", ") != 0)
        return 0;
    nPid = std::stol(strLog.substr(nDigits, n - nDigits));
    return n + 2 - nPos;
}

inline std::vector<std::string> CgiSite::Trace(long nPid, bool* pbFormatOk) const
{
    // A message may hold line feeds of its own, so a line runs up to the
    // next line feed that is followed by a prefix.
    std::string strLog = Read("nel-form.cgi.log");
    std::vector<std::string> lines;
    bool bOk = true;
    size_t nPos = 0;
    while (nPos < strLog.size()) {
        long nLinePid = 0;
        size_t nPrefix = TracePrefixAt(strLog, nPos, nLinePid);
        if (nPrefix == 0) {
            bOk = false;
            break;
        }
        size_t nStart = nPos + nPrefix;
        size_t nEnd = strLog.find('\n', nStart);
        long nIgnored = 0;
        while (nEnd != std::string::npos && nEnd + 1 < strLog.size() &&
               TracePrefixAt(strLog, nEnd + 1, nIgnored) == 0)
            nEnd = strLog.find('\n', nEnd + 1);
        if (nEnd == std::string::npos) {
            bOk = false;  // the last line lacks its line feed
            nEnd = strLog.size();
        }
        if (nPid == 0 || nLinePid == nPid)
            lines.push_back(strLog.substr(nStart, nEnd - nStart));
        nPos = nEnd + 1;
    }
    if (pbFormatOk != nullptr)
        *pbFormatOk = bOk;
    return lines;
}

}  // namespace cgirun

#endif
