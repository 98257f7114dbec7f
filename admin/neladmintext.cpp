/*
 * Carries setting values between files, the terminal and the stored encoding. ReadValueFile takes
 * in a whole text and evens out its line ends. FromTerminal and ForTerminal convert in opposite
 * directions, each skipping the conversion when its target encoding is NONE. PrintListEntry lays a
 * value out for a listing.
 */
#include "neladmintext.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <langinfo.h>

int ReadValueFile(const char* pszPath, std::string& strValue, std::string& strError)
{
    bool bStdin = std::strcmp(pszPath, "-") == 0;
    FILE* pIn = bStdin ? stdin : std::fopen(pszPath, "rb");
    if (!pIn) {
        strError = std::string("cannot read ") + pszPath + ": " + std::strerror(errno);
        return -1;
    }
    std::string strRaw;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pIn)) > 0)
        strRaw.append(buf, n);
    bool bError = std::ferror(pIn) != 0;
    if (!bStdin)
        std::fclose(pIn);
    if (bError) {
        strError = std::string("cannot read ") + pszPath;
        return -1;
    }
    // FromTerminal passes values on as C strings, which a NUL would cut short.
    if (strRaw.find('\0') != std::string::npos) {
        strError = std::string(pszPath) + " holds a NUL byte: not a text";
        return -1;
    }
    strValue.clear();
    // Only a CR directly before an LF goes; a lone CR stays. The text "a", CR, LF, "b", LF comes
    // out as "a", LF, "b".
    for (size_t i = 0; i < strRaw.size(); i++)
        if (!(strRaw[i] == '\r' && i + 1 < strRaw.size() && strRaw[i + 1] == '\n'))
            strValue += strRaw[i];
    if (!strValue.empty() && strValue.back() == '\n')
        strValue.pop_back();
    return 0;
}

int TerminalCode()
{
    // Without this call the program stays in the C locale, and nl_langinfo would not report the
    // user's encoding.
    setlocale(LC_CTYPE, "");
    std::string strCodeset = nl_langinfo(CODESET);
    for (char& c : strCodeset)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (strCodeset == "UTF-8")
        return CNelCharset::UTF8;
    if (strCodeset == "SHIFT_JIS" || strCodeset == "SJIS" || strCodeset == "CP932" ||
        strCodeset == "WINDOWS-31J")
        return CNelCharset::SJIS;
    if (strCodeset == "EUC-JP" || strCodeset == "EUCJP")
        return CNelCharset::EUCJP;
    return CNelCharset::NONE;
}

std::string FromTerminal(const std::string& strValue, int nStoredCode)
{
    if (nStoredCode == CNelCharset::NONE)
        return strValue;
    // The target encoding comes first, the one to read the text in second; ForTerminal passes the
    // two the other way round.
    return CNelCharset::Convert(strValue.c_str(), nStoredCode, TerminalCode()).pszText;
}

std::string ForTerminal(const char* pszValue, int nStoredCode)
{
    int nTerminal = TerminalCode();
    if (nTerminal == CNelCharset::NONE)
        return pszValue;
    return CNelCharset::Convert(pszValue, nTerminal, nStoredCode).pszText;
}

void PrintListEntry(FILE* pOut, const char* pszKey, const char* pszValue)
{
    std::fprintf(pOut, "%s=", pszKey);
    // The tab marks a continuation: the value "a", LF, "b" of key k prints as "k=a", then a tab
    // and "b" on the next line.
    for (const char* p = pszValue; *p; p++) {
        std::fputc(*p, pOut);
        if (*p == '\n')
            std::fputc('\t', pOut);
    }
    std::fputc('\n', pOut);
}
