// The decoded fields of a request, and the ordered tag map behind it.
#ifndef NELFORM_H
#define NELFORM_H

#include <cstring>

#include "nelarystore.h"
#include "nelbuffer.h"
#include "nelstring.h"

// One named entry of a tag map.
template <class T>
class CNelTagDat {
public:
    CNelString strTag;
    T data;
};

// An ordered array of named entries; lookups take the first exact match.
template <class T>
class CNelTagMap {
public:
    CNelTagDat<T>* pItems;  // null when nothing is allocated
    int nCount;             // entries in use
    int nCapacity;          // entries allocated
    int nGrowStep;          // spare entries added on each reallocation

    CNelTagMap() : pItems(nullptr), nCount(0), nCapacity(0), nGrowStep(10) {}
    CNelTagMap(const CNelTagMap& src) : CNelTagMap() { CopyFrom(src); }
    CNelTagMap& operator=(const CNelTagMap& src)
    {
        if (this != &src) {
            RemoveAll();
            CopyFrom(src);
        }
        return *this;
    }
    virtual ~CNelTagMap() { delete[] pItems; }

    void SetSize(int n, bool bKeep);
    void RemoveAll();  // SetSize(0, ...): no entries, no storage
    void RemoveAt(const char* pszTag);

    // Index of the first entry named pszTag (null counts as ""); -1 if none.
    int Find(const char* pszTag) const;
    CNelTagDat<T>* Data(const char* pszTag) { return Data(Find(pszTag)); }
    CNelTagDat<T>* Data(int nIndex)
    {
        return nIndex >= 0 && nIndex < nCount ? &pItems[nIndex] : nullptr;
    }
    // By name; without it a CNelString would pick Data(int) through its
    // numeric conversion.
    CNelTagDat<T>* Data(const CNelString& strTag) { return Data(strTag.pszText); }
    // Appends a complete entry without looking for its name; returns its index.
    int Append(const char* pszTag, const T& data);

private:
    void CopyFrom(const CNelTagMap& src);
};

template <class T>
void CNelTagMap<T>::SetSize(int n, bool bKeep)
{
    nelarystore::SetSize(*this, n, bKeep, nelarystore::CopyItem<CNelTagDat<T>>);
}

template <class T>
void CNelTagMap<T>::RemoveAll()
{
    nelarystore::Release(*this);
}

template <class T>
void CNelTagMap<T>::RemoveAt(const char* pszTag)
{
    int nIndex = Find(pszTag);
    if (nIndex < 0)
        return;
    nelarystore::CloseGap(*this, nIndex) = CNelTagDat<T>();
}

template <class T>
int CNelTagMap<T>::Find(const char* pszTag) const
{
    if (pszTag == nullptr)
        pszTag = "";
    for (int i = 0; i < nCount; i++) {
        const char* psz = pItems[i].strTag.pszText;
        if (std::strcmp(psz ? psz : "", pszTag) == 0)
            return i;
    }
    return -1;
}

template <class T>
int CNelTagMap<T>::Append(const char* pszTag, const T& data)
{
    // The arguments may point into pItems, which a reallocation releases.
    CNelTagDat<T> item;
    item.strTag = pszTag;
    item.data = data;
    SetSize(nCount + 1, true);
    pItems[nCount - 1] = item;
    return nCount - 1;
}

template <class T>
void CNelTagMap<T>::CopyFrom(const CNelTagMap& src)
{
    nelarystore::CopyFrom(*this, src, nelarystore::CopyItem<CNelTagDat<T>>);
}

// The payload of a form entry: a text value and, for an upload, the file.
class CNelFormItem {
public:
    CNelString strValue;     // the text, or the uploaded file's name
    CNelString strSaveName;  // generated unique name of an upload
    CNelString strMimeType;  // content type of an upload
    CNelBuffer bufData;      // the uploaded bytes
};

// The request's fields in decoding order; no two share a name.
class CNelForm : public CNelTagMap<CNelFormItem> {
public:
    int Add(const char* pszName, const char* pszValue);
    int SetAt(const char* pszName, const char* pszValue);
    CNelString Value(const char* pszName);
    CNelString Value(const CNelString& strName) { return Value(strName.pszText); }
    CNelString Value(int nIndex);

    // Decoding the request (the form is emptied first): the POST body by its
    // content type, then the query string. Returns the number of entries added.
    int QueryString();
    // Each decoder appends and returns the number of entries it added; a
    // name already present is dropped, so the first occurrence wins.
    int QueryUrlEncoded(const char* pszText);
    int QueryTextPlain(const char* pszText);
    int QueryMultipart(CNelBuffer& body);
};

#endif
