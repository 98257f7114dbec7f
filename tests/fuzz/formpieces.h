// The body of the two text decoder targets: fields already in the form, then
// the text, decoded and compared with the model.
#ifndef NEL_FORMPIECES_H
#define NEL_FORMPIECES_H

#include "formmodel.h"

namespace formmodel {

// Input: names already present, separated by "&", then a zero byte and the
// text; without a zero byte the whole input is the text. A text ends at its
// first zero byte anyway, so nothing of a real request is lost.
inline void CheckTextDecoder(const uint8_t* pData, size_t nSize, bool bDecode)
{
    std::string strInput(reinterpret_cast<const char*>(pData), nSize);
    size_t nZero = strInput.find('\0');
    std::string strPresent = nZero == std::string::npos ? "" : strInput.substr(0, nZero);
    std::string strText = nZero == std::string::npos ? strInput : strInput.substr(nZero + 1);

    CNelForm form;
    Model model;
    fuzzutil::Input names(reinterpret_cast<const uint8_t*>(strPresent.data()), strPresent.size());
    while (!names.Empty()) {
        Field field;
        field.strName = names.Until('&');
        field.strValue = "present";
        if (form.Add(field.strName.c_str(), "present") >= 0)
            model.Add(field);
    }
    int nBefore = form.nCount;
    int nAdded =
        bDecode ? form.QueryUrlEncoded(strText.c_str()) : form.QueryTextPlain(strText.c_str());
    FUZZ_CHECK(nAdded == form.nCount - nBefore, "returned " + std::to_string(nAdded));
    AddPieces(model, strText, bDecode);
    ExpectForm(form, 0, model, strInput);
}

}  // namespace formmodel

#endif
