#include "neladminowner.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "neladmincheck.h"
#include "nelconfig.h"
#include "nelglobal.h"

namespace {

const char* const pszLockFile = "lockfile.lock";

enum { SEVERITY_ERROR, SEVERITY_WARNING, SEVERITY_TRACE /* error while opt_trace is on */ };

// One thing the CGI writes: a file in the CGI directory that it creates
// or appends to, or a directory that it makes files in.
struct CNelAdminPlace {
    const char* pszPath;
    bool bDirectory;
    int nSeverity;
    const char* pszBreaks;  // what fails when the CGI cannot write it
};

// Every place the CGI writes. A feature that keeps files of its own adds
// its place here (under data/: data/ itself, or a directory of its own),
// and check tells when the installation owner could not write it.
const CNelAdminPlace g_aPlaces[] = {
    {pszLockFile, false, SEVERITY_ERROR, "every visitor gets msg91"},
    {"nel-form.cgi.log", false, SEVERITY_TRACE, "the trace log stays empty"},
    {"data", true, SEVERITY_WARNING, "the CGI cannot keep files of its own under data/"},
};
const int nPlaces = sizeof g_aPlaces / sizeof g_aPlaces[0];

std::string UserName(uid_t nUid)
{
    struct passwd* pw = getpwuid(nUid);
    return pw ? pw->pw_name : "uid " + std::to_string(nUid);
}

// '1' for each place this process may write (or create), '0' where not,
// '-' for a directory that is not there (reported elsewhere).
std::string WritableHere()
{
    std::string strResult;
    for (const CNelAdminPlace& place : g_aPlaces) {
        bool bExists = access(place.pszPath, F_OK) == 0;
        if (place.bDirectory && !bExists)
            strResult += '-';
        else if (place.bDirectory)
            strResult += access(place.pszPath, W_OK | X_OK) == 0 ? '1' : '0';
        else
            strResult += access(bExists ? place.pszPath : ".", bExists ? W_OK : W_OK | X_OK) == 0
                             ? '1'
                             : '0';
    }
    return strResult;
}

// The same, worked out as the user: as root in a child that has become it.
// "" when that could not be done.
std::string WritableAs(uid_t nUid, gid_t nGid)
{
    if (geteuid() != 0 || nUid == 0)
        return WritableHere();
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        struct passwd* pw = getpwuid(nUid);
        gid_t nGroup = pw ? pw->pw_gid : nGid;
        bool bBecame = (pw ? initgroups(pw->pw_name, nGroup) : setgroups(0, nullptr)) == 0 &&
                       setgid(nGroup) == 0 && setuid(nUid) == 0;
        std::string strResult = bBecame ? WritableHere() : "";
        ssize_t n = write(fds[1], strResult.data(), strResult.size());
        _exit(n == static_cast<ssize_t>(strResult.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string strResult;
    char buf[64];
    ssize_t n;
    while (pid > 0 && (n = read(fds[0], buf, sizeof buf)) > 0)
        strResult.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return strResult.size() == static_cast<size_t>(nPlaces) ? strResult : "";
}

// Owner and mode of an existing file, for the finding.
std::string Particulars(const char* pszPath)
{
    struct stat st;
    if (stat(pszPath, &st) != 0)
        return "";
    char szMode[8];
    std::snprintf(szMode, sizeof szMode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return " (owner " + UserName(st.st_uid) + ", mode " + szMode + ")";
}

bool TraceIsOn()
{
    CNelConfig cfg;
    cfg.bPerHex = true;
    cfg.ReadFile("dat-system.dat", false, nullptr);
    return std::strtol(cfg.Value("opt_trace").pszText, nullptr, 10) != 0;
}

}  // namespace

bool InstallationOwner(uid_t& nUid, gid_t& nGid)
{
    struct stat st;
    if (stat(".", &st) != 0)
        return false;
    nUid = st.st_uid;
    nGid = st.st_gid;
    return true;
}

std::string GiveToInstallationOwner(const std::string& strPath)
{
    uid_t nUid;
    gid_t nGid;
    struct stat st;
    if (geteuid() != 0 || !InstallationOwner(nUid, nGid) || lstat(strPath.c_str(), &st) != 0)
        return "";
    if (st.st_uid == nUid && st.st_gid == nGid)
        return "";
    if (lchown(strPath.c_str(), nUid, nGid) != 0)
        return "cannot give " + strPath + " to " + UserName(nUid) + ": " + std::strerror(errno);
    return "";
}

std::string MakeLockFile()
{
    if (access(pszLockFile, F_OK) == 0)
        return "";
    // Made under another name and linked into place, so that no CGI ever
    // opens it before it has its mode and owner; the name ends in .lock,
    // which every server setup denies.
    std::string strTmp = std::string(pszLockFile) + "." + std::to_string(getpid()) + ".lock";
    int fd = open(strTmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, go.nFileMode);
    if (fd < 0)
        return "";  // taking the lock reports it
    fchmod(fd, static_cast<mode_t>(go.nFileMode));
    close(fd);
    std::string strError = GiveToInstallationOwner(strTmp);
    if (link(strTmp.c_str(), pszLockFile) != 0 && errno != EEXIST &&
        access(pszLockFile, F_OK) != 0 && rename(strTmp.c_str(), pszLockFile) != 0)
        strError = std::string("cannot make ") + pszLockFile + ": " + std::strerror(errno);
    unlink(strTmp.c_str());
    return strError;
}

void CheckWritableAsOwner(CNelAdminCheck& check)
{
    uid_t nUid = getuid();
    gid_t nGid = getgid();
    if (geteuid() == 0 && !InstallationOwner(nUid, nGid))
        return;
    std::string strUser = UserName(nUid);
    std::string strWritable = WritableAs(nUid, nGid);
    if (strWritable.empty()) {
        check.Warning(".", "cannot check as " + strUser + " what the CGI must be able to write");
        return;
    }
    bool bTrace = TraceIsOn();
    for (int i = 0; i < nPlaces; i++) {
        const CNelAdminPlace& place = g_aPlaces[i];
        if (strWritable[i] != '0')
            continue;
        bool bExists = access(place.pszPath, F_OK) == 0;
        std::string strWhat =
            (place.bDirectory ? "no files can be made in it by "
             : bExists        ? "cannot be written by "
                              : "cannot be created in the CGI directory by ") +
            strUser + Particulars(place.pszPath) + ": " + place.pszBreaks;
        if (bExists && !place.bDirectory)
            strWhat += " (chown " + strUser + " " + place.pszPath + ", or delete it)";
        bool bError = place.nSeverity == SEVERITY_ERROR || (place.nSeverity == SEVERITY_TRACE && bTrace);
        if (bError)
            check.Error(place.pszPath, strWhat);
        else
            check.Warning(place.pszPath, strWhat);
    }
}
