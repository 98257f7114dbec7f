// A string map that reads itself from and writes itself to a settings file:
// one "key=value" line per entry, optionally percent-encoded.
#ifndef NELCONFIG_H
#define NELCONFIG_H

#include "nelstrmap.h"

class CNelConfig : public CNelStrMap {
public:
    bool bPerHex;  // keys and values are percent-encoded in the file

    CNelConfig() : bPerHex(false) {}

    // Entries read (>= 0); -1 the file cannot be opened or read; -2 the lock
    // is held elsewhere; -3 the lock file cannot be opened or created; -4
    // the file kept changing while it was read. A file that changes during a
    // read (its size, times or identity differ before and after, or fewer
    // bytes came than it holds) is read again, and one changed only moments
    // ago is read a second time once it has been quiet and kept only when
    // both reads agree: a file rewritten in place reads empty or half
    // written between its writer's truncate and last write. The map is
    // empty after any failure.
    int ReadFile(const char* pszPath, bool bLock = false, const char* pszLockFile = nullptr);
    // Characters written; -1 open or write failed; -2 lock held elsewhere;
    // -3 the lock file cannot be opened or created.
    int WriteFile(const char* pszPath, bool bLock = false, const char* pszLockFile = nullptr);

    // Applies the line rules to one line read from a file; adds the entry
    // unless the line is a comment, blank, has no "=" or repeats a key.
    void ParseLine(CNelString& strLine);
};

#endif
