// The shape of ISO-2022-JP text as the converter writes it for a mail body:
// 7-bit, only the designations of JIS X 0208 and ASCII, and back in ASCII at
// every line end and at the end.
#ifndef NEL_JISCHECK_H
#define NEL_JISCHECK_H

#include <string>

#include "fuzzutil.h"

namespace jischeck {

// "" when the text has that shape, else what is wrong with it.
inline std::string Fault(const std::string& strJis)
{
    bool bKanji = false;
    for (size_t i = 0; i < strJis.size(); i++) {
        unsigned char c = strJis[i];
        std::string strAt = " at " + std::to_string(i);
        if (c >= 0x80)
            return "8-bit byte" + strAt;
        if (c == 0x1B) {
            std::string strEscape = strJis.substr(i, 3);
            if (strEscape != "\x1b$B" && strEscape != "\x1b(B")
                return "escape " + fuzzutil::Hex(strEscape) + strAt;
            bKanji = strEscape == "\x1b$B";
            i += 2;
        } else if (c == '\n' && bKanji) {
            return "line ends in kanji mode" + strAt;
        }
    }
    return bKanji ? "text ends in kanji mode" : "";
}

}  // namespace jischeck

#endif
