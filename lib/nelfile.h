// Locked file access: one stdio stream per object, an optional advisory lock
// on a separate lock file, and whole-file helpers.
//
// Results, one rule for the family: a count or 0 on success; -1 when
// something is missing or fails (no stream, a file that cannot be opened, a
// read or write error, a write that took fewer bytes than it was given);
// -2 when the lock is held elsewhere; -3 (Open) when the lock file cannot be
// opened. Nothing here prints, logs or ends the process.
#ifndef NELFILE_H
#define NELFILE_H

#include <cstdio>

#include "nelbuffer.h"
#include "nelstring.h"

// An advisory flock on a lock file, taken without waiting unless a wait
// is asked for.
class CNelFlock {
public:
    int nFd;  // descriptor of the open lock file; -1 when nothing is held

    CNelFlock();
    virtual ~CNelFlock();
    CNelFlock(const CNelFlock&) = delete;
    CNelFlock& operator=(const CNelFlock&) = delete;

    // 0 locked; -1 the lock file cannot be opened or created; -2 held
    // elsewhere. A null path means "lockfile.lock" in the working directory.
    // bShared asks for a readers' lock that other readers may share. With
    // nWaitMs > 0 a lock held elsewhere is polled for until it is free or
    // that many milliseconds have passed.
    int Lock(const char* pszLockFile = nullptr, bool bShared = false, int nWaitMs = 0);
    int Unlock();
};

class CNelFile {
public:
    CNelString strPath;  // path of the open file; empty when nothing is open
    FILE* pFile;         // the stream; standard output when nothing is open
    CNelFlock lock;      // the lock that belongs to the open stream

    CNelFile();
    virtual ~CNelFile();
    CNelFile(const CNelFile&) = delete;
    CNelFile& operator=(const CNelFile&) = delete;

    // 0 opened; -1 the file cannot be opened; -2 the lock is held elsewhere;
    // -3 the lock file cannot be opened or created (an installation fault,
    // not a busy moment). With bLock, a mode that only reads ("r", "rb")
    // takes a shared lock, every other mode an exclusive one, waiting up to
    // go.nLockWait milliseconds for a lock held elsewhere.
    int Open(const char* pszPath, const char* pszMode, bool bLock = false,
             const char* pszLockFile = nullptr);
    void Close();
    int Lock(const char* pszLockFile = nullptr, bool bShared = false);
    int Unlock();

    // Reads. ReadString: 1 something was read (a line, or as much of it as
    // fits; the CNelString form reads the whole line, and a last line
    // without a line feed gives 0), 0 the end came before any byte, -1 an error.
    // ReadBuffer: the bytes read (> 0), 0 at the end, -1 an error. The forms
    // that return the text hold what was read: empty at the end or on an error.
    int ReadString(char* pszBuf, int nSize);
    CNelString ReadString(int nSize);
    int ReadString(CNelString& strLine);
    int ReadBuffer(char* pBuf, int nLength);
    CNelBuffer ReadBuffer(int nLength);

    // Writes: the bytes written; 0 when there is nothing to write (a null or
    // empty text); -1 when no stream is set or the write failed, a partial
    // one included. Bytes still in the stdio buffer may fail later: Flush.
    int WriteFormat(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    int WriteString(const char* pszText);
    int WriteBuffer(const char* pData, int nLength);
    // The stdio seek result (0 or -1); -1 when no owned stream is open.
    int Seek(long nOffset, int nOrigin);

    // The stat mode word and size; -1 when stat fails.
    static int GetFileAttr(const char* pszPath);
    static long GetFileSize(const char* pszPath);

    // Whole files: ReadFile gives the file's size (0 when empty) or -1 when
    // it cannot be read whole, WriteFile the bytes written or -1; both give
    // Open's codes when it fails. The form that returns the buffer gives it
    // empty on any failure.
    int ReadFile(const char* pszPath, CNelBuffer& buf, bool bLock = false,
                 const char* pszLockFile = nullptr);
    CNelBuffer ReadFile(const char* pszPath, bool bLock = false,
                        const char* pszLockFile = nullptr);
    int WriteFile(const char* pszPath, const char* pData, int nLength, bool bLock = false,
                  const char* pszLockFile = nullptr);

    // True when pFile is a stream this object opened and must close.
    bool IsOwned() const;
    // Pushes buffered output to the file: 0, or -1 when the write failed.
    int Flush();
};

#endif
