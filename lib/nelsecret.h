// CNelSecret: the site secret that keys the send tokens' MACs.
//
// File: data/secret.dat (strPath), 64 lowercase hex digits (32 random bytes
// from CNelRandom) and a line feed: text, so that an upload in ASCII mode
// cannot damage it. Mode 0600 always, never the installation's wider file
// mode: whoever can read it can forge tokens. So only the user that wrote it
// can read it: it must be created and rotated as the user the CGI runs as.
// It lies under data/, which every documented server setup refuses to serve.
//
// Created on first need (LoadOrCreate) and replaced (Rotate) under the
// exclusive lock, atomically (CNelStateFile). Read without the lock: the
// file is only ever replaced by a rename. Rotating makes every token issued
// before it fail as forged: a visitor on a confirmation page then starts
// again from the form.
//
// The bytes stay inside this object: there is no accessor, only Mac, which
// gives HMAC-SHA256 under the key. Nothing here writes them anywhere but the
// secret file, and the object wipes them when destroyed.
//
// Results: 0 a usable secret is loaded; -1 none can be read or written
// (missing for Load; unreadable, damaged, or data/ not writable); -2 the lock
// is held elsewhere; -3 the lock file cannot be used (CNelStateFile).
#ifndef NELSECRET_H
#define NELSECRET_H

#include <cstddef>

#include "nelstring.h"

class CNelSecret {
public:
    static constexpr int SIZE = 32;
    static constexpr const char* DEFAULT_PATH = "data/secret.dat";

    CNelString strPath;      // the secret file
    CNelString strLockFile;  // empty: lockfile.lock in the working directory

    CNelSecret();
    virtual ~CNelSecret();
    CNelSecret(const CNelSecret&) = delete;
    CNelSecret& operator=(const CNelSecret&) = delete;

    // Reads the secret file: 0, or -1 (absent, unreadable, or not a secret).
    int Load();
    // Load; when there is no file (or an empty one), creates it under the
    // lock, unless another process did so first. A file that exists but is
    // damaged is left alone (-1): Rotate replaces it.
    int LoadOrCreate();
    // A new secret, written under the lock and loaded: 0, -1, -2 or -3.
    int Rotate();

    bool IsLoaded() const { return bLoaded; }
    // HMAC-SHA256 of the n bytes at p under the secret into pMac (32 bytes).
    // Call only when IsLoaded().
    void Mac(const void* p, size_t n, unsigned char* pMac) const;

private:
    unsigned char abKey[SIZE];
    bool bLoaded;

    int Parse(const char* p, int n);
    int Write(const unsigned char* pKey);
    int Renew();
    void Forget();
};

#endif
