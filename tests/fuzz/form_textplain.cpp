// CNelForm::QueryTextPlain against the model of the plain-text format.
#include "formpieces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    formmodel::CheckTextDecoder(pData, nSize, false);
    return 0;
}
