// The converter on valid Japanese text: the same characters written in
// Shift_JIS, EUC-JP and ISO-2022-JP by this file's own encoders must convert
// into one another exactly, and Shift_JIS -> "-j" -> "-s" gives the input back.
//
// Valid text is made from the input: ASCII without ESC, SO, SI, CR, NUL and
// "=?" (those steer the converter: escapes, shifts, line-end handling, the
// text end, encoded-words), and the characters of JIS X 0208 (the cells the
// standard fills in rows 1 to 84). The first double-byte character is taken
// from rows 1 to 62, whose Shift_JIS lead byte (0x81..0x9F) settles the
// code: text that starts with a character valid in both 8-bit codes is read
// as EUC-JP by design.
#include <string>

#include "fuzzutil.h"
#include "jischeck.h"
#include "nelkanji.h"
#include "nelunicode.h"

namespace {

struct Text {
    std::string strSjis, strEuc, strJis;
    bool bKanji = false;  // the ISO-2022-JP writer is in JIS X 0208 mode
};

void AddAscii(Text& text, char c)
{
    if (text.bKanji)
        text.strJis += "\x1b(B";
    text.bKanji = false;
    text.strSjis += c;
    text.strEuc += c;
    text.strJis += c;
}

// Row and cell 1..94.
void AddKanji(Text& text, int nRow, int nCell)
{
    int j1 = nRow + 0x20, j2 = nCell + 0x20;
    if (!text.bKanji)
        text.strJis += "\x1b$B";
    text.bKanji = true;
    text.strJis += static_cast<char>(j1);
    text.strJis += static_cast<char>(j2);
    text.strEuc += static_cast<char>(j1 | 0x80);
    text.strEuc += static_cast<char>(j2 | 0x80);
    text.strSjis += static_cast<char>(((j1 + 1) >> 1) + (j1 < 0x5F ? 0x70 : 0xB0));
    text.strSjis += static_cast<char>(j2 + ((j1 & 1) ? (j2 < 0x60 ? 0x1F : 0x20) : 0x7E));
}

bool IsSteering(unsigned char c)
{
    return c == 0 || c == 0x1B || c == 0x0E || c == 0x0F || c == '\r';
}

Text MakeText(fuzzutil::Input& in)
{
    Text text;
    bool bFirstKanji = true;
    while (!in.Empty()) {
        unsigned char c = in.Byte();
        if (c < 0x80) {
            bool bWordStart =
                c == '?' && !text.strSjis.empty() && text.strSjis.back() == '=' && !text.bKanji;
            if (!IsSteering(c) && !bWordStart)
                AddAscii(text, static_cast<char>(c));
            continue;
        }
        int nIndex = ((c & 0x7F) << 8 | in.Byte()) % (84 * 94);
        int nRow = nIndex / 94 + 1;
        if (bFirstKanji)
            nRow = (nRow - 1) % 62 + 1;
        int nCell = nIndex % 94 + 1;
        if (!CNelUnicode::IsJisX0208(nRow + 0x20, nCell + 0x20))
            continue;  // an empty cell or an extension row: ISO-2022-JP writes it as 〓
        bFirstKanji = false;
        AddKanji(text, nRow, nCell);
    }
    if (text.bKanji)
        text.strJis += "\x1b(B";
    return text;
}

std::string Convert(const char* pszOptions, const std::string& strInput)
{
    CNelString str = kanji_main(pszOptions, strInput.data(), static_cast<int>(strInput.size()));
    return str.pszText;
}

void Expect(const char* pszWhat, const std::string& strGot, const std::string& strWant,
            const Text& text)
{
    FUZZ_CHECK(strGot == strWant, std::string(pszWhat) + "\n got:  " + fuzzutil::Hex(strGot) +
                                      "\n want: " + fuzzutil::Hex(strWant) +
                                      "\n Shift_JIS input: " + fuzzutil::Hex(text.strSjis));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    fuzzutil::Input in(pData, nSize);
    Text text = MakeText(in);

    std::string strJis = Convert("-j", text.strSjis);
    std::string strFault = jischeck::Fault(strJis);
    FUZZ_CHECK(strFault.empty(), "\"-j\" output: " + strFault + "\n " + fuzzutil::Hex(strJis) +
                                     "\n Shift_JIS input: " + fuzzutil::Hex(text.strSjis));
    Expect("Shift_JIS -j -s", Convert("-s", strJis), text.strSjis, text);

    Expect("Shift_JIS -e", Convert("-e", text.strSjis), text.strEuc, text);
    Expect("EUC-JP -s", Convert("-s", text.strEuc), text.strSjis, text);
    Expect("ISO-2022-JP -s", Convert("-s", text.strJis), text.strSjis, text);
    Expect("ISO-2022-JP -e", Convert("-e", text.strJis), text.strEuc, text);
    Expect("EUC-JP -j -e", Convert("-e", Convert("-j", text.strEuc)), text.strEuc, text);
    return 0;
}
