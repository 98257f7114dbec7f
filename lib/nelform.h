// The decoded fields of a request, and the ordered tag map behind it.
#ifndef NELFORM_H
#define NELFORM_H

#include <cstring>
#include <vector>

#include "nelarystore.h"
#include "nelbuffer.h"
#include "nelstring.h"

// One named entry of a tag map.
template <class T>
class CNelTagDat {
public:
    CNelString strTag;
    T data;

    void Swap(CNelTagDat& dat)
    {
        strTag.Swap(dat.strTag);
        nelarystore::SwapItem(data, dat.data);
    }
};

// One slot of a CNelTagIndex: an entry position and the hash of its name.
struct CNelTagSlot {
    int nPos;  // -1: free
    unsigned int nHash;
};

// Where each name first occurs among a tag map's entries: a hash table of
// entry positions beside the ordered entries, so that a lookup by name does
// not walk them. It holds positions only and compares the names the entries
// hold at the time of the lookup.
class CNelTagIndex {
public:
    std::vector<CNelTagSlot> arySlots;  // a power of two of them, or none
    int nUsed;                          // slots holding a position
    bool bValid;                        // false: to be rebuilt before the next lookup
    bool bDuplicates;                   // some name occurs more than once among the entries

    CNelTagIndex() : nUsed(0), bValid(true), bDuplicates(false) {}

    // The hash of a name: seeded once per process, so that a request cannot
    // choose names that all meet in one slot.
    static unsigned int Hash(const char* psz);
    void Clear()
    {
        arySlots.clear();
        nUsed = 0;
        bValid = true;
        bDuplicates = false;
    }
    void Invalidate() { bValid = false; }

    // Position of the first entry named psz (not null) among nCount entries; -1 if none.
    template <class E>
    int Find(const char* psz, const E* pItems, int nCount)
    {
        if (!bValid)
            Rebuild(pItems, nCount);
        if (arySlots.empty())
            return -1;
        unsigned int nHash = Hash(psz);
        size_t nMask = arySlots.size() - 1;
        for (size_t i = nHash & nMask;; i = (i + 1) & nMask) {
            const CNelTagSlot& slot = arySlots[i];
            if (slot.nPos < 0)
                return -1;
            if (slot.nHash == nHash && std::strcmp(TagOf(pItems[slot.nPos]), psz) == 0)
                return slot.nPos;
        }
    }

    // Records the entry just appended at nPos, unless an earlier entry has its name.
    template <class E>
    void Add(int nPos, const E* pItems)
    {
        if (!bValid)
            return;  // the rebuild will take it in
        if ((size_t)(nUsed + 1) * 2 > arySlots.size())
            Resize(arySlots.size() < 16 ? 16 : arySlots.size() * 2);
        const char* psz = TagOf(pItems[nPos]);
        unsigned int nHash = Hash(psz);
        size_t nMask = arySlots.size() - 1;
        for (size_t i = nHash & nMask;; i = (i + 1) & nMask) {
            CNelTagSlot& slot = arySlots[i];
            if (slot.nPos < 0) {
                slot.nPos = nPos;
                slot.nHash = nHash;
                nUsed++;
                return;
            }
            if (slot.nHash == nHash && std::strcmp(TagOf(pItems[slot.nPos]), psz) == 0) {
                bDuplicates = true;
                return;
            }
        }
    }

    // Follows the removal of the entry at nPos, before it is closed up: the
    // next entry of its name, if any, takes its place, and every later
    // position moves down by one.
    template <class E>
    void Remove(int nPos, const E* pItems, int nCount)
    {
        if (!bValid || arySlots.empty())
            return;
        const char* psz = TagOf(pItems[nPos]);
        unsigned int nHash = Hash(psz);
        size_t nMask = arySlots.size() - 1;
        size_t i = nHash & nMask;
        while (arySlots[i].nPos != nPos) {
            if (arySlots[i].nPos < 0) {
                Invalidate();  // not where it belongs: build the index anew
                return;
            }
            i = (i + 1) & nMask;
        }
        Erase(i);
        for (int k = nPos + 1; bDuplicates && k < nCount; k++) {
            if (std::strcmp(TagOf(pItems[k]), psz) == 0) {
                Add(k, pItems);
                break;
            }
        }
        for (CNelTagSlot& slot : arySlots)
            if (slot.nPos > nPos)
                slot.nPos--;
    }

