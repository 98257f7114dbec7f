// An independent model of the request decoders, written from the decoding
// rules with std::string, and the comparison of a decoded CNelForm with it.
// The decoder targets and the QueryString target share it.
#ifndef NEL_FORMMODEL_H
#define NEL_FORMMODEL_H

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzutil.h"
#include "nelform.h"
#include "nelstrpath.h"

namespace formmodel {

struct Field {
    std::string strName;
    std::string strValue;
    bool bUpload = false;
    std::string strExtension;  // upload: what the saved name must end with
    std::string strMimeType;
    std::string strData;
};

class Model {
public:
    std::vector<Field> aryFields;

    bool Has(const std::string& strName) const
    {
        for (const Field& field : aryFields)
            if (field.strName == strName)
                return true;
        return false;
    }
    // The first occurrence of a name wins.
    void Add(const Field& field)
    {
        if (!Has(field.strName))
            aryFields.push_back(field);
    }
};

// Everything up to the first zero byte: what a C string keeps of the bytes.
inline std::string AsText(const std::string& s)
{
    return std::string(s.c_str());
}

inline int HexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

// '+' is a blank, '%' and the next two bytes (each 0 where not a hex digit
// or past the end) one byte; a decoded zero byte ends the text.
inline std::string PercentDecode(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '%') {
            int h = i + 1 < s.size() ? HexDigit(s[i + 1]) : 0;
            int l = i + 2 < s.size() ? HexDigit(s[i + 2]) : 0;
            out += static_cast<char>(h * 16 + l);
            i += 3;
        } else {
            out += s[i] == '+' ? ' ' : s[i];
            i++;
        }
    }
    return AsText(out);
}

inline std::string CrLfToLf(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
            continue;
        out += s[i];
    }
    return out;
}

// The URL-encoded (bDecode) or plain-text decoder on the text as a C string.
inline void AddPieces(Model& model, const std::string& strText, bool bDecode)
{
    std::string strRest = AsText(strText);
    size_t nStart = 0;
    for (;;) {
        size_t nAmp = strRest.find('&', nStart);
        std::string strPiece =
            strRest.substr(nStart, nAmp == std::string::npos ? nAmp : nAmp - nStart);
        size_t nEqual = strPiece.find('=');
        if (!strPiece.empty() || nEqual != std::string::npos) {
            Field field;
            field.strName = nEqual == std::string::npos ? "" : strPiece.substr(0, nEqual);
            field.strValue = nEqual == std::string::npos ? strPiece : strPiece.substr(nEqual + 1);
            if (bDecode) {
                field.strName = PercentDecode(field.strName);
                field.strValue = CrLfToLf(PercentDecode(field.strValue));
            }
            model.Add(field);
        }
        if (nAmp == std::string::npos)
            break;
        nStart = nAmp + 1;
    }
}

// The double-quoted texts of a part's header block, in order.
inline std::vector<std::string> QuotedTexts(const std::string& strHeader)
{
    std::vector<std::string> ary;
    size_t p = 0;
    for (;;) {
        size_t a = strHeader.find('"', p);
        if (a == std::string::npos)
            break;
        size_t b = strHeader.find('"', a + 1);
        if (b == std::string::npos)
            break;
        ary.push_back(strHeader.substr(a + 1, b - a - 1));
        p = b + 1;
    }
    return ary;
}

inline void AddPart(Model& model, const std::string& strPart)
{
    size_t nSeparator = strPart.find("\r\n\r\n");
    if (nSeparator == std::string::npos)
        return;
    std::string strHeader = strPart.substr(0, nSeparator);
    size_t nContentStart = nSeparator + 4;
    std::string strContent;
    if (strPart.size() > nContentStart + 2)
        strContent = strPart.substr(nContentStart, strPart.size() - nContentStart - 2);
    std::vector<std::string> aryQuoted = QuotedTexts(strHeader);
    if (aryQuoted.empty())
        return;
    Field field;
    field.strName = AsText(aryQuoted[0]);
    if (aryQuoted.size() == 1) {
        field.strValue = CrLfToLf(AsText(strContent));
        model.Add(field);
        return;
    }
    // Paths are their own family; the model takes their split as given.
    CNelStrPath path;
    path.Split(AsText(aryQuoted[1]).c_str());
    field.bUpload = true;
    field.strValue = path.strFileName.pszText;
    field.strExtension = path.strExtension.pszText;
    std::string strHeaderText = AsText(strHeader);
    size_t nType = strHeaderText.find("Content-Type: ");
    if (nType != std::string::npos)
        field.strMimeType = strHeaderText.substr(nType + 14);
    field.strData = strContent;
    model.Add(field);
}

