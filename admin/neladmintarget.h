// Which settings file a command works on: a form's, the system's or the messages.
#ifndef NELADMINTARGET_H
#define NELADMINTARGET_H

#include <string>

class CNelAdminTarget {
public:
    enum { KIND_FORM, KIND_SYSTEM, KIND_MESSAGES };

    int nKind = KIND_FORM;
    std::string strUser;                   // form only
    std::string strForm;                   // form only
    std::string strPath;                   // relative to the installation directory
    bool bPerHex = true;                   // the file is percent-encoded
    const char* const* ppszKeys = nullptr; // the keys this file knows
    std::string strError;                  // why Parse refused

    // "USER", "USER/FORM" (form "0" when omitted), "--system" or "--messages".
    // 0 accepted; -1 refused, with the reason in strError.
    int Parse(const char* pszSpec);
    // Same rules as the CGI, plus no blanks or control bytes and no leading "-".
    static bool IsValidId(const std::string& strId);
};

#endif
