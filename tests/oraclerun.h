// Runs an independent implementation (a Python or Perl script) once over a
// whole batch of cases: the script gets a data file of lines of hex fields
// and prints its findings, ending with "checked N bad M".
#ifndef ORACLERUN_H
#define ORACLERUN_H

#include <string>
#include <vector>

#include "testutil.h"

namespace oraclerun {

inline std::string Hex(const std::string& s)
{
    static const char* digits = "0123456789abcdef";
    std::string r;
    for (unsigned char c : s) {
        r += digits[c >> 4];
        r += digits[c & 15];
    }
    return r.empty() ? "-" : r;
}

// One line of the data file: each field in hex ("-" for an empty one).
inline std::string Line(const std::vector<std::string>& fields)
{
    std::string strLine;
    for (const std::string& f : fields)
        strLine += (strLine.empty() ? "" : " ") + Hex(f);
    return strLine + "\n";
}

// Runs "INTERPRETER script data [extra]" in a scratch directory and returns
// what it printed (standard error included).
inline std::string Run(const char* pszInterpreter, const std::string& strScript, const std::string& strData,
                       const std::string& strExtraArg = "")
{
    testutil::TempDir dir;
    testutil::WriteText(dir / "check", strScript);
    testutil::WriteText(dir / "data.txt", strData);
    std::string strCmd = std::string(pszInterpreter) + " '" + dir / "check" + "' '" + dir / "data.txt" + "'";
    if (!strExtraArg.empty())
        strCmd += " '" + strExtraArg + "'";
    strCmd += " 2>&1";
    testutil::Captured result = testutil::RunShell(strCmd);
    if (result.nStatus != 0)
        result.strOut += "\n(" + std::string(pszInterpreter) + " failed)";
    return result.strOut;
}

// The summary the scripts end with, for lines of data.
inline std::string Clean(size_t nLines)
{
    return "checked " + std::to_string(nLines) + " bad 0";
}

// Python: jis_x0208(ch) tells whether ISO-2022-JP's ESC $ B carries the
// character: its iso2022_jp form, or its cp932 form on a JIS X 0208 cell
// (rows 1..84 without row 13) that iso2022_jp reads, as ～ on the cell of 〜.
const char* const PY_JIS_X0208 = R"PY(
def jis_x0208(ch):
    try:
        if ch.encode('iso2022_jp').startswith(b'\x1b$B'):
            return True
    except UnicodeEncodeError:
        pass
    try:
        b = ch.encode('cp932')
    except UnicodeEncodeError:
        return False
    if len(b) != 2:
        return False
    p = (b[0] - (0x81 if b[0] < 0xa0 else 0xc1)) * 188 + b[1] - (0x40 if b[1] < 0x7f else 0x41)
    if p // 94 > 0x53 or p // 94 == 12:
        return False
    try:
        (b'\x1b$B' + bytes([0x21 + p // 94, 0x21 + p % 94]) + b'\x1b(B').decode('iso2022_jp')
        return True
    except UnicodeDecodeError:
        return False
)PY";

}  // namespace oraclerun

#endif
