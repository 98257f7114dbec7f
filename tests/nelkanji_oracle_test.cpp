// The converter against independent implementations of the encodings: glibc
// iconv for every JIS X 0208 character in every input and output code, and
// Python's codecs and email package for half-width katakana and for header
// encoded-words. The converter's own stage link `iconv` lives in namespace
// nelkanji, so the C library's iconv is used here side by side with it.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "nelkanji.h"
#include "nelmail.h"
#include "oraclerun.h"
#include "testutil.h"

namespace {

using testutil::Base64;

const std::string KI = "\x1b$B", KO = "\x1b(B";

std::string Conv(const char* pszOpt, const std::string& strIn)
{
    CNelString str = kanji_main(pszOpt, strIn.data(), (int)strIn.size());
    return str.pszText;
}

// glibc's conversion of the whole text, or false if it rejects any of it.
bool Iconv(const char* pszTo, const char* pszFrom, const std::string& strIn, std::string& strOut)
{
    iconv_t cd = ::iconv_open(pszTo, pszFrom);
    if (cd == (iconv_t)-1)
        return false;
    std::vector<char> out(strIn.size() * 4 + 16);
    char* pIn = const_cast<char*>(strIn.data());
    size_t nIn = strIn.size();
    char* pOut = out.data();
    size_t nOut = out.size();
    bool bOk = ::iconv(cd, &pIn, &nIn, &pOut, &nOut) != (size_t)-1
               && ::iconv(cd, nullptr, nullptr, &pOut, &nOut) != (size_t)-1;
    ::iconv_close(cd);
    strOut.assign(out.data(), pOut - out.data());
    return bOk;
}

// Every JIS X 0208 character, as the oracle knows them: the two-byte codes
// glibc accepts in ISO-2022-JP.
const std::vector<std::string>& JisChars()
{
    static std::vector<std::string> chars;
    if (chars.empty()) {
        for (int r = 0x21; r <= 0x7E; r++) {
            for (int c = 0x21; c <= 0x7E; c++) {
                std::string strJis = KI + (char)r + (char)c + KO, strUtf8;
                if (Iconv("UTF-8", "ISO-2022-JP", strJis, strUtf8))
                    chars.push_back(strJis);
            }
        }
    }
    return chars;
}

std::string Encode(const char* pszCode, const std::string& strJis)
{
    std::string strOut;
    if (!Iconv(pszCode, "ISO-2022-JP", strJis, strOut))
        ADD_FAILURE() << "oracle cannot write " << pszCode;
    return strOut;
}

// Shift_JIS whose lead byte is 0xE0..0xEF and second byte above 0xA0 is
// also valid EUC-JP; alone it is read as EUC-JP, so it is checked after a
// character that settles the code.
bool Ambiguous(const std::string& s)
{
    unsigned char c1 = s[0], c2 = s[1];
    return c1 >= 0xE0 && c2 > 0xA0;
}

struct Direction {
    const char* pszIn;  // iconv name of the input code
    const char* pszOpt;
    const char* pszOut;
};

TEST(KanjiOracle, EveryJisX0208CharacterInEveryDirection)
{
    const std::vector<std::string>& chars = JisChars();
    ASSERT_EQ(chars.size(), 6879u);
    const Direction dirs[] = {
        {"EUC-JP", "-j", "ISO-2022-JP"},     {"SHIFT_JIS", "-j", "ISO-2022-JP"},
        {"ISO-2022-JP", "-j", "ISO-2022-JP"}, {"EUC-JP", "-jM", "ISO-2022-JP"},
        {"EUC-JP", "-s", "SHIFT_JIS"},       {"SHIFT_JIS", "-e", "EUC-JP"},
        {"ISO-2022-JP", "-s", "SHIFT_JIS"},  {"ISO-2022-JP", "-e", "EUC-JP"},
        {"SHIFT_JIS", "-s", "SHIFT_JIS"},    {"EUC-JP", "-e", "EUC-JP"},
    };
    const std::string strSettle = "\x82\xA0";  // a Shift_JIS hiragana
    for (const Direction& d : dirs) {
        bool bHeader = std::string(d.pszOpt) == "-jM";
        std::string strAll, strAllIn;
        int nBad = 0;
        for (const std::string& strJis : chars) {
            std::string strIn = Encode(d.pszIn, strJis), strWant;
            strAllIn += strIn;
            if (std::string(d.pszIn) == "SHIFT_JIS" && Ambiguous(strIn))
                strIn = strSettle + strIn;
            ASSERT_TRUE(Iconv(d.pszOut, d.pszIn, strIn, strWant)) << d.pszIn;
            std::string strGot = Conv(d.pszOpt, bHeader ? strIn + "\n" : strIn);
            if (bHeader)  // one character: one word holding exactly the oracle's bytes
                strWant = "=?ISO-2022-JP?B?" + Base64(strWant) + "?= \n";
            if (strGot != strWant && nBad++ < 5)
                ADD_FAILURE() << d.pszIn << " " << d.pszOpt << ": JIS " << std::hex
                              << (int)(unsigned char)strJis[3] << (int)(unsigned char)strJis[4];
        }
        EXPECT_EQ(nBad, 0) << d.pszIn << " " << d.pszOpt;
        if (bHeader)
            continue;
        // The whole table as one text: detection once, state carried along.
        std::string strWant;
        ASSERT_TRUE(Iconv(d.pszOut, d.pszIn, strAllIn, strWant));
        EXPECT_TRUE(Conv(d.pszOpt, strAllIn) == strWant) << d.pszIn << " " << d.pszOpt << " table text";
    }
}

// A Python script run once on lines of "input-hex output-hex"; its output
// must end in "bad 0".
class PythonOracle : public ::testing::Test {
protected:
    std::string Run(const char* pszScript, const std::vector<std::pair<std::string, std::string>>& lines)
    {
        std::string strData;
        for (const auto& l : lines)
            strData += oraclerun::Line({l.first, l.second});
        return oraclerun::Run("python3", pszScript, strData);
    }
};

// Half-width katakana become full width; a voiced or semi-voiced mark joins
// the character before it where JIS X 0208 has the composed form, otherwise
// it follows as the full-width mark.
const char* const KATAKANA_SCRIPT = R"PY(
import sys, unicodedata
MARKS = {'\uff9e': '\u309b', '\uff9f': '\u309c'}
def full(ch):
    return MARKS.get(ch) or unicodedata.normalize('NFKC', ch)
def expect(text):
    if len(text) == 2:
        comp = unicodedata.normalize('NFKC', text)
        if len(comp) == 1:
            try:
                return comp.encode('iso2022_jp')
            except UnicodeEncodeError:
                pass
    return ''.join(full(c) for c in text).encode('iso2022_jp')
n = bad = 0
for line in open(sys.argv[1]):
    i, o = line.split()
    n += 1
    want = expect(bytes.fromhex(i).decode('shift_jis'))
    if want != bytes.fromhex(o):
        bad += 1
        print('mismatch', i, o, want.hex())
print('checked', n, 'bad', bad)
)PY";

