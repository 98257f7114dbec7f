// Storage steps shared by the growable arrays (CNelStrAry, CNelBufAry,
// CNelTagMap, CNelAry). Each array keeps its own members pItems, nCount,
// nCapacity and nGrowStep; these templates work on them. Elements change
// slots by SwapItem, an exchange of their owned blocks: growing, inserting
// and removing never copy an element's text or bytes.
#ifndef NELARYSTORE_H
#define NELARYSTORE_H

#include <climits>
#include <type_traits>

namespace nelarystore {

// The hand-over between slots: the element types exchange their contents.
template <class T>
void SwapItem(T& to, T& from)
{
    to.Swap(from);
}

// Frees every slot: no elements, no storage; nGrowStep remains.
template <class A>
void Release(A& ary)
{
    delete[] ary.pItems;
    ary.pItems = nullptr;
    ary.nCount = 0;
    ary.nCapacity = 0;
}

// The slots a reallocation for nSize elements provides: nGrowStep spare ones
// (none for a negative step), and never fewer than a quarter of nSize, so
// that a long run of Add calls reallocates a logarithmic number of times and
// costs amortised constant time per element.
template <class A>
int CapacityFor(const A& ary, int nSize)
{
    int nSpare = ary.nGrowStep > 0 ? ary.nGrowStep : 0;
    if (nSpare < nSize / 4)
        nSpare = nSize / 4;
    return nSize <= INT_MAX - nSpare ? nSize + nSpare : INT_MAX;
}

// Moves the first nKeep elements into new slots and makes nSize the count.
template <class A>
void Reallocate(A& ary, int nSize, int nKeep)
{
    int nNewCapacity = CapacityFor(ary, nSize);
    auto* pNew = new std::remove_pointer_t<decltype(ary.pItems)>[nNewCapacity];
    for (int i = 0; i < nKeep; i++)
        SwapItem(pNew[i], ary.pItems[i]);
    delete[] ary.pItems;
    ary.pItems = pNew;
    ary.nCapacity = nNewCapacity;
    ary.nCount = nSize;
}

// Growing within the capacity only counts spare slots in, which hold empty
// elements. Shrinking below the count or growing past the capacity
// reallocates; without bKeep the content is discarded first.
template <class A>
void SetSize(A& ary, int nSize, bool bKeep)
{
    if (nSize <= 0) {
        Release(ary);
        return;
    }
    if (nSize >= ary.nCount && nSize <= ary.nCapacity) {
        ary.nCount = nSize;
        return;
    }
    if (!bKeep)
        Release(ary);
    Reallocate(ary, nSize, nSize < ary.nCount ? nSize : ary.nCount);
}

// Makes room at nIndex (inside the elements): the array grows by one and
// the later elements move one slot up. Returns the slot, which now holds an
// empty element, for the caller to hand the new one in.
template <class A>
auto& OpenGap(A& ary, int nIndex)
{
    SetSize(ary, ary.nCount + 1, true);
    for (int i = ary.nCount - 1; i > nIndex; i--)
        SwapItem(ary.pItems[i], ary.pItems[i - 1]);
    return ary.pItems[nIndex];
}

// Hands item over into the slot at nIndex; an index at or past the count
// first grows the array to reach it. item is the caller's own copy, made
// before the array changed: the argument it came from may lie in the slots.
template <class A, class T>
void PutAt(A& ary, int nIndex, T& item)
{
    if (nIndex >= ary.nCount)
        SetSize(ary, nIndex + 1, true);
    SwapItem(ary.pItems[nIndex], item);
}

// As PutAt, but inside the elements the later ones move up to make room.
template <class A, class T>
void InsertAt(A& ary, int nIndex, T& item)
{
    if (nIndex < ary.nCount)
        SwapItem(OpenGap(ary, nIndex), item);
    else
        PutAt(ary, nIndex, item);
}

// Closes the slot at nIndex (inside the elements): the later elements move
// one slot down and the count drops by one. Returns the slot freed at the
// end, which holds the removed element, for the caller to empty the way its
// type does.
template <class A>
auto& CloseGap(A& ary, int nIndex)
{
    for (int i = nIndex; i < ary.nCount - 1; i++)
        SwapItem(ary.pItems[i], ary.pItems[i + 1]);
    return ary.pItems[--ary.nCount];
}

// Takes over the storage of a heap array and deletes it; pAry becomes null.
template <class A>
void TakeOver(A& ary, A*& pAry)
{
    if (pAry == &ary)
        return;
    Release(ary);
    if (!pAry)
        return;
    ary.pItems = pAry->pItems;
    ary.nCount = pAry->nCount;
    ary.nCapacity = pAry->nCapacity;
    ary.nGrowStep = pAry->nGrowStep;
    pAry->pItems = nullptr;
    pAry->nCount = 0;
    pAry->nCapacity = 0;
    delete pAry;
    pAry = nullptr;
}

// Makes the array a copy of src, growth step included: the one place where
// elements are copied.
template <class A>
void CopyFrom(A& ary, const A& src)
{
    ary.nGrowStep = src.nGrowStep;
    SetSize(ary, src.nCount, false);
    for (int i = 0; i < src.nCount; i++)
        ary.pItems[i] = src.pItems[i];
}

}  // namespace nelarystore

#endif
