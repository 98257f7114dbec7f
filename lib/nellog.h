// The trace log: one line per call, appended to a plain text file.
#ifndef NELLOG_H
#define NELLOG_H

#include <cstdarg>

#include "nelstring.h"

class CNelLog {
public:
    CNelString strLogFile;  // no line is written while this is empty
    int nTrace;             // 0 off, anything else on
    int nTraceLimit;        // highest level written
    int nTraceDefault;      // level of a Trace call that names none

    CNelLog();
    virtual ~CNelLog();

    void Initialize(const char* pszPath);

    // pszFormat must be the caller's own format: it becomes part of the
    // line's format string, so outside data belongs in the arguments only.
    void Trace(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    void Trace(int nLevel, const char* pszFormat, ...) __attribute__((format(printf, 3, 4)));
    void TraceV(int nLevel, const char* pszFormat, va_list args);
};

#endif