TEST_F(PythonOracle, HalfWidthKatakanaAndMarks)
{
    std::vector<std::pair<std::string, std::string>> lines;
    for (int k = 0xA1; k <= 0xDF; k++) {
        for (const char* pszNext : {"", "\xDE", "\xDF", "a"}) {
            std::string strIn = std::string(1, (char)k) + pszNext;
            lines.push_back({strIn, Conv("-jS", strIn)});
        }
    }
    std::string strOut = Run(KATAKANA_SCRIPT, lines);
    EXPECT_NE(strOut.find("checked 252 bad 0"), std::string::npos) << strOut;
}

// Header values as the mail sender makes them (CNelMail::ToMIME: "-jM" on
// the text with a line feed appended, then continuation lines) must be
// 7-bit, hold no encoded-word over 75 characters, and decode back to the
// text. Whitespace next to an encoded-word is not compared: the encoder
// writes a space after every word, and a decoder drops the white space
// between two words.
const char* const HEADER_SCRIPT = R"PY(
import sys, re
from email.header import decode_header, make_header
WORD = re.compile(r'=\?[^?\s]+\?[BbQq]\?[^?\s]*\?=')
def norm(s):
    s = re.sub(r'\s+', ' ', s.replace('\n', ''))
    return re.sub(r' ?([^\x00-\x7f]+) ?', r'\1', s).strip()
