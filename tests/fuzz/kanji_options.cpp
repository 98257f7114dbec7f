// kanji_main with an option string put together from the input out of the
// documented option letters and long options, on the rest of the input.
// Beyond what the sanitizers see, it checks what holds for every option
// string: no conversion fails (a pair reaching an unassembled stage would
// fail it), nothing of one call reaches the next, empty input gives empty
// output, "-t" copies, ASCII text without encoded-words passes "-j"
// unchanged, and "-j" writes 7-bit text back in ASCII at every line end.
#include <string>

#include "fuzzutil.h"
#include "jischeck.h"
#include "nelkanji.h"

namespace {

// Every letter with each of its documented arguments.
const char* const kLetters[] = {
    "j",  "n",   "s",  "e",     "J",  "E",  "S",  "l",  "X",  "x",  "Z",  "Z1", "Z2",
    "Z3", "B",   "B1", "B2",    "M",  "MB", "MQ", "mB", "mQ", "mN", "mS", "m0", "m",
    "u",  "b",   "t",  "r",     "c",  "d",  "Lu", "Lm", "Lw", "L0", "L",  "f",  "f1",
    "f8", "f72", "f0", "f9000", "i@", "iB", "i",  "oB", "oJ", "oH", "o",  "-",
};

const char* const kLongOptions[] = {
    "base64",     "euc",  "euc-input", "fj",         "help",  "jis",
    "jis-input",  "mac",  "mime",      "mime-input", "msdos", "sjis",
    "sjis-input", "unix", "version",   "windows",    "eucx",  "",
};

// Byte 0: letter count (low 3 bits), a long option (bit 3), no leading "-"
// (bit 4). Then one byte per letter and one for the long option.
std::string MakeOptions(fuzzutil::Input& in)
{
    uint8_t nShape = in.Byte();
    std::string strOptions = (nShape & 0x10) ? "" : "-";
    for (int i = 0; i < (nShape & 7); i++)
        strOptions += in.Pick(kLetters);
    if (nShape & 8)
        strOptions += std::string("--") + in.Pick(kLongOptions);
    return strOptions;
}

std::string Convert(const std::string& strOptions, const std::string& strInput)
{
    CNelString str =
        kanji_main(strOptions.c_str(), strInput.data(), static_cast<int>(strInput.size()));
    return str.pszText;
}

bool IsPlainAscii(const std::string& s)
{
    for (unsigned char c : s)
        if (!(c >= 0x20 && c < 0x7F) && c != '\t' && c != '\n')
            return false;
    return s.find("=?") == std::string::npos;
}

// Input whose "-j" output must be well-formed ISO-2022-JP: escapes and
// shifts included (a broken escape writes no ESC and no 8-bit byte). A zero
// byte ends the result, which may cut it in kanji mode, and is left out.
bool HoldsNoZero(const std::string& s)
{
    return s.find('\0') == std::string::npos;
}

std::string Case(const std::string& strOptions, const std::string& strInput)
{
    return "\n options: \"" + strOptions + "\"\n input: " + fuzzutil::Hex(strInput);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    fuzzutil::Input in(pData, nSize);
    std::string strOptions = MakeOptions(in);
    std::string strInput = in.Rest();

    std::string strFirst = Convert(strOptions, strInput);
    FUZZ_CHECK(nelkanji::error_f == 0, "the conversion failed" + Case(strOptions, strInput));
    // A conversion with other options on other text in between must not
    // change the result: the state is reset at every call.
    Convert("-jM", strInput + "\x1b$B\x30" + strInput);
    Convert("-mBef8", strInput.substr(strInput.size() / 2));
    std::string strAgain = Convert(strOptions, strInput);
    FUZZ_CHECK(strAgain == strFirst, "a second call differs:\n first: " + fuzzutil::Hex(strFirst) +
                                         "\n again: " + fuzzutil::Hex(strAgain) +
                                         Case(strOptions, strInput));

    FUZZ_CHECK(Convert(strOptions, "").empty(), "empty input gave output" + Case(strOptions, ""));
    std::string strCopy = Convert("-t", strInput);
    FUZZ_CHECK(strCopy == strInput.c_str(), "\"-t\" changed the text" + Case("-t", strInput));
    std::string strJis = Convert("-j", strInput);
    if (IsPlainAscii(strInput))
        FUZZ_CHECK(strJis == strInput, "\"-j\" changed ASCII text" + Case("-j", strInput));
    if (HoldsNoZero(strInput)) {
        std::string strFault = jischeck::Fault(strJis);
        FUZZ_CHECK(strFault.empty(),
                   "\"-j\" output: " + strFault + "\n " + fuzzutil::Hex(strJis) + Case("-j", strInput));
    }
    return 0;
}
