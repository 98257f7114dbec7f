#include "nelglobal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "procrun.h"

namespace {

TEST(GlobalTest, InitialValues)
{
    CNelGlobal g;
    EXPECT_STREQ("sendmail", g.strSendmail.pszText);
    EXPECT_STREQ("htpasswd", g.strHtpasswd.pszText);
    EXPECT_EQ(0666, g.nFileMode);
    EXPECT_EQ(0777, g.nDirMode);
    EXPECT_EQ(0, g.nLockWait);  // the library never waits unless asked to
    EXPECT_EQ(60, g.nMailTimeout);
    EXPECT_STREQ("", g.log.strLogFile.pszText);
}

std::string GetEnvOrEmpty(const char* pszName)
{
    const char* psz = std::getenv(pszName);
    return psz ? psz : "";
}

// go was built before main, from the environment the process started with
// (this test does not change it before comparing).
TEST(GlobalTest, GoHoldsTheStartupEnvironment)
{
    EXPECT_EQ(GetEnvOrEmpty("PATH"), go.env.strPath.pszText);
    EXPECT_EQ(GetEnvOrEmpty("REQUEST_METHOD"), go.env.strRequestMethod.pszText);
    EXPECT_EQ(GetEnvOrEmpty("SERVER_SOFTWARE"), go.env.strServerSoftware.pszText);
    EXPECT_EQ(GetEnvOrEmpty("QUERY_STRING"), go.env.strQueryString.pszText);
}

// The same comparison in a copy of this program started with a CGI-like
// environment, so the values compared are not empty.
TEST(GlobalTest, SnapshotIsTakenAtStaticConstruction)
{
    procrun::Result r =
        procrun::Run({"/proc/self/exe", "--gtest_filter=GlobalTest.GoHoldsTheStartupEnvironment"},
                     ".", "", {"REQUEST_METHOD=POST", "QUERY_STRING=a=1&b=%41"}, false);
    EXPECT_EQ(0, r.nStatus) << r.strOut << r.strErr;
}

}  // namespace
