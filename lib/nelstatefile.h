// CNelStateFile: the small state files of the abuse defences, all under
// data/ (the site secret, the used nonces, the rate-limit counts): read
// whole, replaced whole, changed only under the exclusive lock.
//
// Locking. Every change is "take the exclusive lock, read, decide, replace,
// release", so two processes never decide on the same old state. The lock
// is the installation's shared lock file (CNelFlock; lockfile.lock in the
// working directory unless a path is given), the one the settings reads
// take, so the stores need no lock file of their own. A lock held elsewhere
// is waited for up to go.nLockWait milliseconds, as CNelFile::Open does.
//
// Replacing. The new contents go to PATH.tmp (any leftover removed first,
// then created exclusively, mode 0600 whatever the umask), are written,
// fsync'ed and renamed over PATH; the directory is then fsync'ed (a
// filesystem that cannot do that is not an error: the rename has happened).
// A reader therefore sees the old file or the new one, never a part, and
// needs no lock to read a file that is only ever replaced.
//
// Results, shared by the stores built on this:
//   0 (or a byte count)  done
//  -1                    a state file cannot be read or written
//  -2                    the lock is held elsewhere (busy; try again later)
//  -3                    the lock file cannot be opened or created (an
//                        installation fault, not a busy moment)
#ifndef NELSTATEFILE_H
#define NELSTATEFILE_H

#include <cstddef>
#include <cstring>

#include "nelbuffer.h"
#include "nelfile.h"

class CNelStateFile {
public:
    static constexpr int MODE = 0600;  // state files hold secrets or visitors' addresses

    CNelFlock lock;

    // Takes the exclusive lock on pszLockFile (null or "" for lockfile.lock),
    // waiting up to go.nLockWait ms: 0, -2 or -3.
    int Lock(const char* pszLockFile);
    void Unlock();
    // The start of every change: Lock, then Read into buf: 0, -1, -2 or -3.
    // The lock stays held (until Unlock or destruction) whatever the result.
    int LockAndRead(const char* pszLockFile, const char* pszPath, CNelBuffer& buf,
                    int nMaxBytes);

    // Reads the whole file into buf: its size in bytes, 0 when it does not
    // exist (or is empty), -1 when it cannot be read or holds more than
    // nMaxBytes (a file that large is not one this system wrote).
    static int Read(const char* pszPath, CNelBuffer& buf, int nMaxBytes);
    // Replaces the file with the n bytes at p as described above: 0 or -1
    // (the old file is then left as it was).
    static int Replace(const char* pszPath, const char* p, int n);

    // The numbers of the state files' lines: plain decimal, 1..18 digits.
    // Reads the n bytes at p: true and nValue set, or false.
    static bool ParseNumber(const char* p, size_t n, long long& nValue);
    // Writes n (>= 0) at p (room for 20 bytes, no terminator) and returns
    // the bytes written.
    static int FormatNumber(long long n, char* p);

    // Calls fn(p, n) for each line of buf (without its LF) while it returns
    // true: true when every line was taken, false when fn refused one or the
    // text ends in a line without its LF (a file this system did not write).
    template <class F>
    static bool EachLine(const CNelBuffer& buf, F fn)
    {
        const char* p = buf.pData;
        const char* pEnd = p ? p + buf.nLength : p;
        while (p != pEnd) {
            const char* pLf = static_cast<const char*>(std::memchr(p, '\n', (size_t)(pEnd - p)));
            if (pLf == nullptr || !fn(p, (size_t)(pLf - p)))
                return false;
            p = pLf + 1;
        }
        return true;
    }
};

#endif
