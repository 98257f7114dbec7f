#include "nellog.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <ctime>
#include <unistd.h>

#include "nelfile.h"
#include "nelglobal.h"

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

    CNelFile file;
    if (file.Open(strLogFile.pszText, "a+", false, nullptr) != 0)
        return;
    std::vfprintf(file.pFile, strFormat.pszText, args);
    file.Close();
    chmod(strLogFile.pszText, go.nFileMode);
}
