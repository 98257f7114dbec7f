// CNelForm::QueryUrlEncoded against the model of the URL-encoded format.
#include "formpieces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    formmodel::CheckTextDecoder(pData, nSize, true);
    return 0;
}
