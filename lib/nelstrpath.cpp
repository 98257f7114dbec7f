/*
 * Cuts a path at slashes and backslashes into directories, file name, base name and extension, and
 * joins them again. Split fills the parts from the inherited text; Directory and FullPath read the
 * parts alone, so after assigning a new text call Split before either of them.
 */
#include "nelstrpath.h"

#include <cstring>
#include <string>

CNelStrPath::CNelStrPath() : CNelString(), aryDirectory(0, 10) {}

CNelStrPath::CNelStrPath(const char* psz) : CNelString(psz), aryDirectory(0, 10) {}

CNelStrPath::CNelStrPath(const CNelStrPath& path)
    : CNelString(path),
      aryDirectory(path.aryDirectory),
      strFileName(path.strFileName),
      strBaseName(path.strBaseName),
      strExtension(path.strExtension)
{
}

CNelStrPath::~CNelStrPath() {}

CNelStrPath& CNelStrPath::operator=(const char* psz)
{
    CNelString::operator=(psz);
    return *this;
}

CNelStrPath& CNelStrPath::operator=(const CNelStrPath& path)
{
    if (&path == this) return *this;
    CNelString::operator=(path);
    aryDirectory = path.aryDirectory;
    strFileName = path.strFileName;
    strBaseName = path.strBaseName;
    strExtension = path.strExtension;
    return *this;
}

namespace {

bool IsSeparator(unsigned char c) { return c == '/' || c == '\\'; }

// Whether c begins a two-byte unit in the given encoding; a separator byte
// inside such a unit is not a separator.
bool IsDoubleLead(int nCode, unsigned char c)
{
    if (nCode == 1) return c >= 0x80;
    // Bytes A1 to DF are single-byte katakana in Shift_JIS. Other high bytes take a second one,
    // which may equal the backslash: 83 5C is one character and must not be cut.
    if (nCode == 2) return c >= 0x80 && !(c >= 0xA1 && c <= 0xDF);
    return false;
}

}  // namespace

CNelStrPath& CNelStrPath::Split(const char* psz)
{
    aryDirectory.RemoveAll();
    if (psz) CNelString::operator=(psz);
    if (!pszText) CNelString::operator=("");

    const unsigned char* s = (const unsigned char*)pszText;
    int nLen = (int)strlen(pszText);
    // The empty first component makes Directory put the leading separator back: "/a/b.txt" gives
    // "" and "a", which join with "/" to "/a".
    if (nLen > 0 && IsSeparator(s[0])) aryDirectory.Add("");
    int nCode = IsCode();
    int nSeg = 0;
    for (int i = 0; i < nLen;) {
        if (IsDoubleLead(nCode, s[i])) {
            // A lead byte with nothing after it ends the scan; the text since the last separator
            // becomes the file name.
            if (i + 1 >= nLen) break;
            i += 2;
            continue;
        }
        if (IsSeparator(s[i])) {
            // Repeated separators add no empty component: "a//b" gives the directory "a" and the
            // file name "b".
            if (i > nSeg) {
                CNelString strPart(pszText + nSeg, (unsigned int)(i - nSeg));
                aryDirectory.Add(strPart.pszText);
            }
            nSeg = i + 1;
        }
        i++;
    }
    strFileName = pszText + nSeg;
    // The last dot counts: "a.tar.gz" has the extension ".gz" and the base "a.tar", while
    // ".profile" is all extension with an empty base.
    const char* pDot = strrchr(strFileName.pszText, '.');
    strExtension = pDot ? pDot : "";
    strBaseName = strFileName.Left((int)(strlen(strFileName.pszText) - strlen(strExtension.pszText)));
    return *this;
}

CNelString CNelStrPath::Directory(const char* pszSep) const
{
    std::string s;
    for (int i = 0; i < aryDirectory.nCount; i++) {
        if (i > 0 && pszSep) s += pszSep;
        s += aryDirectory.pItems[i].pszText;
    }
    return CNelString(s.data(), (unsigned int)s.size());
}

CNelString CNelStrPath::FullPath(const char* pszSep) const
{
    CNelString str = Directory(pszSep);
    str += pszSep;
    str += strFileName;
    return str;
}
