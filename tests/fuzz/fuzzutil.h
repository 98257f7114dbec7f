// Helpers shared by the fuzz targets: property checks that stop the run
// where libFuzzer sees them, reading structured values out of the fuzzer's
// bytes, and one scratch directory per process.
#ifndef NEL_FUZZUTIL_H
#define NEL_FUZZUTIL_H

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testutil.h"

// A property that does not hold aborts: libFuzzer (or the replay driver)
// reports it with the input as the reproducer. `what` is built only then.
#define FUZZ_CHECK(cond, what)                                            \
    do {                                                                  \
        if (!(cond))                                                      \
            fuzzutil::Fail(__FILE__, __LINE__, #cond, std::string(what)); \
    } while (0)

namespace fuzzutil {

// The bytes as hex pairs, for the report of a broken property.
inline std::string Hex(const std::string& s)
{
    static const char* const pszDigits = "0123456789abcdef";
    std::string strHex;
    for (unsigned char c : s) {
        if (!strHex.empty())
            strHex += ' ';
        strHex += pszDigits[c >> 4];
        strHex += pszDigits[c & 15];
    }
    return strHex;
}

[[noreturn]] inline void Fail(const char* pszFile, int nLine, const char* pszCond,
                              const std::string& strWhat)
{
    std::fprintf(stderr, "\n*** property failed at %s:%d: %s\n%s\n", pszFile, nLine, pszCond,
                 strWhat.c_str());
    std::fflush(stderr);
    std::abort();
}

// Reads the fuzzer's bytes front to back; past the end every read gives
// zeros or empty texts, so a target never has to check the length first.
class Input {
public:
    Input(const uint8_t* pData, size_t nSize) : m_p(pData), m_n(nSize) {}

    bool Empty() const { return m_n == 0; }
    uint8_t Byte()
    {
        if (m_n == 0)
            return 0;
        m_n--;
        return *m_p++;
    }
    // The bytes up to the next cSep (which is consumed), or all that is left.
    std::string Until(char cSep)
    {
        size_t i = 0;
        while (i < m_n && m_p[i] != static_cast<uint8_t>(cSep))
            i++;
        std::string str(reinterpret_cast<const char*>(m_p), i);
        size_t nTaken = i < m_n ? i + 1 : i;
        m_p += nTaken;
        m_n -= nTaken;
        return str;
    }
    std::string Rest()
    {
        std::string str(reinterpret_cast<const char*>(m_p), m_n);
        m_p += m_n;
        m_n = 0;
        return str;
    }
    template <class T, size_t N>
    const T& Pick(const T (&table)[N])
    {
        return table[Byte() % N];
    }

private:
    const uint8_t* m_p;
    size_t m_n;
};

// The process's scratch directory, removed at exit. The runner points TMPDIR
// into the fuzz build, so a crashed run leaves nothing elsewhere.
inline const std::string& ScratchDir()
{
    static testutil::TempDir dir;
    if (dir.strPath.empty())
        Fail(__FILE__, __LINE__, "mkdtemp", "no scratch directory");
    return dir.strPath;
}

// Makes the scratch directory the working directory: the library reads and
// writes its files relative to it.
inline void EnterScratchDir()
{
    if (chdir(ScratchDir().c_str()) != 0)
        Fail(__FILE__, __LINE__, "chdir", ScratchDir());
}

}  // namespace fuzzutil

#endif
