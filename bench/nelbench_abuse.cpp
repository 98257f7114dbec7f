// nel-bench-abuse DIR: the cost of one send's checks against the abuse
// defences' state files when they are as full as their caps let them be:
// the used-nonce store at its cap of live entries, the rate-limit file at
// its caps of addresses and times. Each step is the whole operation a send
// makes: lock, read, parse, decide, replace (write, fsync, rename).
//
// Prints key=value lines: nonce_entries, nonce_file_kb, nonce_use_ms (median
// of the runs), rate_addresses, rate_file_kb, rate_admit_ms. DIR is a scratch
// directory it writes its files into. Exit status 0, 1 on wrong usage, 2 when
// a step fails.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "nelnonce.h"
#include "nelratelimit.h"
#include "nelstatefile.h"

namespace {

const int kRuns = 21;

double NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long FileKb(const std::string& strPath)
{
    struct stat st;
    return stat(strPath.c_str(), &st) == 0 ? (long)(st.st_size / 1024) : -1;
}

std::string Nonce(long n)
{
    char sz[33];
    std::snprintf(sz, sizeof sz, "%032lx", n);
    return sz;
}

// A store holding its cap of live entries, minus the runs to come.
int FillNonces(const std::string& strPath, int nEntries, long long nExpires)
{
    std::string strText;
    char sz[64];
    for (int i = 0; i < nEntries; i++) {
        int n = std::snprintf(sz, sizeof sz, "%lld %s\n", nExpires, Nonce(i).c_str());
        strText.append(sz, (size_t)n);
    }
    return CNelStateFile::Replace(strPath.c_str(), strText.data(), (int)strText.size());
}

// Rate-limit state at its caps: nAddresses keys of nStamps / nAddresses times.
int FillRates(const std::string& strPath, int nAddresses, int nStamps, long long nNow)
{
    std::string strText;
    char sz[64];
    int nPer = nStamps / nAddresses;
    for (int i = 0; i < nAddresses; i++) {
        std::snprintf(sz, sizeof sz, "a 3600 user/form 6:2001:db8:%x:%x::/64", i >> 16, i & 0xffff);
        strText += sz;
        for (int k = 0; k < nPer; k++) {
            std::snprintf(sz, sizeof sz, " %lld", nNow - 3000 + i % 1000 + k);
            strText += sz;
        }
        strText += "\n";
    }
    return CNelStateFile::Replace(strPath.c_str(), strText.data(), (int)strText.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: nel-bench-abuse DIR\n");
        return 1;
    }
    std::string strDir = argv[1];
    long long nNow = 1700000000;

    CNelNonceStore nonces;
    nonces.strPath = (strDir + "/nonces.dat").c_str();
    nonces.strLockFile = (strDir + "/lockfile.lock").c_str();
    if (FillNonces(nonces.strPath.pszText, nonces.nMaxEntries - kRuns, nNow + 3600) != 0)
        return 2;
    std::vector<double> times;
    for (int i = 0; i < kRuns; i++) {
        double dStart = NowMs();
        if (nonces.Use(Nonce(1000000 + i).c_str(), nNow + 3600, nNow) != 0)
            return 2;
        times.push_back(NowMs() - dStart);
    }
    std::printf("nonce_entries=%d\nnonce_file_kb=%ld\nnonce_use_ms=%.2f\n", nonces.nMaxEntries,
                FileKb(nonces.strPath.pszText), Median(times));

    CNelRateLimit limit;
    limit.strPath = (strDir + "/ratelimit.dat").c_str();
    limit.strLockFile = nonces.strLockFile;
    if (FillRates(limit.strPath.pszText, limit.nMaxAddresses, limit.nMaxStamps, nNow) != 0)
        return 2;
    CNelRateRule ruleAddress, ruleForm;
    ruleAddress.Parse("10/3600");
    ruleForm.Parse("10000/3600");
    times.clear();
    for (int i = 0; i < kRuns; i++) {
        char szAddr[32];
        std::snprintf(szAddr, sizeof szAddr, "192.0.2.%d", i);
        double dStart = NowMs();
        if (limit.Admit("user/form", szAddr, ruleAddress, ruleForm, nNow) != CNelRateLimit::ADMITTED)
            return 2;
        times.push_back(NowMs() - dStart);
    }
    std::printf("rate_addresses=%d\nrate_file_kb=%ld\nrate_admit_ms=%.2f\n", limit.nMaxAddresses,
                FileKb(limit.strPath.pszText), Median(times));
    return 0;
}
