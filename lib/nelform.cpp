#include "nelform.h"

#include <sys/time.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "nelbufary.h"
#include "nelfile.h"
#include "nelglobal.h"
#include "nelstrary.h"
#include "nelstrpath.h"

int CNelForm::Add(const char* pszName, const char* pszValue)
{
    if (Find(pszName) >= 0)
        return -1;
    CNelFormItem item;
    item.strValue = pszValue;
    return Append(pszName, item);
}

int CNelForm::SetAt(const char* pszName, const char* pszValue)
{
    int nIndex = Find(pszName);
    if (nIndex < 0)
        return Add(pszName, pszValue);
    CNelFormItem& item = pItems[nIndex].data;
    item.strValue = pszValue;
    item.strSaveName = "";
    item.strMimeType = "";
    item.bufData.Free();
    return nIndex;
}

CNelString CNelForm::Value(const char* pszName)
{
    return Value(Find(pszName));
}

CNelString CNelForm::Value(int nIndex)
{
    CNelTagDat<CNelFormItem>* pItem = Data(nIndex);
    return pItem ? pItem->data.strValue : CNelString();
}

// The request decoders: the CGI request's body and query string as entries.

namespace {

// The POST body at its declared length, or an empty buffer.
CNelBuffer ReadBody()
{
    if (go.env.strRequestMethod.Compare("POST", 1) != 0)
        return CNelBuffer();
    long nLength = std::strtol(go.env.strContentLength.pszText, nullptr, 10);
    // The buffer's length is an int; a larger declared length is no body
    // rather than a wrapped count.
    if (nLength <= 0 || nLength >= INT_MAX)
        return CNelBuffer();
    CNelFile in;
    in.pFile = stdin;  // a standard stream: never closed by CNelFile
    return in.ReadBuffer(static_cast<int>(nLength));
}

// Splits at "&"; a piece is name=value, or a value under the empty name.
void AddPieces(CNelForm& form, const char* pszText, bool bDecode)
{
    CNelStrAry aryPieces(0, 10);
    aryPieces.SetToken(pszText, "&");
    for (int i = 0; i < aryPieces.nCount; i++) {
        const CNelString& strPiece = *aryPieces.GetAt(i);
        int nEqual = strPiece.Find("=", 0);
        if (nEqual < 0 && strPiece.pszText[0] == '\0')
            continue;
        CNelString strName = nEqual < 0 ? CNelString() : strPiece.Left(nEqual);
        CNelString strValue = nEqual < 0 ? strPiece : strPiece.Mid(nEqual + 1);
        if (bDecode) {
            strName = strName.PerHexToChar();
            strValue = strValue.PerHexToChar();
            strValue.Replace("\r\n", "\n", true);
        }
        form.Add(strName.pszText, strValue.pszText);
    }
}

// One part of a multipart body: header block, CR LF CR LF, content, CR LF.
void AddPart(CNelForm& form, CNelBuffer& part)
{
    int nSeparator = part.Find("\r\n\r\n", 4, 0);
    if (nSeparator < 0)
        return;
    // Header and content are copied out once each; the content leaves out
    // the CR LF in front of the next delimiter.
    int nContentLength = part.nLength - (nSeparator + 4) - 2;
    CNelBuffer bufHeader(part.pData, nSeparator);
    CNelBuffer bufContent(part.pData + nSeparator + 4, nContentLength > 0 ? nContentLength : 0);
    CNelBufAry aryQuoted(0, 10);
    aryQuoted.SetToken(bufHeader.pData, bufHeader.nLength, "\"", 1, "\"", 1);
    if (aryQuoted.nCount == 0)
        return;
    part.Free();  // only the copies are needed from here on

    CNelString strName(aryQuoted.GetAt(0)->Text());
    if (form.Find(strName.pszText) >= 0)
        return;
    CNelFormItem item;
    if (aryQuoted.nCount == 1) {
        item.strValue = bufContent.Text();
        item.strValue.Replace("\r\n", "\n", true);
        form.Append(strName.pszText, item);
        return;
    }
    CNelStrPath path;
    path.Split(aryQuoted.GetAt(1)->Text());
    item.strValue = path.strFileName;
    if (item.strValue.pszText[0] != '\0') {
        timeval tv;
        gettimeofday(&tv, nullptr);
        item.strSaveName.Format("%ld%03d%s", static_cast<long>(tv.tv_sec),
                                static_cast<int>(tv.tv_usec / 1000), path.strExtension.pszText);
    }
    CNelString strHeader(bufHeader.Text());
    int nType = strHeader.Find("Content-Type: ", 0);
    if (nType >= 0)
        item.strMimeType = strHeader.Mid(nType + 14);
    // The file's bytes move into the entry instead of being copied twice more.
    int nIndex = form.Append(strName.pszText, item);
    form.pItems[nIndex].data.bufData.Swap(bufContent);
}

}  // namespace

int CNelForm::QueryString()
{
    RemoveAll();
    CNelBuffer body = ReadBody();
    const CNelString& strType = go.env.strContentType;
    int nAdded;
    if (strType.Find("multipart/form-data", 0) >= 0)
        nAdded = QueryMultipart(body);
    else if (strType.Find("application/x-www-form-urlencoded", 0) >= 0)
        nAdded = QueryUrlEncoded(body.Text());
    else
        nAdded = QueryTextPlain(body.Text());
    return nAdded + QueryUrlEncoded(go.env.strQueryString.pszText);
}

int CNelForm::QueryUrlEncoded(const char* pszText)
{
    go.log.Trace("QueryUrlEncoded START\n --- QueryString dump start ---\n[%s]\n"
                 " --- QueryString dump  end ---",
                 pszText != nullptr ? pszText : "");
    int nBefore = nCount;
    AddPieces(*this, pszText, true);
    go.log.Trace("QueryUrlEncoded END item num=%d", nCount);
    return nCount - nBefore;
}

int CNelForm::QueryTextPlain(const char* pszText)
{
    go.log.Trace("QueryTextPlain START\n --- QueryString dump start ---\n[%s]\n"
                 " --- QueryString dump  end ---",
                 pszText != nullptr ? pszText : "");
    int nBefore = nCount;
    AddPieces(*this, pszText, false);
    go.log.Trace("QueryTextPlain END item num=%d", nCount);
    return nCount - nBefore;
}

int CNelForm::QueryMultipart(CNelBuffer& body)
{
    go.log.Trace("QueryMultipart START\n --- QueryString dump start ---\n[%s]\n"
                 " --- QueryString dump  end ---",
                 body.Text());
    int nBefore = nCount;
    // The delimiter is the first line; without one (the body starts with
    // CR LF, or holds none) there is nothing to cut at and no field to take.
    int nLineEnd = body.Find("\r\n", 2, 0);
    if (nLineEnd > 0) {
        CNelBuffer bufDelimiter = body.Left(nLineEnd);
        CNelBufAry aryParts(0, 10);
        aryParts.SetToken(body.pData, body.nLength, bufDelimiter.pData, bufDelimiter.nLength);
        for (int i = 0; i < aryParts.nCount; i++)
            AddPart(*this, *aryParts.GetAt(i));
    }
    go.log.Trace("QueryMultipart END item num=%d", nCount);
    return nCount - nBefore;
}
