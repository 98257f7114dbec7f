// nel-bench: the helpers of bench/run that need no benchmark library.
//
//   nel-bench sjis BYTES                 a Shift_JIS text of BYTES bytes on stdout
//   nel-bench multipart BYTES            a multipart/form-data body for the sample
//                                        form with an upload of BYTES bytes
//   nel-bench kanji-mem BYTES [OPTIONS]  converts a text of BYTES bytes once;
//                                        prints its time and the peak memory
//   nel-bench text sjis|euc BYTES        Japanese text in Shift_JIS or EUC-JP
//                                        that iconv and Python's codecs also
//                                        take (JIS X 0208 and ASCII only)
//   nel-bench convert OPTIONS FILE       converts FILE with kanji_main and
//                                        writes the result on stdout, as a
//                                        whole-process conversion command
//   nel-bench fields COUNT               a URL-encoded confirmation request for
//                                        the sample form with COUNT more fields
//
// Results are printed as key=value lines. The exit status is 0 on success,
// 1 on wrong usage and 2 when the output cannot be written.
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "nelkanji.h"
#include "sjistext.h"

namespace {

const char szBoundary[] = "----nelbenchBoundary7MA4YWxkTrZu0gW";

double NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

long MaxRssKb()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

bool ParseSize(const char* psz, size_t& n)
{
    char* pEnd = nullptr;
    unsigned long long v = std::strtoull(psz, &pEnd, 10);
    if (pEnd == psz || *pEnd != '\0')
        return false;
    n = (size_t)v;
    return true;
}

bool WriteAll(const std::string& str)
{
    return std::fwrite(str.data(), 1, str.size(), stdout) == str.size() && std::fflush(stdout) == 0;
}

int CmdSjis(size_t nBytes)
{
    return WriteAll(nelbench::ShiftJisText(nBytes)) ? 0 : 2;
}

int CmdText(const std::string& strCode, size_t nBytes)
{
    std::string str = nelbench::ShiftJisText(nBytes, 1, false);
    if (strCode == "euc")
        str = nelbench::EucJpFromShiftJis(str);
    return WriteAll(str) ? 0 : 2;
}

// What a conversion command does: read the file, convert, write.
int CmdConvert(const char* pszOptions, const char* pszFile)
{
    FILE* fp = std::fopen(pszFile, "rb");
    if (!fp) {
        std::fprintf(stderr, "nel-bench: cannot read %s\n", pszFile);
        return 2;
    }
    struct stat st;
    size_t nSize = fstat(fileno(fp), &st) == 0 ? (size_t)st.st_size : 0;
    std::unique_ptr<char[]> pIn(new char[nSize + 1]);  // not zeroed: read writes it
    nSize = std::fread(pIn.get(), 1, nSize, fp);
    std::fclose(fp);
    CNelString strOut = kanji_main(pszOptions, pIn.get(), (int)nSize);
    size_t nOut = std::strlen(strOut.pszText);
    return std::fwrite(strOut.pszText, 1, nOut, stdout) == nOut && std::fflush(stdout) == 0 ? 0 : 2;
}

// The sample form's fields (UTF-8 names, the required ones filled in)
// and the button of the entry form.
const char* const kSampleFields[][2] = {
    {"userid", "default"},
    {"formid", "0"},
    {"お名前", "山田 太郎"},
    {"メールアドレス", "taro@example.jp"},
    {"お問い合わせ内容", "資料を添付します。"},
    {"submit", "1"},
};

// The sample form's fields and one upload of binary bytes that never hold
// '-', so the boundary cannot occur in them.
int CmdMultipart(size_t nBytes)
{
    std::string strHead;
    for (auto& field : kSampleFields) {
        strHead += std::string("--") + szBoundary + "\r\n";
        strHead += std::string("Content-Disposition: form-data; name=\"") + field[0] + "\"\r\n\r\n";
        strHead += std::string(field[1]) + "\r\n";
    }
    strHead += std::string("--") + szBoundary + "\r\n";
    strHead += "Content-Disposition: form-data; name=\"file\"; filename=\"data.bin\"\r\n";
    strHead += "Content-Type: application/octet-stream\r\n\r\n";
    if (!WriteAll(strHead))
        return 2;
    nelbench::CRandom rnd(7);
    std::string strChunk;
    for (size_t nDone = 0; nDone < nBytes;) {
        strChunk.clear();
        for (size_t i = 0; i < 65536 && nDone < nBytes; i++, nDone++) {
            char c = (char)(rnd.Next() & 0xFF);
            strChunk += c == '-' ? '+' : c;
        }
        if (!WriteAll(strChunk))
            return 2;
    }
    return WriteAll(std::string("\r\n--") + szBoundary + "--\r\n") ? 0 : 2;
}

// Every byte of the text as %XX.
std::string PercentEncoded(const char* psz)
{
    std::string str;
    char sz[4];
    for (const unsigned char* p = (const unsigned char*)psz; *p; p++) {
        std::snprintf(sz, sizeof sz, "%%%02X", *p);
        str += sz;
    }
    return str;
}

// The sample form's fields, then COUNT fields "fN=vN", then the button.
int CmdFields(size_t nCount)
{
    std::string str;
    const size_t nSample = sizeof kSampleFields / sizeof kSampleFields[0];
    for (size_t i = 0; i + 1 < nSample; i++)
        str += PercentEncoded(kSampleFields[i][0]) + "=" + PercentEncoded(kSampleFields[i][1]) + "&";
    for (size_t i = 0; i < nCount; i++)
        str += "f" + std::to_string(i) + "=v" + std::to_string(i) + "&";
    str += "submit=1";
    return WriteAll(str) ? 0 : 2;
}

// Peak memory of one conversion: the high-water mark before the input is
// made, after it is made, and after the conversion.
int CmdKanjiMem(size_t nBytes, const char* pszOptions)
{
    kanji_main(pszOptions, "\x88\x9f", 2);  // touch the converter's code and data once
    long nBase = MaxRssKb();
    std::string strIn = nelbench::ShiftJisText(nBytes);
    long nInput = MaxRssKb();
    double t0 = NowMs();
    CNelString strOut = kanji_main(pszOptions, strIn.data(), (int)strIn.size());
    double t1 = NowMs();
    long nPeak = MaxRssKb();
    std::printf("input_bytes=%zu\noutput_bytes=%zu\nbase_kb=%ld\ninput_kb=%ld\npeak_kb=%ld\n"
                "ms=%.2f\n",
                strIn.size(), std::strlen(strOut.pszText), nBase, nInput, nPeak, t1 - t0);
    return 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: nel-bench sjis BYTES | multipart BYTES | kanji-mem BYTES [OPTIONS]\n"
                         "       nel-bench text sjis|euc BYTES | convert OPTIONS FILE | fields COUNT\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    std::string strCmd = argv[1];
    if (strCmd == "convert")
        return argc == 4 ? CmdConvert(argv[2], argv[3]) : Usage();
    size_t nBytes;
    if (strCmd == "text") {
        bool bCode = argc == 4 && (std::strcmp(argv[2], "sjis") == 0 || std::strcmp(argv[2], "euc") == 0);
        return bCode && ParseSize(argv[3], nBytes) ? CmdText(argv[2], nBytes) : Usage();
    }
    if (argc < 3 || !ParseSize(argv[2], nBytes))
        return Usage();
    if (strCmd == "sjis" && argc == 3)
        return CmdSjis(nBytes);
    if (strCmd == "multipart" && argc == 3)
        return CmdMultipart(nBytes);
    if (strCmd == "fields" && argc == 3)
        return CmdFields(nBytes);
    if (strCmd == "kanji-mem" && argc <= 4)
        return CmdKanjiMem(nBytes, argc == 4 ? argv[3] : "-j");
    return Usage();
}
