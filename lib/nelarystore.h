// Storage steps shared by the growable arrays (CNelStrAry, CNelBufAry,
// CNelTagMap, CNelAry). Each array keeps its own members pItems, nCount,
// nCapacity and nGrowStep; these templates work on them. Where a step moves
// elements into new slots, the array names how an element is handed over:
// CopyItem, or an exchange of the owned block where the type allows it.
#ifndef NELARYSTORE_H
#define NELARYSTORE_H

#include <type_traits>

namespace nelarystore {

// The plain hand-over: a copy by assignment.
template <class T>
void CopyItem(T& to, T& from)
{
    to = from;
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

// Moves the first nKeep elements into nSize + nGrowStep new slots (a
// negative step adds none) and makes nSize the count.
template <class A, class F>
void Reallocate(A& ary, int nSize, int nKeep, F fnHandOver)
{
    int nNewCapacity = nSize + (ary.nGrowStep > 0 ? ary.nGrowStep : 0);
    auto* pNew = new std::remove_pointer_t<decltype(ary.pItems)>[nNewCapacity];
    for (int i = 0; i < nKeep; i++)
        fnHandOver(pNew[i], ary.pItems[i]);
    delete[] ary.pItems;
    ary.pItems = pNew;
    ary.nCapacity = nNewCapacity;
    ary.nCount = nSize;
}

// Growing within the capacity only counts spare slots in, which hold empty
// elements. Shrinking below the count or growing past the capacity
// reallocates; without bKeep the content is discarded first.
template <class A, class F>
void SetSize(A& ary, int nSize, bool bKeep, F fnHandOver)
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
    Reallocate(ary, nSize, nSize < ary.nCount ? nSize : ary.nCount, fnHandOver);
}

// Makes room at nIndex (inside the elements): the array grows by one and
// the later elements move one slot up by assignment. Returns the slot, which
// still holds its old element, for the caller to hand the new one in.
template <class A, class F>
auto& OpenGap(A& ary, int nIndex, F fnHandOver)
{
    SetSize(ary, ary.nCount + 1, true, fnHandOver);
    for (int i = ary.nCount - 1; i > nIndex; i--)
        ary.pItems[i] = ary.pItems[i - 1];
    return ary.pItems[nIndex];
}

// Hands item over into the slot at nIndex; an index at or past the count
// first grows the array to reach it. item is the caller's own copy, made
// before the array changed: the argument it came from may lie in the slots.
template <class A, class T, class F>
void PutAt(A& ary, int nIndex, T& item, F fnHandOver)
{
    if (nIndex >= ary.nCount)
        SetSize(ary, nIndex + 1, true, fnHandOver);
    fnHandOver(ary.pItems[nIndex], item);
}

// As PutAt, but inside the elements the later ones move up to make room.
template <class A, class T, class F>
void InsertAt(A& ary, int nIndex, T& item, F fnHandOver)
{
    if (nIndex < ary.nCount)
        fnHandOver(OpenGap(ary, nIndex, fnHandOver), item);
    else
        PutAt(ary, nIndex, item, fnHandOver);
}

// Closes the slot at nIndex (inside the elements): the later elements move
// one slot down by assignment and the count drops by one. Returns the slot
// freed at the end, for the caller to empty the way its type does.
template <class A>
auto& CloseGap(A& ary, int nIndex)
{
    for (int i = nIndex; i < ary.nCount - 1; i++)
        ary.pItems[i] = ary.pItems[i + 1];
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

// Makes the array a copy of src, growth step included.
template <class A, class F>
void CopyFrom(A& ary, const A& src, F fnHandOver)
{
    ary.nGrowStep = src.nGrowStep;
    SetSize(ary, src.nCount, false, fnHandOver);
    for (int i = 0; i < src.nCount; i++)
        ary.pItems[i] = src.pItems[i];
}

}  // namespace nelarystore

#endif
