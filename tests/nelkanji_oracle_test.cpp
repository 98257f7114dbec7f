// The converter against independent implementations of the encodings: glibc
// iconv for every JIS X 0208 character in every input and output code;
// Python's codecs and email package for half-width katakana, for header
// encoded-words, for the whole Windows-31J repertoire in and out of UTF-8,
// and for broken UTF-8. The converter's own stage link `iconv` lives in
// namespace nelkanji, so the C library's iconv is used here side by side.
#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <string>
#include <vector>

#include "nelkanji.h"
#include "nelmail.h"
#include "nelunicode.h"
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
    // Each line: the input, then its conversion with each option string.
    std::string RunEach(const std::string& strScript, const std::vector<std::string>& inputs,
                        const std::vector<const char*>& options)
    {
        std::string strData;
        for (const std::string& strIn : inputs) {
            std::vector<std::string> fields = {strIn};
            for (const char* pszOpt : options)
                fields.push_back(Conv(pszOpt, strIn));
            strData += oraclerun::Line(fields);
        }
        return oraclerun::Run("python3", strScript, strData);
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

namespace {

std::string Utf8(int cp)
{
    char buf[4];
    return std::string(buf, CNelUnicode::EncodeUtf8(cp, buf));
}

// The Windows-31J repertoire as Python's cp932 codec reads it, and the
// encoders of the WHATWG Encoding Standard over that index: EUC-JP takes a
// character's first pointer, Shift_JIS the first outside the NEC-selected
// rows (pointers 8272..8835). The same-code variants count as equal.
const std::string PY_WINDOWS = std::string(oraclerun::PY_JIS_X0208) + R"PY(
import sys
# The JIS X 0208 standard's code points for six cells Windows reads otherwise.
VARIANTS = {0x301C: 0xFF5E, 0x2016: 0x2225, 0x2212: 0xFF0D, 0x00A2: 0xFFE0, 0x00A3: 0xFFE1, 0x00AC: 0xFFE2}
def windows_form(s):
    return ''.join(chr(VARIANTS.get(ord(c), ord(c))) for c in s)
def sjis_of(p):
    lead, trail = divmod(p, 188)
    return bytes([lead + (0x81 if lead < 0x1f else 0xc1), trail + (0x40 if trail < 0x3f else 0x41)])
def pointer_of_sjis(b):
    return (b[0] - (0x81 if b[0] < 0xa0 else 0xc1)) * 188 + b[1] - (0x40 if b[1] < 0x7f else 0x41)
def cp932(b):
    try:
        s = b.decode('cp932')
    except UnicodeDecodeError:
        return None
    return s if len(s) == 1 else None
INDEX = {}
for p in range(120 * 94):
    ch = cp932(sjis_of(p))
    if ch is not None:
        INDEX[p] = ch
FIRST, SJIS_FIRST = {}, {}
for p in sorted(INDEX):
    FIRST.setdefault(INDEX[p], p)
    if not 8272 <= p <= 8835:
        SJIS_FIRST.setdefault(INDEX[p], p)
GETA_J, GETA_S, GETA_E = b'\x1b$B".\x1b(B', b'\x81\xac', b'\xa2\xae'
# Browsers write U+00A5 and U+203E as the ASCII bytes 0x5C and 0x7E; the
# converter keeps ASCII as ASCII and writes them as the geta mark.
def sjis_encoder(ch):
    p = SJIS_FIRST.get(windows_form(ch))
    return sjis_of(p) if p is not None else GETA_S
def euc_encoder(ch):
    p = FIRST.get(windows_form(ch))
    return bytes([0xa1 + p // 94, 0xa1 + p % 94]) if p is not None and p < 94 * 94 else GETA_E
def jis_ok(ch, out):
    """What ISO-2022-JP output wrote for one character ch (None: a broken one)."""
    if ch is not None and ord(ch) < 0x80:
        return out == (GETA_J if ch in '\x1b\x0e\x0f' else ch.encode())
    if ch is None or not jis_x0208(ch):
        return out == GETA_J
    try:
        return windows_form(out.decode('iso2022_jp')) == windows_form(ch)
    except UnicodeDecodeError:
        return False
n = bad = 0
def check(ok, what, *fields):
    global bad
    if not ok:
        bad += 1
        if bad <= 10:
            print(what, *(f.hex() if isinstance(f, bytes) else repr(f) for f in fields))
def lines():
    global n
    for line in open(sys.argv[1]):
        n += 1
        yield [bytes.fromhex(f) if f != '-' else b'' for f in line.split()]
)PY";

const char* const SJIS_SCRIPT = R"PY(
for x, w, j, e, s in lines():
    p = pointer_of_sjis(x)
    ch = INDEX.get(p)
    check(w.decode('utf-8') == (ch or '\ufffd'), 'utf-8', x, w)
    check(jis_ok(ch, j), 'iso-2022-jp', x, j)
    want = bytes([0xa1 + p // 94, 0xa1 + p % 94]) if p < 94 * 94 else euc_encoder(ch) if ch else GETA_E
    check(e == want, 'euc-jp', x, e, want)
    check(s == x, 'shift_jis', x, s)
print('checked', n, 'bad', bad)
)PY";

// Every two-byte code of Shift_JIS (leads 0x81..0x9F and 0xE0..0xFC) into
// UTF-8, ISO-2022-JP, EUC-JP and back into Shift_JIS.
TEST_F(PythonOracle, EveryShiftJisCodeInEveryOutput)
{
    std::vector<std::string> inputs;
    for (int c2 = 0x81; c2 <= 0xFC; c2 = (c2 == 0x9F) ? 0xE0 : c2 + 1) {
        for (int c1 = 0x40; c1 <= 0xFC; c1++) {
            if (c1 != 0x7F)
                inputs.push_back(std::string{(char)c2, (char)c1});
        }
    }
    ASSERT_EQ(inputs.size(), 11280u);
    std::string strOut = RunEach(PY_WINDOWS + SJIS_SCRIPT, inputs, {"-Sw", "-Sj", "-Se", "-Ss"});
    EXPECT_NE(strOut.find(oraclerun::Clean(inputs.size())), std::string::npos) << strOut;

    // The whole repertoire as one detected text: the same characters.
    std::string strAll, strWant;
    for (const std::string& s : inputs) {
        if (CNelUnicode::ToUtf8(CNelUnicode::CODE_SJIS, s.data(), 2) == CNelString("\xEF\xBF\xBD"))
            continue;
        strAll += s;
        strWant += Conv("-Sw", s);
    }
    EXPECT_TRUE(Conv("-w", strAll) == strWant);
    EXPECT_TRUE(Conv("-s", strAll) == strAll);
}

const char* const EUC_SCRIPT = R"PY(
for x, w, j in lines():
    ch = INDEX.get((x[0] - 0xa1) * 94 + x[1] - 0xa1)
    check(w.decode('utf-8') == (ch or '\ufffd'), 'utf-8', x, w)
    check(jis_ok(ch, j), 'iso-2022-jp', x, j)
print('checked', n, 'bad', bad)
)PY";

// EUC-JP's two-byte codes are the pointers of rows 0x21..0x7E: JIS X 0208,
// NEC row 13 and the NEC-selected IBM extensions.
TEST_F(PythonOracle, EveryEucJpCodeIntoUtf8AndIso2022Jp)
{
    std::vector<std::string> inputs;
    for (int c2 = 0xA1; c2 <= 0xFE; c2++) {
        for (int c1 = 0xA1; c1 <= 0xFE; c1++)
            inputs.push_back(std::string{(char)c2, (char)c1});
    }
    std::string strOut = RunEach(PY_WINDOWS + EUC_SCRIPT, inputs, {"-Ew", "-Ej"});
    EXPECT_NE(strOut.find(oraclerun::Clean(inputs.size())), std::string::npos) << strOut;
}

const char* const UTF8_SCRIPT = R"PY(
for x, s, e, j, w in lines():
    ch = x.decode('utf-8')
    check(s == sjis_encoder(ch), 'shift_jis', x, s, sjis_encoder(ch))
    check(e == euc_encoder(ch), 'euc-jp', x, e, euc_encoder(ch))
    check(jis_ok(ch, j), 'iso-2022-jp', x, j)
    check(w == x, 'utf-8', x, w)
print('checked', n, 'bad', bad)
)PY";

// Every character of the repertoire, the standard's variants and characters
// outside it, from UTF-8 into each code as a browser's encoder writes them.
TEST_F(PythonOracle, EveryCharacterFromUtf8)
{
    std::vector<int> cps = {0x00A5, 0x203E, 0x20AC, 0x00A9, 0x1F600, 0x20BB7, 0xFFFD, 0x0080, 0x00A0,
                            0x2014, 0x301C, 0x2016, 0x2212, 0x00A2, 0x00A3, 0x00AC, 0xE758, 0x10FFFF};
    for (int c2 = 0x21; c2 <= 0x98; c2++) {
        for (int c1 = 0x21; c1 <= 0x7E; c1++) {
            int cp = CNelUnicode::PairToUnicode(c2, c1);
            if (cp >= 0)
                cps.push_back(cp);
        }
    }
    std::vector<std::string> inputs;
    for (int cp : cps)
        inputs.push_back(Utf8(cp));
    std::string strOut = RunEach(PY_WINDOWS + UTF8_SCRIPT, inputs, {"-Ws", "-We", "-Wj", "-Ww"});
    EXPECT_NE(strOut.find(oraclerun::Clean(inputs.size())), std::string::npos) << strOut;
}

const char* const BROKEN_UTF8_SCRIPT = R"PY(
def carried(c):
    return (ord(c) < 0x80 and c not in '\x1b\x0e\x0f') or jis_x0208(c)
for x, w, j in lines():
    text = x.decode('utf-8', 'replace')
    check(w == text.encode('utf-8'), 'utf-8', x, w)
    want = ''.join(c if carried(c) else '\u3013' for c in text)
    check(all(b < 0x80 for b in j) and j.decode('iso2022_jp') == want, 'iso-2022-jp', x, j)
print('checked', n, 'bad', bad)
)PY";

// Broken UTF-8 (truncated, overlong, surrogates, beyond U+10FFFF, stray
// continuation bytes) next to text and line ends: one U+FFFD per maximal
// invalid sequence as Python's decoder gives it, 〓 in ISO-2022-JP, every
// other byte as it was.
TEST_F(PythonOracle, BrokenUtf8)
{
    const std::vector<std::string> bad = {
        "\x80", "\xBF\xBF", "\xC0\xAF", "\xC1\x81", "\xC2", "\xE3\x81", "\xE0\x80\x80", "\xED\xA0\x80",
        "\xF0\x80\x80\x80", "\xF0\x9F\x98", "\xF4\x90\x80\x80", "\xF5\x80", "\xFE", "\xFF", "\xE3\x81\xE3\x81\x82",
    };
    const std::vector<std::string> good = {"a", "\n", "\r\n", " ", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xC2\xA5", "=?", "\x1b$B"};
    std::mt19937 rng(7);
    std::vector<std::string> inputs = bad;
    for (int i = 0; i < 3000; i++) {
        std::string s;
        for (int n = 1 + (int)(rng() % 8); n > 0; n--) {
            int k = (int)(rng() % 10);
            if (k < 4)
                s += bad[rng() % bad.size()];
            else if (k < 8)
                s += good[rng() % good.size()];
            else
                s += (char)(0x01 + rng() % 0xFF);  // any byte but NUL
        }
        inputs.push_back(s);
    }
    std::string strOut = RunEach(PY_WINDOWS + BROKEN_UTF8_SCRIPT, inputs, {"-Ww", "-Wj"});
    EXPECT_NE(strOut.find(oraclerun::Clean(inputs.size())), std::string::npos) << strOut;
}

// Half-width katakana from UTF-8 convert as they do from Shift_JIS: full
// width in ISO-2022-JP (marks joined), kept with "x" in every code.
TEST(KanjiUtf8Oracle, HalfWidthKatakanaAsFromShiftJis)
{
    int nBad = 0;
    for (int k = 0xA1; k <= 0xDF; k++) {
        for (int next : {0, 0xDE, 0xDF, (int)'a'}) {
            std::string strSjis(1, (char)k), strUtf8 = Utf8(0xFF61 + k - 0xA1);
            if (next) {
                strSjis += (char)next;
                strUtf8 += next == 'a' ? "a" : Utf8(0xFF61 + next - 0xA1);
            }
            bool bSame = Conv("-Wj", strUtf8) == Conv("-Sj", strSjis) && Conv("-Wsx", strUtf8) == strSjis
                         && Conv("-Ws", strUtf8) == Conv("-Ss", strSjis) && Conv("-Wwx", strUtf8) == strUtf8
                         && Conv("-Wex", strUtf8) == Conv("-Sex", strSjis) && Conv("-Ww", strUtf8) == Conv("-Sw", strSjis);
            if (!bSame && nBad++ < 5)
                ADD_FAILURE() << "katakana " << std::hex << k << " then " << next;
        }
    }
    EXPECT_EQ(nBad, 0);
}

}  // namespace