n = bad = 0
for line in open(sys.argv[1]):
    i, o = line.split()
    n += 1
    text = bytes.fromhex(i).decode('euc_jp') if i != '-' else ''
    raw = bytes.fromhex(o) if o != '-' else b''
    problem = None
    if any(b >= 0x80 for b in raw):
        problem = 'not 7-bit'
    else:
        value = raw.decode('ascii')
        long_words = [w for w in WORD.findall(value) if len(w) > 75]
        if long_words:
            problem = 'word of %d characters' % len(long_words[0])
        elif norm(str(make_header(decode_header(value)))) != norm(text):
            problem = 'decodes to %r' % str(make_header(decode_header(value)))
    if problem:
        bad += 1
        if bad <= 10:
            print(problem, 'for', repr(text), 'in', repr(raw))
print('checked', n, 'bad', bad)
)PY";

// The texts are EUC-JP, which detection never mistakes (Shift_JIS made of
// characters that are also valid EUC-JP is not, see the sweep above).
TEST_F(PythonOracle, HeaderWordsDecodeBack)
{
    std::vector<std::string> euc;
    for (const std::string& strJis : JisChars())
        euc.push_back(Encode("EUC-JP", strJis));
    auto run = [&](size_t& i, size_t n) {
        std::string s;
        for (; n > 0; n--, i++)
            s += euc[i % euc.size()];
        return s;
    };
    const char* apPre[] = {"", "Re: ", "[form] ", "a", "x "};
    const char* apSep[] = {"", " ", "  ", " / ", "abc", "-", " 123 "};
    const char* apPost[] = {"", " (web)", "!"};
    std::vector<std::string> texts;
    // Every character at least once, in runs of varied length and company.
    for (size_t i = 0, n = 0; i < euc.size(); n++) {
        std::string s = apPre[n % 5] + run(i, 1 + (n * 7) % 37);
        s += apSep[n % 7] + run(i, (n * 11) % 23);
        texts.push_back(s + apPost[n % 3]);
    }
    // Folds at every alignment: ASCII of every length before a long run,
    // spaces on and off Base64 group boundaries, long ASCII values.
    size_t iKanji = 0;
    for (int nAscii = 0; nAscii <= 70; nAscii++)
        texts.push_back(std::string(nAscii, 'a') + run(iKanji, 45));
    for (int k = 0; k <= 40; k++) {
        size_t j = 200;
        texts.push_back(run(j, k) + " " + run(j, 3) + " " + run(j, 30));
    }
    for (int k = 1; k <= 5; k++) {
        size_t j = 1000;
        std::string s;
        for (int w = 0; w < 20; w++)
            s += run(j, k) + " ";
        texts.push_back(s);
    }
    std::string strWords;
    for (int w = 0; w < 40; w++)
        strWords += "word" + std::to_string(w) + " ";
    texts.push_back(strWords);
    texts.push_back(std::string(120, 'z'));
    texts.push_back("");

    CNelMail mail;
    std::vector<std::pair<std::string, std::string>> lines;
    for (const std::string& s : texts)
        lines.push_back({s, mail.ToMIME(s.c_str()).pszText});
    std::string strOut = Run(HEADER_SCRIPT, lines);
    std::string strWant = "checked " + std::to_string(lines.size()) + " bad 0";
    EXPECT_NE(strOut.find(strWant), std::string::npos) << strOut;
}

}  // namespace
