#include "nelurlcount.h"

#include <cstring>
#include <strings.h>

namespace {

bool IsAsciiAlnum(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Where a link ends: a blank or control byte, a quote, an angle bracket.
bool EndsLink(unsigned char c)
{
    return c <= 0x20 || c == 0x7F || std::strchr("<>\"'", c) != nullptr;
}

bool StartsWith(const char* p, const char* pszPrefix)
{
    return strncasecmp(p, pszPrefix, std::strlen(pszPrefix)) == 0;
}

// The length of the scheme part at p ("ttp://", "ttps://"), or 0.
size_t SchemeAt(const char* p)
{
    if (StartsWith(p, "ttp://"))
        return 6;
    if (StartsWith(p, "ttps://"))
        return 7;
    return 0;
}

bool IsWordStart(const char* psz, const char* p)
{
    if (p == psz)
        return true;
    unsigned char c = (unsigned char)p[-1];
    // Bytes outside ASCII fail both tests and so allow a word to start.
    return !IsAsciiAlnum(c) && std::strchr(".-_@", c) == nullptr;
}

}  // namespace

int CNelUrlCount::Count(const char* psz)
{
    if (psz == nullptr)
        return 0;
    int nLinks = 0;
    const char* p = psz;
    while (*p != '\0') {
        size_t nScheme = SchemeAt(p);
        const char* pRest = nullptr;
        if (nScheme > 0 && p[nScheme] != '\0' && !EndsLink((unsigned char)p[nScheme]))
            pRest = p + nScheme;
        else if (StartsWith(p, "www.") && IsWordStart(psz, p) && IsAsciiAlnum((unsigned char)p[4]))
            pRest = p + 4;
        if (pRest == nullptr) {
            p++;
            continue;
        }
        nLinks++;
        for (p = pRest; *p != '\0' && !EndsLink((unsigned char)*p); p++) {
        }
    }
    return nLinks;
}
