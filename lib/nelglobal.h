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

    CNelGlobal();
    virtual ~CNelGlobal();
};

// The one process-wide context, built before main.
extern CNelGlobal go;

#endif
