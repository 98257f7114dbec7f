// The settings reader and writer (CNelConfig). Byte 0 chooses:
//  bit 0 set:   the rest is a settings file; reading it must give what the
//               line rules give (checked for files without zero bytes);
//  bit 0 clear: the rest is keys and values separated by zero bytes; the
//               map written and read back must be the same map;
//  bit 1: percent-encoded (as the system and form settings) or raw (as the
//         message table); bit 2: under the lock, as the CGI reads them.
#include <string>
#include <utility>
#include <vector>

#include "formmodel.h"
#include "nelconfig.h"

namespace {

using testutil::Entries;
using testutil::EntriesOf;

void AddEntry(Entries& entries, const std::string& strKey, const std::string& strValue)
{
    for (const auto& entry : entries)
        if (entry.first == strKey)
            return;
    entries.emplace_back(strKey, strValue);
}

std::string Without(const std::string& s, const char* pszBytes)
{
    std::string out;
    for (char c : s)
        if (std::strchr(pszBytes, c) == nullptr)
            out += c;
    return out;
}

// The line rules: lines end in a line feed (an unterminated last line does
// not count); comments, blank lines and lines without "=" are skipped; the
// value loses every CR and LF; then both are percent-decoded if asked.
Entries ModelRead(const std::string& strFile, bool bPerHex)
{
    Entries entries;
    size_t nStart = 0;
    for (size_t nEnd; (nEnd = strFile.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1) {
        std::string strLine = strFile.substr(nStart, nEnd + 1 - nStart);
        size_t nEqual = strLine.find('=');
        if (strLine[0] == '#' || strLine[0] == '\n' || nEqual == std::string::npos)
            continue;
        std::string strKey = strLine.substr(0, nEqual);
        std::string strValue = Without(strLine.substr(nEqual + 1), "\r\n");
        if (bPerHex) {
            strKey = formmodel::PercentDecode(strKey);
            strValue = formmodel::PercentDecode(strValue);
        }
        AddEntry(entries, strKey, strValue);
    }
    return entries;
}

std::string Describe(const Entries& entries)
{
    std::string str;
    for (const auto& entry : entries)
        str += "\n  [" + fuzzutil::Hex(entry.first) + "] = [" + fuzzutil::Hex(entry.second) + "]";
    return str;
}

void CheckRead(const std::string& strFile, const std::string& strPath, bool bPerHex, bool bLock,
               const std::string& strLock)
{
    testutil::WriteText(strPath, strFile);
    CNelConfig cfg;
    cfg.bPerHex = bPerHex;
    int nRead = cfg.ReadFile(strPath.c_str(), bLock, strLock.c_str());
    FUZZ_CHECK(nRead == cfg.nCount, "returned " + std::to_string(nRead));
    if (strFile.find('\0') != std::string::npos)
        return;
    Entries want = ModelRead(strFile, bPerHex);
    Entries got = EntriesOf(cfg);
    FUZZ_CHECK(got == want, "read:" + Describe(got) + "\nexpected:" + Describe(want) +
                                "\nfile: " + fuzzutil::Hex(strFile));
}

void CheckWriteRead(fuzzutil::Input& in, const std::string& strPath, bool bPerHex, bool bLock,
                    const std::string& strLock)
{
    CNelConfig cfg;
    cfg.bPerHex = bPerHex;
    Entries want;
    while (!in.Empty()) {
        std::string strKey = in.Until('\0');
        std::string strValue = in.Until('\0');
        if (!bPerHex) {
            // What a raw file can hold: one line per entry, the key up to
            // the first "=", and a line starting with "#" is a comment.
            strKey = Without(strKey, "=\n");
            strKey.erase(0, strKey.find_first_not_of('#'));
            strValue = Without(strValue, "\r\n");
        }
        if (cfg.Add(strKey.c_str(), strValue.c_str()) >= 0)
            want.emplace_back(strKey, strValue);
    }
    int nWritten = cfg.WriteFile(strPath.c_str(), bLock, strLock.c_str());
    std::string strFile = testutil::ReadText(strPath);
    FUZZ_CHECK(nWritten == static_cast<int>(strFile.size()),
               "returned " + std::to_string(nWritten) + " for " + std::to_string(strFile.size()) +
                   " bytes");
    CNelConfig back;
    back.bPerHex = bPerHex;
    back.ReadFile(strPath.c_str(), bLock, strLock.c_str());
    Entries got = EntriesOf(back);
    FUZZ_CHECK(got == want, "read back:" + Describe(got) + "\nwritten:" + Describe(want) +
                                "\nfile: " + fuzzutil::Hex(strFile));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    fuzzutil::Input in(pData, nSize);
    uint8_t nMode = in.Byte();
    bool bPerHex = (nMode & 2) != 0;
    bool bLock = (nMode & 4) != 0;
    std::string strPath = fuzzutil::ScratchDir() + "/settings.dat";
    std::string strLock = fuzzutil::ScratchDir() + "/lockfile.lock";
    if (nMode & 1)
        CheckRead(in.Rest(), strPath, bPerHex, bLock, strLock);
    else
        CheckWriteRead(in, strPath, bPerHex, bLock, strLock);
    return 0;
}
