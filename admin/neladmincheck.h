// "nel-form-admin check": looks over an installation the way the CGI will use it.
#ifndef NELADMINCHECK_H
#define NELADMINCHECK_H

#include <set>
#include <string>

#include "nelconfig.h"

class CNelAdminCheck {
public:
    int nErrors = 0;
    int nWarnings = 0;
    int nForms = 0;
    std::set<std::string> setSkins;  // skin directories already looked at

    // Runs every check in the current directory and prints the findings and
    // a summary to standard output. Returns the exit status: 1 on any error.
    int Run();

    void Error(const std::string& strWhere, const std::string& strWhat);
    void Warning(const std::string& strWhere, const std::string& strWhat);

    void CheckProgram();
    void CheckSystem();
    void CheckMessages();
    void CheckForms();
    void CheckForm(const std::string& strPath);
    void CheckAddresses(const std::string& strPath, CNelConfig& cfg);
    // Warns about the sample's texts left in the mail's subject, head and foot.
    void CheckSampleTexts(const std::string& strPath, CNelConfig& cfg);
    void CheckSkin(const std::string& strSkinDir);
    // Errors for an unknown charset or mailcharset; warnings where the
    // form's settings texts, its skin's templates and its charset (or,
    // without one, its templates' code) disagree.
    void CheckCharsets(const std::string& strPath, CNelConfig& cfg, const std::string& strSkinDir);
    // Reads a template; false (and the finding) when it is missing or empty.
    bool CheckTemplate(const std::string& strPath, bool bRequired, std::string& strText);
    // The skin's templ_error.html, which must show %MESSAGE%; false when it is missing.
    bool CheckErrorTemplate(const std::string& strSkinDir, bool bRequired);
    // Error when the path is writable by everybody.
    void CheckNotWorldWritable(const std::string& strPath);
};

#endif
