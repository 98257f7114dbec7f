// "nel-form-admin selftest URL": checks a deployed installation from outside,
// over plain HTTP, the way a browser and a curious visitor would see it.
#ifndef NELADMINSELFTEST_H
#define NELADMINSELFTEST_H

#include <string>

#include "neladminhttp.h"
#include "nelconfig.h"

class CNelAdminSelftest {
public:
    CNelAdminHttp http;
    std::string strUser = "default";
    std::string strForm = "0";
    std::string strFormPath = "data/default/default0.dat";  // relative to the CGI directory
    bool bSend = false;       // also send the confirmed entries: a real submission
    int nChecks = 0;
    int nFailed = 0;
    CNelConfig cfgForm;       // the form's settings, when run in its CGI directory
    CNelConfig cfgMessages;
    bool bLocal = false;      // cfgForm was read
    bool bAnswered = false;   // the server answered the first request

    // Runs every check against the CGI's URL and prints one line per check.
    // Returns the exit status: 0 all passed, 1 a check failed.
    int Run(const std::string& strUrl);

    void Report(bool bOk, const std::string& strWhat, const std::string& strResult);
    // The request the entry form sends when its button is pressed, with the
    // required fields filled in.
    std::string EntryRequest();
    // Says what an answer is, when it is not the page expected.
    std::string Describe(const CNelAdminHttpResponse& response);
    // The key of the message (from the local dat-message.dat) the page shows; null for none.
    const char* MessageIn(const std::string& strPage);
    // Posts the entry request; true (and the page) when the confirmation page came.
    bool CheckConfirmation(std::string& strPage);
    void CheckStyleSheet(const std::string& strPage);
    void CheckSend(const std::string& strPage);
    void CheckProtected();
    // The URL path of a file beside the CGI ("data/x" -> "/cgi-bin/data/x").
    std::string Beside(const std::string& strName) const;
};

#endif