    template <class E>
    void Rebuild(const E* pItems, int nCount)
    {
        Clear();
        size_t nSlots = 16;
        while (nSlots < (size_t)nCount * 2)
            nSlots *= 2;
        arySlots.assign(nCount > 0 ? nSlots : 0, CNelTagSlot{-1, 0});
        for (int i = 0; i < nCount; i++)
            Add(i, pItems);
    }

private:
    template <class E>
    static const char* TagOf(const E& item)
    {
        return item.strTag.pszText ? item.strTag.pszText : "";
    }
    // Spreads the slots over a table of nSlots by their stored hashes.
    void Resize(size_t nSlots);
    // Frees slot i, moving later slots of its run back so every probe still finds them.
    void Erase(size_t i);
};

// An ordered array of named entries; lookups take the first exact match.
// Names change only through the map's own operations, which keep the index
// in step with the entries.
template <class T>
class CNelTagMap {
public:
    CNelTagDat<T>* pItems;  // null when nothing is allocated
    int nCount;             // entries in use
    int nCapacity;          // entries allocated
    int nGrowStep;          // spare entries added on each reallocation (see nelarystore.h)
    mutable CNelTagIndex index;  // first entry of each name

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
    // The same with the caller's own tag and data, which move in without a
    // copy and are left empty.
    int Adopt(CNelString& strTag, T& data);

private:
    void CopyFrom(const CNelTagMap& src);
};

template <class T>
void CNelTagMap<T>::SetSize(int n, bool bKeep)
{
    nelarystore::SetSize(*this, n, bKeep);
    index.Invalidate();
}

template <class T>
void CNelTagMap<T>::RemoveAll()
{
    nelarystore::Release(*this);
    index.Clear();
}

template <class T>
void CNelTagMap<T>::RemoveAt(const char* pszTag)
{
    int nIndex = Find(pszTag);
    if (nIndex < 0)
        return;
    index.Remove(nIndex, pItems, nCount);
    nelarystore::CloseGap(*this, nIndex) = CNelTagDat<T>();
}

template <class T>
int CNelTagMap<T>::Find(const char* pszTag) const
{
    return index.Find(pszTag == nullptr ? "" : pszTag, pItems, nCount);
}

template <class T>
int CNelTagMap<T>::Append(const char* pszTag, const T& data)
{
    // The arguments may point into pItems, which a reallocation releases.
    CNelString strTag(pszTag);
    T copy(data);
    return Adopt(strTag, copy);
}

template <class T>
int CNelTagMap<T>::Adopt(CNelString& strTag, T& data)
{
    nelarystore::SetSize(*this, nCount + 1, true);
    CNelTagDat<T>& item = pItems[nCount - 1];
    item.strTag.Swap(strTag);
    nelarystore::SwapItem(item.data, data);
    index.Add(nCount - 1, pItems);
    return nCount - 1;
}

template <class T>
void CNelTagMap<T>::CopyFrom(const CNelTagMap& src)
{
    nelarystore::CopyFrom(*this, src);
    index = src.index;  // the same names at the same positions
}

// The payload of a form entry: a text value and, for an upload, the file.
class CNelFormItem {
public:
    CNelString strValue;     // the text, or the uploaded file's name
    CNelString strSaveName;  // generated unique name of an upload
    CNelString strMimeType;  // content type of an upload
    CNelBuffer bufData;      // the uploaded bytes

    void Swap(CNelFormItem& item)
    {
        strValue.Swap(item.strValue);
        strSaveName.Swap(item.strSaveName);
        strMimeType.Swap(item.strMimeType);
        bufData.Swap(item.bufData);
    }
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
