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
inline std::string Run(const char* pszInterpreter, const char* pszScript, const std::string& strData,
                       const std::string& strExtraArg = "")
{
    testutil::TempDir dir;
    testutil::WriteText(dir / "check", pszScript);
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

}  // namespace oraclerun

#endif
