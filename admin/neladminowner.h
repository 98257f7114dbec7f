// The installation belongs to the owner of the CGI directory, the user the
// CGI runs as: what the admin command makes as root is given to that user,
// and "check" looks, as that user, at what the CGI must be able to write.
#ifndef NELADMINOWNER_H
#define NELADMINOWNER_H

#include <string>
#include <sys/types.h>

class CNelAdminCheck;

// The owner of the current directory; false when it cannot be told.
bool InstallationOwner(uid_t& nUid, gid_t& nGid);

// As root, makes the path the installation owner's; otherwise, or when it
// already is, does nothing. "" done; else what went wrong.
std::string GiveToInstallationOwner(const std::string& strPath);

// Makes lockfile.lock when it is missing, with fmode666 and, as root, the
// installation owner, and whole before the CGI can see it: a lock file of
// root's, mode 0600, would turn every visitor away. "" done or already
// there; else what went wrong.
std::string MakeLockFile();

// Reports each thing the CGI writes that the installation owner could not
// create or write: the lock file, the trace log, and data/ for the files
// the CGI keeps there.
void CheckWritableAsOwner(CNelAdminCheck& check);

#endif
