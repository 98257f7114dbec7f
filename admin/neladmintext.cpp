#include "neladmintext.h"

#include <cerrno>
#include <cstring>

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
    if (strRaw.find('\0') != std::string::npos) {
        strError = std::string(pszPath) + " holds a NUL byte: not a text";
        return -1;
    }
    strValue.clear();
    for (size_t i = 0; i < strRaw.size(); i++)
        if (!(strRaw[i] == '\r' && i + 1 < strRaw.size() && strRaw[i + 1] == '\n'))
            strValue += strRaw[i];
    if (!strValue.empty() && strValue.back() == '\n')
        strValue.pop_back();
    return 0;
}

bool LooksLikeUtf8(const char* pszText)
{
    const unsigned char* p = (const unsigned char*)pszText;
    bool bMultiByte = false;
    while (*p) {
        int nTrail = *p < 0x80 ? 0 : (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2
                   : (*p & 0xF8) == 0xF0 ? 3 : -1;
        if (nTrail < 0 || (nTrail == 1 && *p < 0xC2))
            return false;
        for (int i = 1; i <= nTrail; i++)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        bMultiByte |= nTrail > 0;
        p += 1 + nTrail;
    }
    return bMultiByte;
}

void PrintListEntry(FILE* pOut, const char* pszKey, const char* pszValue)
{
    std::fprintf(pOut, "%s=", pszKey);
    for (const char* p = pszValue; *p; p++) {
        std::fputc(*p, pOut);
        if (*p == '\n')
            std::fputc('\t', pOut);
    }
    std::fputc('\n', pOut);
}
