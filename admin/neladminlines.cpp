/*
 * Changes one key=value line of a settings file in memory and keeps the bytes of the other lines.
 * Load cuts the file after each newline, Set looks the key up through FindKey and replaces or
 * appends its line, and Text joins the lines for writing. bPerHex must be right before Set is
 * called, because both the search and the encoding use it.
 */
#include "neladminlines.h"

#include <cstdio>

#include "nelconfig.h"

int CNelAdminLines::Load(const char* pszPath)
{
    aryLines.clear();
    FILE* pIn = std::fopen(pszPath, "rb");
    if (!pIn)
        return -1;
    std::string strLine;
    int c;
    // c is an int so that a byte 0xFF is not mistaken for EOF.
    while ((c = std::getc(pIn)) != EOF) {
        strLine += (char)c;
        if (c == '\n') {
            aryLines.push_back(strLine);
            strLine.clear();
        }
    }
    bool bError = std::ferror(pIn) != 0;
    std::fclose(pIn);
    if (!strLine.empty())
        aryLines.push_back(strLine);
    // After a read error aryLines holds only part of the file, so it must not be written back.
    return bError ? -1 : 0;
}

// The line rules are the CGI's own: the line is parsed by its reader.
int CNelAdminLines::FindKey(const char* pszKey) const
{
    for (size_t i = 0; i < aryLines.size(); i++) {
        // A fresh config for each line makes nCount tell whether this very line gave a key.
        CNelConfig cfg;
        cfg.bPerHex = bPerHex;
        CNelString strLine(aryLines[i].c_str());
        cfg.ParseLine(strLine);
        if (cfg.nCount == 1 && cfg.Data(0)->strTag == pszKey)
            return (int)i;
    }
    return -1;
}

std::string CNelAdminLines::Line(const char* pszKey, const char* pszValue,
                                 const std::string& strEnd) const
{
    CNelString strKey(pszKey), strValue(pszValue);
    if (bPerHex) {
        strKey = strKey.CharToPerHex();
        strValue = strValue.CharToPerHex();
    }
    return std::string(strKey.pszText) + "=" + strValue.pszText + strEnd;
}

static bool EndsWith(const std::string& str, const char* pszEnd)
{
    std::string strEnd(pszEnd);
    return str.size() >= strEnd.size() && str.compare(str.size() - strEnd.size(), strEnd.size(), strEnd) == 0;
}

void CNelAdminLines::Set(const char* pszKey, const char* pszValue)
{
    // The CGI ignores a last line without its line end; once a line follows
    // it, it counts, so it must be looked at like every other line.
    std::string strEnd = "\n";
    if (!aryLines.empty()) {
        std::string& strLast = aryLines.back();
        if (!EndsWith(strLast, "\n")) {
            // The line before sets the style: after "a=1\r\n" an unfinished "b=2" becomes
            // "b=2\r\n". A lone line gets "\n".
            strLast += aryLines.size() > 1 && EndsWith(aryLines[aryLines.size() - 2], "\r\n") ? "\r\n" : "\n";
            bEndedLastLine = true;
        }
        strEnd = EndsWith(strLast, "\r\n") ? "\r\n" : "\n";
    }
    int nLine = FindKey(pszKey);
    if (nLine < 0) {
        aryLines.push_back(Line(pszKey, pszValue, strEnd));
        return;
    }
    bool bCrLf = EndsWith(aryLines[nLine], "\r\n");
    aryLines[nLine] = Line(pszKey, pszValue, bCrLf ? "\r\n" : "\n");
}

std::string CNelAdminLines::Text() const
{
    std::string strText;
    for (const std::string& strLine : aryLines)
        strText += strLine;
    return strText;
}
