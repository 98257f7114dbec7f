#include "nelglobal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(GlobalTest, InitialValues)
{
    CNelGlobal g;
    EXPECT_STREQ("sendmail", g.strSendmail.pszText);
    EXPECT_STREQ("htpasswd", g.strHtpasswd.pszText);
    EXPECT_EQ(0666, g.nFileMode);
    EXPECT_EQ(0777, g.nDirMode);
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
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(30);
        char szFilter[] = "--gtest_filter=GlobalTest.GoHoldsTheStartupEnvironment";
        char szExe[] = "/proc/self/exe";
        char* argv[] = {szExe, szFilter, nullptr};
        char szMethod[] = "REQUEST_METHOD=POST";
        char szQuery[] = "QUERY_STRING=a=1&b=%41";
        char* envp[] = {szMethod, szQuery, nullptr};
        execve(szExe, argv, envp);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    int nStatus = 0;
    ASSERT_EQ(pid, waitpid(pid, &nStatus, 0));
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(0, WEXITSTATUS(nStatus));
}

}  // namespace
