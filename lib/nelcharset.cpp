/*
 * Names, recognises and converts the encodings of texts. Detect applies its tests from the
 * strictest to the loosest and takes the first that decides; Convert relies on it whenever the
 * source code it was given does not fit the text, and then has kanji_main do the conversion.
 * Validity in Shift_JIS or EUC-JP is found by a trial conversion to UTF-8. No state is kept
 * between calls.
 */
#include "nelcharset.h"

#include <cstring>
#include <strings.h>
#include <string>

#include "nelkanji.h"
#include "nelunicode.h"

namespace {

// True when every byte sequence of the text is a character of nCode.
bool IsValidIn(const char* psz, int nCode)
{
    // The converted text is dropped; only the number of replaced sequences matters.
    int nReplaced = 0;
    CNelUnicode::ToUtf8(nCode, psz, static_cast<int>(std::strlen(psz)), &nReplaced);
    return nReplaced == 0;
}

// The converter's letter for reading (bInput) or writing a code.
char Letter(int nCode, bool bInput)
{
    // A code not listed is treated as Shift_JIS.
    switch (nCode) {
    case CNelCharset::UTF8:
        return bInput ? 'W' : 'w';
    case CNelCharset::EUCJP:
        return bInput ? 'E' : 'e';
    case CNelCharset::JIS:
        return bInput ? 'J' : 'j';
    default:
        return bInput ? 'S' : 's';
    }
}

}  // namespace

int CNelCharset::FromName(const char* pszName)
{
    CNelString strName(pszName);
    strName.Trim();
    if (*strName.pszText == '\0')
        return NONE;
    static const struct {
        const char* pszName;
        int nCode;
    } names[] = {{"utf-8", UTF8}, {"shift_jis", SJIS}, {"euc-jp", EUCJP}};
    for (const auto& name : names)
        if (strcasecmp(strName.pszText, name.pszName) == 0)
            return name.nCode;
    return -1;
}

// FromName accepts the names given here for the three codes, so a code survives the way through
// its name.
const char* CNelCharset::Name(int nCode)
{
    switch (nCode) {
    case UTF8:
        return "UTF-8";
    case SJIS:
        return "Shift_JIS";
    case EUCJP:
        return "EUC-JP";
    default:
        return "";
    }
}

int CNelCharset::Detect(const char* psz, int nPrefer)
{
    if (psz == nullptr)
        return NONE;
    int nUtf8 = CNelUnicode::IsUtf8(psz);
    // A negative result means invalid UTF-8, and only then do the later tests run; 0 means ASCII
    // alone.
    if (nUtf8 >= 0)
        return nUtf8 > 0 ? UTF8 : NONE;
    if ((nPrefer == SJIS || nPrefer == EUCJP) && IsValidIn(psz, nPrefer))
        return nPrefer;
    bool bSjis = IsValidIn(psz, SJIS), bEuc = IsValidIn(psz, EUCJP);
    // Validity decides only when exactly one of the two codes fits; when both or neither do,
    // IsCode is asked, and an answer other than EUC-JP or JIS becomes Shift_JIS.
    if (bSjis != bEuc)
        return bSjis ? SJIS : EUCJP;
    int nCode = CNelString::IsCode(psz);
    return nCode == EUCJP || nCode == JIS ? nCode : SJIS;
}

CNelString CNelCharset::Convert(const char* psz, int nCode, int nFrom)
{
    if (psz == nullptr)
        return CNelString();
    if (nCode != UTF8 && nCode != SJIS && nCode != EUCJP)
        return CNelString(psz);
    bool bFromValid = nFrom == UTF8 ? CNelUnicode::IsUtf8(psz) >= 0
                      : nFrom == SJIS || nFrom == EUCJP ? IsValidIn(psz, nFrom)
                                                        : false;
    // The target code is passed as the preference, so a text already valid in Shift_JIS or EUC-JP
    // as wanted is returned unchanged below. For ASCII, Detect gives NONE whatever nFrom said.
    if (!bFromValid || CNelUnicode::IsUtf8(psz) == 0)
        nFrom = Detect(psz, nCode);
    if (nFrom == NONE || nFrom == nCode)
        return CNelString(psz);
    // "x" keeps half-width katakana, "m0" leaves encoded-words as they are.
    char szOptions[] = {'-', Letter(nFrom, true), Letter(nCode, false), 'x', 'm', '0', '\0'};
    // For UTF-8 text wanted in Shift_JIS the options read "-Wsxm0".
    return kanji_main(szOptions, psz, static_cast<int>(std::strlen(psz)));
}

const char* CNelCharset::Colon(int nCode)
{
    switch (nCode) {
    case UTF8:
        return "\xEF\xBC\x9A";
    case EUCJP:
        return "\xA1\xA7";
    default:
        return "\x81\x46";
    }
}
