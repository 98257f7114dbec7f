#include "nellog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <ctime>
#include <unistd.h>

#include "nelglobal.h"

namespace {

// Appends the line with one write(2) on an O_APPEND descriptor, so lines of
// concurrent processes never mix, however long they are; a write that stops
// short (a full disk) has its rest written after it. The file then gets
// nMode whatever the umask.
void AppendLine(const char* pszPath, const char* pLine, size_t nLength, int nMode)
{
    int fd = open(pszPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, static_cast<mode_t>(nMode));
    if (fd < 0)
        return;
    while (nLength > 0) {
        ssize_t n = write(fd, pLine, nLength);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pLine += n;
        nLength -= static_cast<size_t>(n);
    }
    fchmod(fd, static_cast<mode_t>(nMode));
    close(fd);
}

}  // namespace

CNelLog::CNelLog() : strLogFile(""), nTrace(1), nTraceLimit(10), nTraceDefault(0) {}

CNelLog::~CNelLog() {}

void CNelLog::Initialize(const char* pszPath)
{
    if (pszPath != nullptr)
        strLogFile = pszPath;
}

void CNelLog::Trace(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    TraceV(nTraceDefault, pszFormat, args);
    va_end(args);
}

void CNelLog::Trace(int nLevel, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    TraceV(nLevel, pszFormat, args);
    va_end(args);
}

void CNelLog::TraceV(int nLevel, const char* pszFormat, va_list args)
{
    if (nTrace == 0 || nLevel > nTraceLimit || pszFormat == nullptr)
        return;
    if (strLogFile.pszText == nullptr || strLogFile.pszText[0] == '\0')
        return;

    struct timeval tv;
    gettimeofday(&tv, nullptr);
    time_t nSec = tv.tv_sec;
    struct tm tmNow;
    localtime_r(&nSec, &tmNow);

    // The prefix holds only numbers; the caller's format follows as it is,
    // so a long format is never cut in the middle of a conversion.
    CNelString strFormat;
    strFormat.Format("%04d/%02d/%02d %02d:%02d:%02d.%03d, %u, ", tmNow.tm_year + 1900,
                     tmNow.tm_mon + 1, tmNow.tm_mday, tmNow.tm_hour, tmNow.tm_min,
                     tmNow.tm_sec, static_cast<int>(tv.tv_usec / 1000),
                     static_cast<unsigned>(getpid()));
    strFormat += pszFormat;
    strFormat += "\n";

    char* pszLine = nullptr;
    int nLength = vasprintf(&pszLine, strFormat.pszText, args);
    if (nLength < 0)
        return;
    AppendLine(strLogFile.pszText, pszLine, static_cast<size_t>(nLength), go.nFileMode);
    std::free(pszLine);
}
