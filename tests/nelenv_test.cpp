/*
 * Checks how the environment snapshot is filled, traced and interpreted. GetEnv copies process
 * variables into string members, and the helpers BodyLength and GetRemoteHost work from those
 * members alone, so their tests assign the members directly. The GetEnv tests touch state shared
 * by the whole process, the environment and go.log, and put it back or switch it off before they
 * end.
 */
#include "nelenv.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "nelglobal.h"
#include "testutil.h"

using testutil::TempDir;

namespace {

// Gives "" for an unset variable as well as for an empty one, so a caller that restores the
// variable must ask getenv separately whether it was set.
std::string GetEnvOrEmpty(const char* pszName)
{
    const char* psz = std::getenv(pszName);
    return psz ? psz : "";
}

struct EnvCase {
    const char* pszName;
    CNelString CNelEnv::*pMember;
};

const EnvCase kCases[] = {
    {"CONTENT_LENGTH", &CNelEnv::strContentLength},
    {"DOCUMENT_URI", &CNelEnv::strDocumentUri},
    {"HTTP_ACCEPT_ENCODING", &CNelEnv::strHttpAcceptEncoding},
    {"HTTP_REFERER", &CNelEnv::strHttpReferer},
    {"QUERY_STRING", &CNelEnv::strQueryString},
    {"REQUEST_METHOD", &CNelEnv::strRequestMethod},
    {"SCRIPT_FILENAME", &CNelEnv::strScriptFilename},
    {"SERVER_SOFTWARE", &CNelEnv::strServerSoftware},
};

TEST(EnvTest, GetEnvReadsSetAndUnsetVariables)
{
    for (const EnvCase& c : kCases) {
        std::string strOld = GetEnvOrEmpty(c.pszName);
        bool bWasSet = std::getenv(c.pszName) != nullptr;

        // The blank, percent sign and equals sign must arrive unchanged: the value is neither
        // decoded nor used as a format.
        setenv(c.pszName, "v a%s=l", 1);
        CNelEnv env;
        env.GetEnv();
        EXPECT_STREQ("v a%s=l", (env.*c.pMember).pszText) << c.pszName;

        unsetenv(c.pszName);
        // The same object is filled again, so the old value must be replaced by "" and not left
        // standing.
        env.GetEnv();
        EXPECT_STREQ("", (env.*c.pMember).pszText) << c.pszName;

        if (bWasSet)
            setenv(c.pszName, strOld.c_str(), 1);
    }
}

// One line per variable, in snapshot order, the name padded to 20.
TEST(EnvTest, GetEnvTracesEveryVariable)
{
    TempDir dir;
    std::string strLog = dir / "t.log";
    go.log.Initialize(strLog.c_str());
    CNelEnv env;
    env.GetEnv();
    // Ends logging to the temporary directory before the file is read and later tests run.
    go.log.strLogFile = "";

    std::string strText = testutil::ReadText(strLog);
    size_t nLines = 0;
    for (char c : strText)
        nLines += c == '\n';
    EXPECT_EQ(34u, nLines);
    std::string strPathLine =
        ", PATH                 = [" + std::string(go.env.strPath.pszText) + "]\n";
    EXPECT_NE(std::string::npos, strText.find(strPathLine));
    size_t nFirst = strText.find(", CONTENT_LENGTH       = [");
    size_t nEncoding = strText.find(", HTTP_ACCEPT_ENCODING = [");
    size_t nLast = strText.find(", SERVER_SOFTWARE      = [");
    EXPECT_NE(std::string::npos, nFirst);
    EXPECT_LT(nFirst, nEncoding);
    EXPECT_LT(nEncoding, nLast);
    EXPECT_NE(std::string::npos, nLast);
}

TEST(EnvTest, BodyLengthOfPostRequestsOnly)
{
    struct Case {
        const char* pszMethod;
        const char* pszLength;
        long nWant;
    } cases[] = {
        {"POST", "17", 17},     {"post", " 5", 5},  {"PoSt", "12abc", 12},
        {"POST", "", 0},        {"POST", "-4", 0},  {"POST", "abc", 0},
        {"GET", "17", 0},       {"", "17", 0},      {"POST", "99999999999999999999999", LONG_MAX},
    };
    // Leading blanks and trailing text are tolerated as strtol does: " 5" gives 5 and "12abc"
    // gives 12. Negative lengths become 0, and a number too large for a long stops at LONG_MAX.
    for (const Case& c : cases) {
        CNelEnv env;
        env.strRequestMethod = c.pszMethod;
        env.strContentLength = c.pszLength;
        EXPECT_EQ(env.BodyLength(), c.nWant) << c.pszMethod << " " << c.pszLength;
    }
}

TEST(EnvTest, RemoteHostOfEmptyOrInvalidAddressIsEmpty)
{
    CNelEnv env;
    EXPECT_STREQ("", env.GetRemoteHost().pszText);
    env.strRemoteAddr = "not an address";
    EXPECT_STREQ("", env.GetRemoteHost().pszText);
}

}  // namespace
