// Locked reading and replacing of one settings file for the admin command.
#ifndef NELADMINSTORE_H
#define NELADMINSTORE_H

#include <string>

#include "nelconfig.h"
#include "nelfile.h"

class CNelAdminStore {
public:
    CNelFlock lock;        // the installation's lockfile.lock, shared with the CGI
    std::string strError;    // what went wrong, for the message
    std::string strWarning;  // a side issue of a successful Save

    // Takes the exclusive lock, retrying for a few seconds: the CGI holds it
    // only while it reads a file. 0 locked; -1 with strError set.
    int Lock();
    // Reads the file (the caller holds the lock). Entries read; -1 missing.
    int Load(const char* pszPath, CNelConfig& cfg);
    // Replaces the file with strText through a temporary file and a rename,
    // so a reader sees the old or the new file whole; keeps the old file's
    // mode and, as root, its owner (a new file gets its directory's owner).
    // 0 written; -1 with strError set.
    int Save(const char* pszPath, const std::string& strText);
};

// Installation-wide modes from dat-system.dat, as the CGI applies them, so a
// lock file made here gets the same mode. Returns the directory mode.
int ApplySystemModes();

#endif
