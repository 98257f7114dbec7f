#include "nelconfig.h"

#include "nelfile.h"

int CNelConfig::ReadFile(const char* pszPath, bool bLock, const char* pszLockFile)
{
    RemoveAll();
    CNelFile file;
    int nResult = file.Open(pszPath, "rb", bLock, pszLockFile);
    if (nResult != 0)
        return nResult;
    CNelString strLine;
    while (file.ReadString(strLine) == 1)
        ParseLine(strLine);
    file.Close();
    return nCount;
}

void CNelConfig::ParseLine(CNelString& strLine)
{
    const char* psz = strLine.pszText;
    if (psz == nullptr || psz[0] == '#' || psz[0] == '\n')
        return;
    int nEqual = strLine.Find("=", 0);
    if (nEqual < 0)
        return;
    CNelString strKey = strLine.Left(nEqual);
    CNelString strValue = strLine.Mid(nEqual + 1);
    strValue.Replace("\r", "", true);
    strValue.Replace("\n", "", true);
    if (bPerHex) {
        // After the line ends are gone, so an encoded %0D%0A survives.
        strKey = strKey.PerHexToChar();
        strValue = strValue.PerHexToChar();
    }
    Add(strKey.pszText, strValue.pszText);
}

int CNelConfig::WriteFile(const char* pszPath, bool bLock, const char* pszLockFile)
{
    CNelFile file;
    int nResult = file.Open(pszPath, "wb", bLock, pszLockFile);
    if (nResult != 0)
        return nResult;
    int nTotal = 0;
    bool bOk = true;
    for (int i = 0; i < nCount; i++) {
        CNelTagDat<CNelString>& item = pItems[i];
        CNelString strKey = bPerHex ? item.strTag.CharToPerHex() : item.strTag;
        CNelString strValue = bPerHex ? item.data.CharToPerHex() : item.data;
        int n = file.WriteFormat("%s=%s\n", strKey.pszText, strValue.pszText);
        if (n < 0)
            bOk = false;
        else
            nTotal += n;
    }
    // A write error may show only when the buffer reaches the file.
    if (file.Flush() != 0)
        bOk = false;
    file.Close();
    return bOk ? nTotal : -1;
}
