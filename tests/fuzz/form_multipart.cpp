// CNelForm::QueryMultipart against the model of the multipart format: every
// field and upload as the body holds it, nothing read outside the body.
#include "formmodel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    std::string strBody(reinterpret_cast<const char*>(pData), nSize);
    // An exact-size copy: the sanitizer catches any read past its end.
    CNelBuffer body(strBody.data(), static_cast<unsigned int>(strBody.size()));
    CNelForm form;
    int nAdded = form.QueryMultipart(body);
    FUZZ_CHECK(nAdded == form.nCount, "returned " + std::to_string(nAdded));
    formmodel::Model model;
    if (formmodel::AddMultipart(model, strBody))
        formmodel::ExpectForm(form, 0, model, strBody);
    return 0;
}
