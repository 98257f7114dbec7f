#include "nelglobal.h"

// Built during static initialisation; it must use only its own members and
// the C library, never another file's static objects.
CNelGlobal go;

CNelGlobal::CNelGlobal()
    : strSendmail("sendmail"),
      strHtpasswd("htpasswd"),
      nFileMode(0666),
      nDirMode(0777),
      nLockWait(0),
      nMailTimeout(60)
{
    env.GetEnv();
}

CNelGlobal::~CNelGlobal() {}
