// The HTTP response: its header, written at most once per process, and the
// page text, written to standard output.
#ifndef NELHTML_H
#define NELHTML_H

#include "nelfile.h"

class CNelHtml : public CNelFile {
public:
    CNelHtml();
    virtual ~CNelHtml();

    // Writes "Content-type: TYPE\n" EXTRA "\n" unless this process already
    // wrote a header through any CNelHtml.
    void WriteHttpHeader(const char* pszContentType, const char* pszExtra);
    void WriteHttpCookie(const char* pszExtra, const char* pszContentType);

    // Document start up to the opening body tag; every null text is left out.
    int WriteHtmlHeader(const char* pszCharset, const char* pszRefresh, const char* pszPragma,
                        const char* pszRobots, const char* pszKeywords, const char* pszTitle,
                        const char* pszStyleSheet, const char* pszScript, const char* pszOnLoad,
                        const char* pszBackground, const char* pszBgColor, const char* pszText,
                        const char* pszLink, const char* pszVLink, const char* pszALink,
                        const char* pszLeftMargin, const char* pszTopMargin,
                        const char* pszMarginWidth, const char* pszMarginHeight);
    int WriteHtmlFooter();

private:
    // Writes the format with pszText when it is not null.
    void WriteIfSet(const char* pszFormat, const char* pszText);
};

#endif