// False when the body has no delimiter line, a case whose outcome the
// decoding rules leave open (the decoder must merely end).
inline bool AddMultipart(Model& model, const std::string& strBody)
{
    size_t nLineEnd = strBody.find("\r\n");
    if (nLineEnd == std::string::npos || nLineEnd == 0)
        return false;
    std::string strDelimiter = strBody.substr(0, nLineEnd);
    size_t p = 0;
    for (;;) {
        size_t a = strBody.find(strDelimiter, p);
        AddPart(model, strBody.substr(p, a == std::string::npos ? a : a - p));
        if (a == std::string::npos)
            break;
        p = a + strDelimiter.size();
    }
    return true;
}

inline std::string Text(const CNelString& str)
{
    return str.pszText ? str.pszText : "";
}

inline std::string Describe(const Field& field)
{
    return "[" + fuzzutil::Hex(field.strName) + "] = [" + fuzzutil::Hex(field.strValue) + "]";
}

// A saved name is the clock's seconds and three digits of milliseconds,
// then the extension.
inline bool IsSaveName(const std::string& strSave, const std::string& strExtension)
{
    if (strSave.size() < strExtension.size() + 4 ||
        strSave.compare(strSave.size() - strExtension.size(), std::string::npos, strExtension) != 0)
        return false;
    for (size_t i = 0; i < strSave.size() - strExtension.size(); i++)
        if (!std::isdigit(static_cast<unsigned char>(strSave[i])))
            return false;
    return true;
}

// The form's entries from nFirst on must be the model's fields, in order.
inline void ExpectForm(CNelForm& form, int nFirst, const Model& model, const std::string& strInput)
{
    std::string strWhere = "\ninput: " + fuzzutil::Hex(strInput);
    FUZZ_CHECK(form.nCount - nFirst == static_cast<int>(model.aryFields.size()),
               "decoded " + std::to_string(form.nCount - nFirst) + " fields, expected " +
                   std::to_string(model.aryFields.size()) + strWhere);
    FUZZ_CHECK(form.nCount <= form.nCapacity, "count beyond capacity" + strWhere);
    for (size_t i = 0; i < model.aryFields.size(); i++) {
        const Field& want = model.aryFields[i];
        CNelTagDat<CNelFormItem>& got = form.pItems[nFirst + i];
        Field have;
        have.strName = Text(got.strTag);
        have.strValue = Text(got.data.strValue);
        std::string strField = "\nfield " + std::to_string(i) + ": got " + Describe(have) +
                               ", expected " + Describe(want) + strWhere;
        FUZZ_CHECK(have.strName == want.strName && have.strValue == want.strValue, strField);
        CNelBuffer& buf = got.data.bufData;
        std::string strData = buf.pData ? std::string(buf.pData, buf.nLength) : "";
        FUZZ_CHECK(strData == want.strData, "upload bytes differ" + strField);
        FUZZ_CHECK(Text(got.data.strMimeType) == want.strMimeType,
                   "content type differs" + strField);
        std::string strSave = Text(got.data.strSaveName);
        if (want.bUpload && !want.strValue.empty())
            FUZZ_CHECK(IsSaveName(strSave, want.strExtension), "saved name " + strSave + strField);
        else
            FUZZ_CHECK(strSave.empty(), "saved name without an upload" + strField);
    }
    for (int i = 0; i < form.nCount; i++)
        FUZZ_CHECK(
            form.Find(form.pItems[i].strTag.pszText) == i,
            "two fields share the name " + fuzzutil::Hex(Text(form.pItems[i].strTag)) + strWhere);
}

}  // namespace formmodel

#endif
