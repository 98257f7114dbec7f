// The process context: trace log, CGI environment, mail command, file modes.
#ifndef NELGLOBAL_H
#define NELGLOBAL_H

#include "nelenv.h"
#include "nellog.h"
#include "nelstring.h"

class CNelGlobal {
public:
    CNelLog log;
    CNelEnv env;
    CNelString strSendmail;  // run as "%s -t"
    CNelString strHtpasswd;
    int nFileMode;           // mode of files this system creates
    int nDirMode;
    int nLockWait;           // ms a locked open waits for a lock held elsewhere
    int nMailTimeout;        // seconds the mail command may take, writing included

    CNelGlobal();
    virtual ~CNelGlobal();
};

// The one process-wide context, built before main.
extern CNelGlobal go;

#endif
