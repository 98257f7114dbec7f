#include "nelform.h"

#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "nelfile.h"
#include "nelglobal.h"
#include "nelstrpath.h"

// ---- the name index ------------------------------------------------------------

namespace {

uint64_t NewSeed()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    int nLocal = 0;
    uint64_t n = (uint64_t)tv.tv_sec * 1000003u ^ (uint64_t)tv.tv_usec << 20 ^
                 (uint64_t)getpid() << 40 ^ (uint64_t)(uintptr_t)&nLocal;
    return n * 0x9E3779B97F4A7C15ull;
}

}  // namespace

unsigned int CNelTagIndex::Hash(const char* psz)
{
    static const uint64_t nSeed = NewSeed();
    // FNV-1a over the bytes, then a finalizer that lets every byte reach the
    // low bits the table uses.
    uint64_t h = 14695981039346656037ull ^ nSeed;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(psz); *p; p++) {
        h ^= *p;
        h *= 1099511628211ull;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return static_cast<unsigned int>(h);
}

void CNelTagIndex::Resize(size_t nSlots)
{
    std::vector<CNelTagSlot> aryNew(nSlots, CNelTagSlot{-1, 0});
    size_t nMask = nSlots - 1;
    for (const CNelTagSlot& slot : arySlots) {
        if (slot.nPos < 0)
            continue;
        size_t i = slot.nHash & nMask;
        while (aryNew[i].nPos >= 0)
            i = (i + 1) & nMask;
        aryNew[i] = slot;
    }
    arySlots.swap(aryNew);
}

void CNelTagIndex::Erase(size_t i)
{
    size_t nMask = arySlots.size() - 1;
    arySlots[i].nPos = -1;
    nUsed--;
    for (size_t j = (i + 1) & nMask; arySlots[j].nPos >= 0; j = (j + 1) & nMask) {
        // The slot at j stays unless the free slot lies between its home and j.
        size_t nHome = arySlots[j].nHash & nMask;
        bool bReachable = i <= j ? (nHome > i && nHome <= j) : (nHome > i || nHome <= j);
        if (bReachable)
            continue;
        arySlots[i] = arySlots[j];
        arySlots[j].nPos = -1;
        i = j;
    }
}

// ---- the form ------------------------------------------------------------------

int CNelForm::Add(const char* pszName, const char* pszValue)
{
    if (Find(pszName) >= 0)
        return -1;
    CNelString strName(pszName);
    CNelFormItem item;
    item.strValue = pszValue;
    return Adopt(strName, item);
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
    long nLength = go.env.BodyLength();
    // The buffer's length is an int; a larger declared length is no body
    // rather than a wrapped count.
    if (nLength == 0 || nLength >= INT_MAX)
        return CNelBuffer();
    CNelFile in;
    in.pFile = stdin;  // a standard stream: never closed by CNelFile
    return in.ReadBuffer(static_cast<int>(nLength));
}

// One piece of a URL-encoded or plain body: name=value, or a value under
// the empty name. Each text is copied once, decoding on the way, and moves
// into the form as it is.
void AddPiece(CNelForm& form, const char* p, const char* pEnd, bool bDecode)
{
    const char* pEqual = static_cast<const char*>(std::memchr(p, '=', pEnd - p));
    if (pEqual == nullptr && p == pEnd)
        return;
    CNelString strName;
    if (pEqual != nullptr)
        strName = CNelString::Decode(p, pEqual - p, bDecode, false);
    if (form.Find(strName.pszText) >= 0)
        return;
    const char* pValue = pEqual != nullptr ? pEqual + 1 : p;
    CNelFormItem item;
    item.strValue = CNelString::Decode(pValue, pEnd - pValue, bDecode, bDecode);
    form.Adopt(strName, item);
}

// Splits at "&"; the text ends at its first NUL.
void AddPieces(CNelForm& form, const char* pszText, bool bDecode)
{
    if (pszText == nullptr)
        return;
    const char* pTextEnd = pszText + std::strlen(pszText);
    for (const char* p = pszText;; p++) {
        const char* pEnd = static_cast<const char*>(std::memchr(p, '&', pTextEnd - p));
        AddPiece(form, p, pEnd != nullptr ? pEnd : pTextEnd, bDecode);
        if (pEnd == nullptr)
            break;
        p = pEnd;
    }
}

// The bytes from p to pEnd as a text: they end at the first NUL.
CNelString TextOf(const char* p, const char* pEnd)
{
    return CNelString(p, static_cast<unsigned int>(strnlen(p, pEnd - p)));
}

