/*
 * Locks, reads and replaces a settings file for the admin command. The calls belong in the order
 * Lock, Load, Save on one object, so that the text written back rests on what was read under the
 * same lock. A failed step returns -1 with its reason in strError, while side issues go to
 * strWarning. ApplySystemModes stands apart: it copies the installation's file modes into go.
 */
#include "neladminstore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "neladminowner.h"
#include "nelglobal.h"

int CNelAdminStore::Lock()
{
    strWarning = MakeLockFile();
    const int nTries = 50;  // 50 x 0.1 s
    for (int i = 0; i < nTries; i++) {
        int nResult = lock.Lock(nullptr);
        if (nResult == 0)
            return 0;
        // Each failed try is released before the next one. Only -1 gives up at once; another
        // nonzero result counts as held elsewhere and is tried again, for about 5 seconds in all.
        lock.Unlock();
        if (nResult == -1) {
            strError = std::string("cannot open lockfile.lock: ") + std::strerror(errno) +
                       " (run nel-form-admin as the CGI's user)";
            return -1;
        }
        usleep(100000);
    }
    strError = "lockfile.lock is held by another process; try again";
    return -1;
}

int CNelAdminStore::Load(const char* pszPath, CNelConfig& cfg)
{
    int nResult = cfg.ReadFile(pszPath, false, nullptr);
    if (nResult < 0)
        strError = std::string("cannot read ") + pszPath + ": " + std::strerror(errno);
    return nResult;
}

// The directory part of a relative path, "." when there is none.
static std::string DirectoryOf(const std::string& strPath)
{
    std::string::size_type n = strPath.rfind('/');
    return n == std::string::npos ? std::string(".") : strPath.substr(0, n);
}

// 0 the whole text is in the new file; -1 otherwise (errno tells why).
static int WriteNewFile(const std::string& strPath, const std::string& strText)
{
    FILE* pOut = std::fopen(strPath.c_str(), "wb");
    if (!pOut)
        return -1;
    // A buffered write can fail as late as the flush or the close, so all three results count.
    // fclose stands first in its test and so runs even after a failed write.
    bool bOk = std::fwrite(strText.data(), 1, strText.size(), pOut) == strText.size();
    bOk = std::fflush(pOut) == 0 && bOk;
    return std::fclose(pOut) == 0 && bOk ? 0 : -1;
}

int CNelAdminStore::Save(const char* pszPath, const std::string& strText)
{
    // Ends in ".dat" so that a leftover is denied to HTTP like the real file.
    std::string strTmp = std::string(pszPath) + ".new.dat";
    struct stat stOld;
    bool bOld = stat(pszPath, &stOld) == 0;
    // Clears a leftover of an earlier run, so the text goes into a newly created file.
    unlink(strTmp.c_str());
    if (WriteNewFile(strTmp, strText) < 0) {
        strError = "cannot write " + strTmp + ": " + std::strerror(errno);
        unlink(strTmp.c_str());
        return -1;
    }
    struct stat stDir;
    if (bOld) {
        chmod(strTmp.c_str(), stOld.st_mode & 07777);
        if (geteuid() == 0 && chown(strTmp.c_str(), stOld.st_uid, stOld.st_gid) != 0)
            strWarning = "cannot keep the owner of " + std::string(pszPath);
    } else if (geteuid() == 0 && stat(DirectoryOf(pszPath).c_str(), &stDir) == 0) {
        if (chown(strTmp.c_str(), stDir.st_uid, stDir.st_gid) != 0)
            strWarning = "cannot give " + std::string(pszPath) + " its directory's owner";
    }
    // Comes last, because mode and owner must be settled before readers find the text under the
    // real name.
    if (rename(strTmp.c_str(), pszPath) != 0) {
        strError = std::string("cannot replace ") + pszPath + ": " + std::strerror(errno);
        unlink(strTmp.c_str());
        return -1;
    }
    return 0;
}

int ApplySystemModes()
{
    CNelConfig cfg;
    cfg.bPerHex = true;
    cfg.ReadFile("dat-system.dat", false, nullptr);
    // Read as octal: "644" sets 0644, which is 420 decimal. A missing or empty entry leaves the
    // mode in go as it was.
    CNelString strFile = cfg.Value("fmode666");
    if (strFile.pszText && *strFile.pszText)
        go.nFileMode = (int)std::strtoul(strFile.pszText, nullptr, 8);
    CNelString strDir = cfg.Value("fmode777");
    if (strDir.pszText && *strDir.pszText)
        go.nDirMode = (int)std::strtoul(strDir.pszText, nullptr, 8);
    return go.nDirMode;
}
