/*
 * Fill asks getrandom until the buffer is full, and hands what is left to FillFromDevice when the
 * kernel lacks that call; both return 0 only once every byte is filled.
 */
#include "nelrandom.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

int CNelRandom::Fill(void* p, size_t n)
{
    unsigned char* pOut = static_cast<unsigned char*>(p);
    size_t nDone = 0;
    while (nDone < n) {
        ssize_t nGot = getrandom(pOut + nDone, n - nDone, 0);
        if (nGot > 0) {
            nDone += (size_t)nGot;
            continue;
        }
        if (nGot < 0 && errno == EINTR)
            continue;
        if (nGot < 0 && errno == ENOSYS)
            return FillFromDevice(pOut + nDone, n - nDone, "/dev/urandom");
        return -1;
    }
    return 0;
}

int CNelRandom::FillFromDevice(void* p, size_t n, const char* pszDevice)
{
    int fd = open(pszDevice, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st;
    // A regular file at the path is refused, since it would give the same bytes each time.
    bool bOk = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
    unsigned char* pOut = static_cast<unsigned char*>(p);
    size_t nDone = 0;
    while (bOk && nDone < n) {
        ssize_t nGot = read(fd, pOut + nDone, n - nDone);
        // A read of 0, the end of the input, counts as failure; retrying it could loop forever.
        if (nGot > 0)
            nDone += (size_t)nGot;
        else if (!(nGot < 0 && errno == EINTR))
            bOk = false;
    }
    close(fd);
    return bOk ? 0 : -1;
}