// An upload whose bytes are handed to its entry once every part is read.
struct CNelUploadBytes {
    int nEntry;
    const char* p;
    int n;
};

// One part of a multipart body: header block, CR LF CR LF, content, CR LF.
// Names and texts are copied out; an upload's bytes stay where they are.
void AddPart(CNelForm& form, const char* p, const char* pEnd, std::vector<CNelUploadBytes>& uploads)
{
    const char* pSeparator = CNelBuffer::Search(p, pEnd - p, "\r\n\r\n", 4);
    if (pSeparator == nullptr)
        return;
    // The content leaves out the CR LF in front of the next delimiter.
    const char* pContent = pSeparator + 4;
    int nContent = pEnd - pContent > 2 ? static_cast<int>(pEnd - pContent - 2) : 0;
    // The first two texts between double quotes: the name, then the file name.
    const char* apQuoted[2][2];
    int nQuoted = 0;
    for (const char* q = p; nQuoted < 2; nQuoted++) {
        const char* a = static_cast<const char*>(std::memchr(q, '"', pSeparator - q));
        const char* b = a != nullptr ? static_cast<const char*>(std::memchr(a + 1, '"', pSeparator - a - 1))
                                     : nullptr;
        if (b == nullptr)
            break;
        apQuoted[nQuoted][0] = a + 1;
        apQuoted[nQuoted][1] = b;
        q = b + 1;
    }
    if (nQuoted == 0)
        return;

    CNelString strName = TextOf(apQuoted[0][0], apQuoted[0][1]);
    if (form.Find(strName.pszText) >= 0)
        return;
    CNelFormItem item;
    if (nQuoted == 1) {
        item.strValue = CNelString::Decode(pContent, nContent, false, true);
        form.Adopt(strName, item);
        return;
    }
    CNelStrPath path;
    path.Split(TextOf(apQuoted[1][0], apQuoted[1][1]).pszText);
    item.strValue = path.strFileName;
    if (item.strValue.pszText[0] != '\0') {
        timeval tv;
        gettimeofday(&tv, nullptr);
        item.strSaveName.Format("%ld%03d%s", static_cast<long>(tv.tv_sec),
                                static_cast<int>(tv.tv_usec / 1000), path.strExtension.pszText);
    }
    CNelString strHeader = TextOf(p, pSeparator);
    int nType = strHeader.Find("Content-Type: ", 0);
    if (nType >= 0)
        item.strMimeType = strHeader.Mid(nType + 14);
    uploads.push_back(CNelUploadBytes{form.Adopt(strName, item), pContent, nContent});
}

// Hands every upload its bytes. The largest, when it fills at least half of
// the body, takes the body's own block (its bytes moved to the front) instead
// of a copy, so a large upload is held once; the others are copied first.
void GiveUploadBytes(CNelForm& form, std::vector<CNelUploadBytes>& uploads, CNelBuffer& body)
{
    CNelUploadBytes* pLargest = nullptr;
    for (CNelUploadBytes& upload : uploads)
        if (upload.n > 0 && (pLargest == nullptr || upload.n > pLargest->n))
            pLargest = &upload;
    if (pLargest != nullptr && pLargest->n < body.nLength - pLargest->n)
        pLargest = nullptr;
    for (CNelUploadBytes& upload : uploads)
        if (&upload != pLargest)
            form.pItems[upload.nEntry].data.bufData = CNelBuffer(upload.p, upload.n);
    if (pLargest == nullptr)
        return;
    std::memmove(body.pData, pLargest->p, pLargest->n);
    body.pData[pLargest->n] = '\0';
    CNelBuffer& bufData = form.pItems[pLargest->nEntry].data.bufData;
    bufData.Free();
    bufData.pData = body.pData;
    bufData.nLength = pLargest->n;
    body.pData = nullptr;
    body.nLength = 0;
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
        std::vector<CNelUploadBytes> uploads;
        const char* pBodyEnd = body.pData + body.nLength;
        for (const char* p = body.pData;;) {
            const char* pNext =
                p < pBodyEnd ? CNelBuffer::Search(p, pBodyEnd - p, body.pData, nLineEnd) : nullptr;
            AddPart(*this, p, pNext != nullptr ? pNext : pBodyEnd, uploads);
            if (pNext == nullptr)
                break;
            p = pNext + nLineEnd;
        }
        GiveUploadBytes(*this, uploads, body);
    }
    go.log.Trace("QueryMultipart END item num=%d", nCount);
    return nCount - nBefore;
}
