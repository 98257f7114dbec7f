// A settings file held as its lines, so that changing one value keeps the
// owner's comments, blank lines, line order and line ends.
#ifndef NELADMINLINES_H
#define NELADMINLINES_H

#include <string>
#include <vector>

class CNelAdminLines {
public:
    bool bPerHex = true;               // keys and values are percent-encoded in the file
    std::vector<std::string> aryLines; // each with its line end; the last may lack one
    bool bEndedLastLine = false;       // Set gave an unterminated last line its line end

    // Reads the file. 0 read; -1 it cannot be read (errno tells why).
    int Load(const char* pszPath);
    // Rewrites the line the CGI takes pszKey from (the first one) in place,
    // or appends a line at the end; the value is encoded as the file needs.
    void Set(const char* pszKey, const char* pszValue);
    std::string Text() const;

private:
    // Index of the first line that the CGI reads as pszKey; -1 when none does.
    int FindKey(const char* pszKey) const;
    std::string Line(const char* pszKey, const char* pszValue, const std::string& strEnd) const;
};

#endif
