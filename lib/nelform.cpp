#include "nelform.h"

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
