/*
 * Builds a CGI response as text through the write calls inherited from CNelFile: the HTTP header
 * first, then the opening of the page, and the footer after the caller's own body text. One
 * process-wide flag guards the HTTP header, while the page methods keep no state, so the caller
 * has to keep the order.
 */
#include "nelhtml.h"

namespace {

// Shared by every CNelHtml: a page must never carry a second header.
bool bHttpHeader = false;

}  // namespace

CNelHtml::CNelHtml() {}

CNelHtml::~CNelHtml() {}

void CNelHtml::WriteHttpHeader(const char* pszContentType, const char* pszExtra)
{
    if (bHttpHeader)
        return;
    // pszExtra must end each of its lines with "\n": "Set-Cookie: a=b\n" gives that line and then
    // the blank line that ends the header. Without it the last "\n" only ends the extra line, and
    // the page text would be read as header.
    WriteFormat("Content-type: %s\n%s\n", pszContentType ? pszContentType : "",
                pszExtra ? pszExtra : "");
    bHttpHeader = true;
}

// Takes its arguments in the reverse order of WriteHttpHeader. Once a header is out, the cookie is
// dropped silently.
void CNelHtml::WriteHttpCookie(const char* pszExtra, const char* pszContentType)
{
    WriteHttpHeader(pszContentType, pszExtra);
}

void CNelHtml::WriteIfSet(const char* pszFormat, const char* pszText)
{
    // An empty string still writes its element, as in "<title></title>"; pszFormat needs exactly
    // one %s.
    if (pszText != nullptr)
        WriteFormat(pszFormat, pszText);
}

int CNelHtml::WriteHtmlHeader(const char* pszCharset, const char* pszRefresh,
                              const char* pszPragma, const char* pszRobots,
                              const char* pszKeywords, const char* pszTitle,
                              const char* pszStyleSheet, const char* pszScript,
                              const char* pszOnLoad, const char* pszBackground,
                              const char* pszBgColor, const char* pszText, const char* pszLink,
                              const char* pszVLink, const char* pszALink,
                              const char* pszLeftMargin, const char* pszTopMargin,
                              const char* pszMarginWidth, const char* pszMarginHeight)
{
    WriteString("<html>\n");
    WriteString("<head>\n");
    WriteIfSet("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=%s\">\n",
               pszCharset);
    WriteIfSet("<meta http-equiv=\"refresh\" content=\"%s\">\n", pszRefresh);
    WriteIfSet("<meta http-equiv=\"pragma\" content=\"%s\">\n", pszPragma);
    WriteIfSet("<meta name=\"robots\" content=\"%s\">\n", pszRobots);
    WriteIfSet("<meta name=\"keywords\" content=\"%s\">\n", pszKeywords);
    WriteIfSet("<meta name=\"description\" content=\"%s\">\n", pszKeywords);
    WriteIfSet("<title>%s</title>\n", pszTitle);
    WriteIfSet("<link rel=\"stylesheet\" href=\"%s\" type=\"text/css\">\n", pszStyleSheet);
    WriteIfSet("<script language=\"JavaScript\">\n<!--\n%s\n//-->\n</script>", pszScript);
    WriteString("</head>\n");
    // The tag stays open here, so each attribute format below starts with a space.
    WriteString("<body");
    // Background and onLoad come last, after the colours and margins.
    WriteIfSet(" bgcolor=\"%s\"", pszBgColor);
    WriteIfSet(" text=\"%s\"", pszText);
    WriteIfSet(" link=\"%s\"", pszLink);
    WriteIfSet(" vlink=\"%s\"", pszVLink);
    WriteIfSet(" alink=\"%s\"", pszALink);
    WriteIfSet(" leftmargin=\"%s\"", pszLeftMargin);
    WriteIfSet(" topmargin=\"%s\"", pszTopMargin);
    WriteIfSet(" marginwidth=\"%s\"", pszMarginWidth);
    WriteIfSet(" marginheight=\"%s\"", pszMarginHeight);
    WriteIfSet(" background=\"%s\"", pszBackground);
    WriteIfSet(" onLoad=\"%s\"", pszOnLoad);
    // The result covers this last write only.
    return WriteString(">\n");
}

int CNelHtml::WriteHtmlFooter()
{
    WriteString("</body>\n");
    return WriteString("</html>\n");
}
