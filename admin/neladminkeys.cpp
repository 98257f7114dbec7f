/*
 * Holds the key names that each kind of settings file accepts and a linear search over them. Loops
 * over a list stop at its nullptr, so a new key must go before it.
 */
#include "neladminkeys.h"

#include <cstring>

const char* const g_apszFormKeys[] = {
    "skindir",  "skinurl",  "stylesheet", "charset", "orderby",  "subject",
    "essential", "mailtag", "mailtitle",  "mailhead", "mailfoot", "mailto",
    "mailcc",   "mailfrom", "mailcharset", "mailtimeout", nullptr};

const char* const g_apszSystemKeys[] = {
    "fmode666", "fmode777", "sendmail", "opt_trace", "maxbody", "mailtimeout", "lockwait", nullptr};

const char* const g_apszMessageKeys[] = {
    "msg10", "msg11", "msg14", "msg15", "msg16", "msg17", "msg18", "msg20", "msg21", "msg90",
    "msg91", nullptr};

// Compares whole names with case: "mailto" is known, "MailTo" is not.
bool IsKnownKey(const char* const* ppszKeys, const char* pszKey)
{
    for (; *ppszKeys; ppszKeys++)
        if (std::strcmp(*ppszKeys, pszKey) == 0)
            return true;
    return false;
}
