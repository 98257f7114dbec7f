// Deterministic Shift_JIS test texts for the benchmarks: lines that mix
// kanji, kana and punctuation (JIS X 0208), ASCII words and half-width
// katakana, so the converter switches modes the way real form text makes it.
#ifndef NELBENCH_SJISTEXT_H
#define NELBENCH_SJISTEXT_H

#include <cstdint>
#include <string>
#include <vector>

namespace nelbench {

// xorshift64: the same sequence on every machine.
class CRandom {
public:
    explicit CRandom(uint64_t nSeed = 0x9E3779B97F4A7C15ull) : nState(nSeed) {}
    uint32_t Next()
    {
        nState ^= nState << 13;
        nState ^= nState >> 7;
        nState ^= nState << 17;
        return (uint32_t)(nState >> 32);
    }
    int Below(int n) { return (int)(Next() % (uint32_t)n); }

private:
    uint64_t nState;
};

// One JIS X 0208 character (row and cell 0x21..0x7E) as its two Shift_JIS bytes.
inline void AppendJis(std::string& str, int j1, int j2)
{
    int s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
    int s2 = (j1 & 1) ? j2 + (j2 >= 0x60 ? 0x20 : 0x1F) : j2 + 0x7E;
    str += (char)s1;
    str += (char)s2;
}

// A run of wide characters: mostly level-1 kanji and hiragana, some
// katakana and punctuation.
inline void AppendWide(std::string& str, CRandom& rnd, int nChars)
{
    for (int i = 0; i < nChars; i++) {
        int n = rnd.Below(100);
        if (n < 45)
            AppendJis(str, 0x30 + rnd.Below(0x1F), 0x21 + rnd.Below(0x5E));  // kanji rows 0x30-0x4E
        else if (n < 80)
            AppendJis(str, 0x24, 0x21 + rnd.Below(0x53));  // hiragana
        else if (n < 93)
            AppendJis(str, 0x25, 0x21 + rnd.Below(0x56));  // katakana
        else
            AppendJis(str, 0x21, 0x21 + rnd.Below(0x0C));  // punctuation
    }
}

inline void AppendAscii(std::string& str, CRandom& rnd, int nChars)
{
    static const char szWords[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int i = 0; i < nChars; i++)
        str += szWords[rnd.Below((int)sizeof(szWords) - 1)];
}

inline void AppendHalfKana(std::string& str, CRandom& rnd, int nChars)
{
    for (int i = 0; i < nChars; i++)
        str += (char)(0xA6 + rnd.Below(0xDF - 0xA6 + 1));
}

// One line of about 40 to 80 bytes without its line end. It opens with a
// kanji, so a text made of such lines is recognised as Shift_JIS at once.
// Without half-width katakana it holds only what ISO-2022-JP can carry.
inline void AppendLine(std::string& str, CRandom& rnd, bool bHalfKana = true)
{
    AppendWide(str, rnd, 1 + rnd.Below(4));
    size_t nStart = str.size();
    int nWant = 40 + rnd.Below(40);
    while ((int)(str.size() - nStart) < nWant) {
        int n = rnd.Below(100);
        if (n < 60)
            AppendWide(str, rnd, 2 + rnd.Below(10));
        else if (n < 90) {
            str += ' ';
            AppendAscii(str, rnd, 2 + rnd.Below(8));
            str += ' ';
        } else if (bHalfKana)
            AppendHalfKana(str, rnd, 2 + rnd.Below(6));
        else
            AppendWide(str, rnd, 1 + rnd.Below(3));
    }
}

// A text of exactly nBytes bytes (the last line may be cut short, never
// inside a character pair): lines ended by a line feed.
inline std::string ShiftJisText(size_t nBytes, uint64_t nSeed = 1, bool bHalfKana = true)
{
    CRandom rnd(0x9E3779B97F4A7C15ull ^ nSeed);
    std::string str;
    str.reserve(nBytes + 128);
    while (str.size() < nBytes) {
        AppendLine(str, rnd, bHalfKana);
        str += '\n';
    }
    // Cut at a character boundary: walk the pairs from a line start.
    size_t nCut = str.rfind('\n', nBytes);
    size_t i = nCut == std::string::npos ? 0 : nCut + 1;
    while (i < nBytes) {
        unsigned char c = (unsigned char)str[i];
        size_t nLen = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF)) ? 2 : 1;
        if (i + nLen > nBytes)
            break;
        i += nLen;
    }
    str.resize(i);
    while (str.size() < nBytes)
        str += '\n';
    return str;
}

// The same text in EUC-JP: each Shift_JIS pair as its JIS X 0208 code with
// both top bits set, a half-width katakana after the single shift 0x8E.
inline std::string EucJpFromShiftJis(const std::string& strSjis)
{
    std::string str;
    str.reserve(strSjis.size() + strSjis.size() / 8);
    for (size_t i = 0; i < strSjis.size(); i++) {
        unsigned char c = (unsigned char)strSjis[i];
        if (c >= 0xA1 && c <= 0xDF) {
            str += '\x8E';
            str += (char)c;
        } else if (c < 0x80 || i + 1 == strSjis.size()) {
            str += (char)c;
        } else {
            int c2 = (unsigned char)strSjis[++i];
            int j1 = 2 * c - (c <= 0x9F ? 0xE1 : 0x161);
            int j2;
            if (c2 > 0x9E) {
                j1++;
                j2 = c2 - 0x7E;
            } else {
                j2 = c2 - (c2 > 0x7F ? 0x20 : 0x1F);
            }
            str += (char)(j1 | 0x80);
            str += (char)(j2 | 0x80);
        }
    }
    return str;
}

// Header-sized texts (a subject, a name with its address): 20 to 120
// bytes, no line ends.
inline std::vector<std::string> HeaderTexts(int nCount)
{
    CRandom rnd(42);
    std::vector<std::string> ary;
    for (int i = 0; i < nCount; i++) {
        std::string str;
        int nWant = 20 + rnd.Below(100);
        AppendWide(str, rnd, 2 + rnd.Below(4));
        while ((int)str.size() < nWant) {
            if (rnd.Below(3) == 0) {
                str += ' ';
                AppendAscii(str, rnd, 3 + rnd.Below(6));
                str += ' ';
            } else
                AppendWide(str, rnd, 2 + rnd.Below(8));
        }
        if (i % 4 == 3)
            str += " <taro@example.jp>";
        ary.push_back(str);
    }
    return ary;
}

}  // namespace nelbench

#endif
