// CNelMimeHeader: exact header values. A table of cases shows the rules;
// thousands of generated subjects and address lists are decoded back with
// Python's email package (a whole message, policy=default) and with Perl's
// Encode::decode('MIME-Header'), and every value, arbitrary bytes included,
// is checked to be well-formed: 7-bit, continuation lines, every
// encoded-word closed, apart from other text, within 75 characters and a
// complete text of its charset, every line within 76.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nelmimeheader.h"
#include "oraclerun.h"
#include "testutil.h"

namespace {

using testutil::Base64;

const std::string KI = "\x1b$B", KO = "\x1b(B";

std::string J(const std::string& strIso2022jp)
{
    return "=?ISO-2022-JP?B?" + Base64(strIso2022jp) + "?=";
}

std::string U(const std::string& strUtf8)
{
    return "=?UTF-8?B?" + Base64(strUtf8) + "?=";
}

struct Encoded {
    std::string strValue;
    int nReplaced;
};

Encoded Encode(int nCharset, bool bAddress, const std::string& strIn, int nPrefix)
{
    CNelMimeHeader header(nCharset);
    CNelString str = bAddress ? header.EncodeAddress(strIn.c_str(), nPrefix) : header.EncodeText(strIn.c_str(), nPrefix);
    return Encoded{str.pszText, header.nReplaced};
}

// --- Well-formedness, checked here without an oracle ---------------------

int Base64Value(char c)
{
    const char* psz = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; psz[i] != '\0'; i++)
        if (psz[i] == c)
            return i;
    return -1;
}

// The bytes of Base64 text, or false when it is not canonical Base64.
bool FromBase64(const std::string& s, std::string& strOut)
{
    if (s.empty() || s.size() % 4 != 0)
        return false;
    strOut.clear();
    for (size_t i = 0; i < s.size(); i += 4) {
        int v[4], nPad = 0;
        for (int k = 0; k < 4; k++) {
            v[k] = s[i + k] == '=' && i + 4 == s.size() && k >= 2 ? (nPad++, 0) : Base64Value(s[i + k]);
            if (v[k] < 0 || (nPad > 0 && s[i + k] != '='))
                return false;
        }
        unsigned n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        strOut += (char)(n >> 16);
        if (nPad < 2)
            strOut += (char)(n >> 8);
        if (nPad < 1)
            strOut += (char)n;
    }
    return true;
}

// ISO-2022-JP as the words must hold it: ASCII (TAB and printable) and
// JIS X 0208 pairs, only ESC $ B and ESC ( B, back in ASCII at the end.
bool CompleteIso2022Jp(const std::string& s)
{
    bool bKanji = false;
    for (size_t i = 0; i < s.size(); i++) {
        unsigned char c = s[i];
        if (c == 0x1B) {
            std::string esc = s.substr(i + 1, 2);
            if (esc != "$B" && esc != "(B")
                return false;
            bKanji = esc == "$B";
            i += 2;
        } else if (bKanji) {
            unsigned char c1 = i + 1 < s.size() ? s[i + 1] : 0;
            if (c < 0x21 || c > 0x7E || c1 < 0x21 || c1 > 0x7E)
                return false;
            i++;
        } else if (c != '\t' && (c < 0x20 || c > 0x7E)) {
            return false;
        }
    }
    return !bKanji;
}

bool IsWsp(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// "" for a well-formed value, else what is wrong with it.
std::string Problem(const std::string& v, int nPrefix, bool bJis)
{
    for (unsigned char c : v)
        if ((c < 0x20 && c != '\n' && c != '\t') || c >= 0x7F)
            return "byte " + std::to_string(c);
    size_t nStart = 0;
    for (int nLine = 0; nStart <= v.size(); nLine++) {
        size_t nEnd = v.find('\n', nStart);
        std::string strLine = v.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
        bool bBlankOnly = strLine.find_first_not_of(" \t") == std::string::npos;
        if (nLine > 0 && (strLine.empty() || !IsWsp(strLine[0]) || bBlankOnly))
            return "line " + std::to_string(nLine) + " is no continuation line";
        if ((int)strLine.size() + (nLine == 0 ? nPrefix : 0) > CNelMimeHeader::MAX_LINE)
            return "line " + std::to_string(nLine) + " too long";
        if (nEnd == std::string::npos)
            break;
        nStart = nEnd + 1;
    }
    if (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        return "trailing blank";
    const std::string strPrefix = bJis ? "=?ISO-2022-JP?B?" : "=?UTF-8?B?";
    for (size_t nPos = v.find("=?"); nPos != std::string::npos; nPos = v.find("=?", nPos + 2)) {
        if (v.compare(nPos, strPrefix.size(), strPrefix) != 0)
            return "'=?' outside a word";
        size_t nEnd = v.find("?=", nPos + strPrefix.size());
        if (nEnd == std::string::npos)
            return "unclosed word";
        std::string strBytes;
        if (!FromBase64(v.substr(nPos + strPrefix.size(), nEnd - nPos - strPrefix.size()), strBytes))
            return "bad Base64";
        if (nEnd + 2 - nPos > (size_t)CNelMimeHeader::MAX_WORD)
            return "word too long";
        if ((nPos > 0 && !IsWsp(v[nPos - 1])) || (nEnd + 2 < v.size() && !IsWsp(v[nEnd + 2])))
            return "word glued to text";
        if (bJis && !CompleteIso2022Jp(strBytes))
            return "word not complete ISO-2022-JP";
        nPos = nEnd;
    }
    return "";
}

// --- The rules, case by case --------------------------------------------

struct Case {
    int nCharset;
    bool bAddress;
    std::string strIn;
    int nPrefix;
    std::string strWant;
    int nReplaced;
};

const int JP = CNelMimeHeader::ISO2022JP, U8 = CNelMimeHeader::UTF8;
const bool TEXT = false, ADDRESS = true;

// 金 美英, 山田, 日本, 語, ガギ
const std::string KIM = "\xE9\x87\x91", MIYON = "\xE7\xBE\x8E\xE8\x8B\xB1", YAMADA = "\xE5\xB1\xB1\xE7\x94\xB0";
const std::string NIHON = "\xE6\x97\xA5\xE6\x9C\xAC", GO = "\xE8\xAA\x9E";
const std::string J_KIM = KI + "6b" + KO, J_MIYON = KI + "H~1Q" + KO, J_YAMADA = KI + ";3ED" + KO;
const std::string J_NIHON = KI + "F|K\\" + KO, J_GO = KI + "8l" + KO;
const std::string LITERAL = "=?ISO-2022-JP?B?GyRCJCIbKEI=?=";

TEST(MimeHeader, TextRules)
{
    const Case cases[] = {
        {JP, TEXT, "", 9, "", 0},
        {JP, TEXT, "Plain ASCII  subject\twith tab", 9, "Plain ASCII  subject\twith tab", 0},
        // Blanks between Japanese words travel inside the word.
        {JP, TEXT, KIM + " " + MIYON, 9, J("\x1b$B6b\x1b(B \x1b$BH~1Q\x1b(B"), 0},
        {JP, TEXT, NIHON + "  " + GO, 9, J(KI + "F|K\\" + KO + "  " + J_GO), 0},
        // Next to ASCII, one blank of the text separates; none is added.
        {JP, TEXT, YAMADA + " Taro", 9, J(J_YAMADA) + " Taro", 0},
        {JP, TEXT, "Re:  " + NIHON + "\t x", 9, "Re: " + J(" " + J_NIHON + "\t") + " x", 0},
        {JP, TEXT, "25" + NIHON, 9, J("25" + J_NIHON), 0},
        // Blanks at either end are encoded: readers would drop them.
        {JP, TEXT, " lead", 9, J(" lead"), 0},
        {JP, TEXT, "  lead", 9, J(" ") + " lead", 0},
        {JP, TEXT, "trail ", 9, J("trail "), 0},
        {JP, TEXT, "x " + NIHON + "  ", 9, "x " + J(J_NIHON + "  "), 0},
        {U8, TEXT, "\t", 9, U("\t"), 0},
        // Literal encoded-word text arrives as typed.
        {JP, TEXT, LITERAL, 9, J(LITERAL), 0},
        {JP, TEXT, "see a=?b c", 9, "see " + J("a=?b") + " c", 0},
        // Line ends become blanks; controls and what ISO-2022-JP lacks, 〓.
        {JP, TEXT, "a\r\nb\rc\nd", 9, "a b c d", 0},
        {JP, TEXT, "a\x01" "b", 9, J("a" + KI + "\".\x1b(Bb"), 1},
        {JP, TEXT, "\x93\xFA\x82", 9, J(KI + "\".\".\"." + KO), 3},  // Shift_JIS bytes are not UTF-8
        {U8, TEXT, "\x93\xFA\x82", 9, U("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"), 3},
        {JP, TEXT, "\xF0\x9F\x98\x80 \xE2\x91\xA0", 9, J(KI + "\".\x1b(B \x1b$B\"." + KO), 2},  // 😀 ①
        {U8, TEXT, "\xF0\x9F\x98\x80 x", 9, U("\xF0\x9F\x98\x80") + " x", 0},
        // Half-width katakana become full width, marks joined (ｶﾞｷﾞ).
        {JP, TEXT, "\xEF\xBD\xB6\xEF\xBE\x9E\xEF\xBD\xB7\xEF\xBE\x9E", 9, J(KI + "%,%." + KO), 0},
        {U8, TEXT, "\xEF\xBD\xB6\xEF\xBE\x9E", 9, U("\xEF\xBD\xB6\xEF\xBE\x9E"), 0},
        // A field name that leaves no room: the value begins with a fold.
        {JP, TEXT, NIHON, 70, "\n " + J(J_NIHON), 0},
    };
    for (const Case& c : cases) {
        Encoded got = Encode(c.nCharset, c.bAddress, c.strIn, c.nPrefix);
        EXPECT_EQ(got.strValue, c.strWant) << oraclerun::Hex(c.strIn);
        EXPECT_EQ(got.nReplaced, c.nReplaced) << oraclerun::Hex(c.strIn);
        EXPECT_EQ(Problem(got.strValue, c.nPrefix, c.nCharset == JP), "") << got.strValue;
    }
}

TEST(MimeHeader, AddressRules)
{
    const std::string SHOP = "\xE5\xBA\x97";  // 店
    const Case cases[] = {
        {JP, ADDRESS, SHOP + " <shop@example.jp>", 4, J(KI + "E9" + KO) + " <shop@example.jp>", 0},
        {JP, ADDRESS, SHOP + "<shop@example.jp>", 4, J(KI + "E9" + KO) + " <shop@example.jp>", 0},
        {JP, ADDRESS, "\"Taro Yamada\" <t@example.jp>", 4, "\"Taro Yamada\" <t@example.jp>", 0},
        {JP, ADDRESS, "\"" + YAMADA + " \\\"T\\\"\" <t@example.jp>", 4, J(J_YAMADA + " \"T\"") + " <t@example.jp>", 0},
        {U8, ADDRESS, YAMADA + "  Taro <t@example.jp>", 4, U(YAMADA + "  Taro") + " <t@example.jp>", 0},
        {JP, ADDRESS, " a@example.jp,b@example.jp ,, <c@example.jp>", 4, "a@example.jp, b@example.jp, <c@example.jp>", 0},
        {JP, ADDRESS, "\"Yamada, Taro\" <t@example.jp>, " + SHOP + " <s@example.jp>", 4,
         "\"Yamada, Taro\" <t@example.jp>, " + J(KI + "E9" + KO) + "\n <s@example.jp>", 0},
        {JP, ADDRESS, LITERAL + " <a@example.jp>", 4, J(LITERAL) + "\n <a@example.jp>", 0},
        {JP, ADDRESS, SHOP + "\n <s@example.jp>", 4, J(KI + "E9" + KO) + " <s@example.jp>", 0},
        // Without an angle address the item is text.
        {JP, ADDRESS, SHOP, 4, J(KI + "E9" + KO), 0},
        {JP, ADDRESS, SHOP + ", a@example.jp", 4, J(KI + "E9" + KO) + " , a@example.jp", 0},
        {JP, ADDRESS, "", 4, "", 0},
    };
    for (const Case& c : cases) {
        Encoded got = Encode(c.nCharset, c.bAddress, c.strIn, c.nPrefix);
        EXPECT_EQ(got.strValue, c.strWant) << c.strIn;
        EXPECT_EQ(got.nReplaced, c.nReplaced) << c.strIn;
        EXPECT_EQ(Problem(got.strValue, c.nPrefix, c.nCharset == JP), "") << got.strValue;
    }
}

TEST(MimeHeader, LongValuesFold)
{
    std::string strWords;
    for (int i = 0; i < 40; i++)
        strWords += (i > 0 ? " word" : "word") + std::to_string(i);
    std::string strKanji;
    for (int i = 0; i < 100; i++)
        strKanji += NIHON;
    const std::string strLongWord(100, 'x'), strBlanks(200, ' ');
    struct {
        int nCharset;
        std::string strIn;
        int nMinLines;
    } cases[] = {
        {JP, strWords, 4},  // plain text folds before blanks, and stays plain
        {JP, strKanji, 8},  {U8, strKanji, 8},
        {JP, "a " + strLongWord + " b", 2},  // a word no line can hold is encoded
        {JP, "a" + strBlanks + "b", 3},      // and so is a run of blanks
        {JP, strWords + " " + NIHON + " " + strWords, 8},
    };
    for (const auto& c : cases) {
        Encoded got = Encode(c.nCharset, TEXT, c.strIn, 9);
        EXPECT_EQ(Problem(got.strValue, 9, c.nCharset == JP), "") << got.strValue;
        int nLines = 1;
        for (char ch : got.strValue)
            nLines += ch == '\n';
        EXPECT_GE(nLines, c.nMinLines) << got.strValue;
    }
    Encoded plain = Encode(JP, TEXT, strWords, 9);
    EXPECT_EQ(plain.strValue.find("=?"), std::string::npos);
    std::string strUnfolded = plain.strValue;
    for (size_t i; (i = strUnfolded.find('\n')) != std::string::npos;)
        strUnfolded.erase(i, 1);
    EXPECT_EQ(strUnfolded, strWords);
}

// Inputs far beyond any header: quadratic work could not finish in the
// test's time, linear work takes a fraction of a second.
TEST(MimeHeader, LargeValuesInLinearTime)
{
    std::string strText, strList;
    for (int i = 0; i < 40000; i++) {
        strText += (i % 3 ? "word " : NIHON + "  ");
        strList += "\"" + YAMADA + "\" <a" + std::to_string(i) + "@example.jp>, ";
    }
    for (int nCharset : {JP, U8}) {
        Encoded text = Encode(nCharset, TEXT, strText, 9), list = Encode(nCharset, ADDRESS, strList, 4);
        EXPECT_EQ(Problem(text.strValue, 9, nCharset == JP), "");
        EXPECT_EQ(Problem(list.strValue, 4, nCharset == JP), "");
        EXPECT_NE(list.strValue.find("<a39999@example.jp>"), std::string::npos);
    }
}

// --- Against Python's email package and Perl's Encode -------------------

// Lines: charset ("j" or "u"), kind ("t" text, "a" address list), the input
// (UTF-8, or any bytes), the value, the replacements reported, and for an
// address list its items (display name, item as typed, address; \x01 between
// fields, \x02 between items). The script works out the text a reader must
// see by the encoder's input rules, decodes a whole message holding the
// value, decodes every word strictly on its own, and writes the value with
// the text for Perl to a second file. The JIS X 0208 cells that readers map
// differently (0x2141 ～ / 〜 and five more) count as the same character.
// Python's display names collapse runs of blanks in an encoded-word, and
// add a blank between two encoded-words: names are compared collapsed, and a
// name too long for one word (the encoder keeps shorter ones in one) is
// compared without its blanks; Perl compares the whole value exactly.
const std::string PYTHON_SCRIPT = std::string(oraclerun::PY_JIS_X0208) + R"PY(
import sys, re, base64, codecs, unicodedata, email, email.policy
VARIANTS = str.maketrans('\u301c\u2016\u2212\u00a2\u00a3\u00ac', '\uff5e\u2225\uff0d\uffe0\uffe1\uffe2')
MARKS = {'\uff9e': '\u309b', '\uff9f': '\u309c'}
codecs.register_error('mark', lambda e: ('\x00', e.end))
def expect(raw, iso):
    text = raw.decode('utf-8', 'mark')
    text = text.replace('\r\n', ' ').replace('\r', ' ').replace('\n', ' ')
    bad_mark = '\u3013' if iso else '\ufffd'
    out, n, i = [], 0, 0
    while i < len(text):
        c = text[i]
        i += 1
        o = ord(c)
        if (o < 0x20 and c != '\t') or 0x7f <= o <= 0x9f:
            out.append(bad_mark)
            n += 1
        elif not iso or (o < 0x80 and o not in (0x0e, 0x0f, 0x1b)):
            out.append(c)
        elif 0xff61 <= o <= 0xff9f:
            nxt = text[i] if i < len(text) else ''
            comp = unicodedata.normalize('NFKC', c + nxt) if nxt in MARKS else ''
            if len(comp) == 1 and jis_x0208(comp):
                out.append(comp)
                i += 1
            else:
                out.append(MARKS.get(c) or unicodedata.normalize('NFKC', c))
        elif jis_x0208(c):
            out.append(c)
        else:
            out.append(bad_mark)
            n += 1
    return ''.join(out), n
WORD = re.compile(r'=\?([^?]*)\?B\?([^?]*)\?=')
def word_problem(value):
    for charset, text in WORD.findall(value):
        try:
            raw = base64.b64decode(text, validate=True)
            decoded = raw.decode(charset.lower(), 'strict')
        except Exception as e:
            return 'word does not decode: %r %s' % (text, e)
        if charset == 'ISO-2022-JP' and raw.rfind(b'\x1b$B') > raw.rfind(b'\x1b(B'):
            return 'word ends in JIS X 0208'
    return None
same = lambda a, b: a.translate(VARIANTS) == b.translate(VARIANTS)
collapse = lambda s: re.sub(r'[ \t]+', ' ', s).strip(' ')
perl = open(sys.argv[2], 'w')
n = bad = split_names = 0
for line in open(sys.argv[1]):
    f = [bytes.fromhex(x) if x != '-' else b'' for x in line.split()]
    mode, kind, raw, value, replaced = f[0], f[1], f[2], f[3].decode('ascii'), int(f[4])
    iso = mode == b'j'
    n += 1
    problem = word_problem(value)
    if kind == b't':
        want, count = expect(raw, iso)
        msg = email.message_from_string('Subject: ' + value + '\n\nbody\n', policy=email.policy.default)
        got = str(msg['Subject'])
        if problem is None and msg['Subject'].defects:
            problem = 'defects %r' % msg['Subject'].defects
        if problem is None and not same(got, want):
            problem = 'decodes to %r, not %r' % (got, want)
        if problem is None and count != replaced:
            problem = 'reports %d replacements, not %d' % (replaced, count)
    else:
        items = [it.split(b'\x01') for it in f[5].split(b'\x02')]
        want_names = [collapse(expect(name, iso)[0]) for name, typed, addr in items]
        want_addrs = [addr.decode() for name, typed, addr in items]
        parts = []
        for name, typed, addr in items:
            needs = any(b >= 0x80 for b in typed) or b'=?' in typed
            parts.append(expect(name, iso)[0] + ' <' + addr.decode() + '>' if name and needs else typed.decode())
        want = ', '.join(parts)
        msg = email.message_from_string('To: ' + value + '\n\nbody\n', policy=email.policy.default)
        got = [(collapse(a.display_name).translate(VARIANTS), a.addr_spec) for a in msg['To'].addresses]
        want_pairs = [(w.translate(VARIANTS), a) for w, a in zip(want_names, want_addrs)]
        if problem is None and msg['To'].defects:
            problem = 'defects %r' % msg['To'].defects
        if problem is None and got != want_pairs:
            unspaced = lambda pairs: [(re.sub(r'\s', '', w), a) for w, a in pairs]
            if re.search(r'\?=\s+=\?', value) and unspaced(got) == unspaced(want_pairs):
                split_names += 1
            else:
                problem = 'addresses %r, not %r' % (got, want_pairs)
    perl.write(value.encode().hex() + ' ' + (want.encode().hex() or '-') + '\n')
    if problem:
        bad += 1
        if bad <= 10:
            print(problem, 'for', repr(raw), 'in', repr(value))
print('names split over two words', split_names)
print('checked', n, 'bad', bad)
)PY";

const char* const PERL_SCRIPT = R"PL(
use strict;
use warnings;
use Encode;
my ($n, $bad) = (0, 0);
open(my $in, '<', $ARGV[0]) or die "cannot read $ARGV[0]";
while (my $line = <$in>) {
    chomp $line;
    my ($value, $want) = map { $_ eq '-' ? '' : pack('H*', $_) } split / /, $line;
    $n++;
    my $got = Encode::decode('MIME-Header', $value);
    $want = Encode::decode('UTF-8', $want);
    for ($got, $want) {
        tr/\x{301c}\x{2016}\x{2212}\x{a2}\x{a3}\x{ac}/\x{ff5e}\x{2225}\x{ff0d}\x{ffe0}\x{ffe1}\x{ffe2}/;
    }
    next if $got eq $want;
    $bad++;
    print Encode::encode('UTF-8', "decodes to [$got], not [$want] in [$value]\n") if $bad <= 10;
}
print "checked $n bad $bad\n";
)PL";

// A small deterministic generator of header texts.
class CTextGen {
public:
    unsigned nSeed = 12345;

    unsigned Next(unsigned n)
    {
        nSeed = nSeed * 1103515245u + 12345u;
        return (nSeed >> 8) % n;
    }

    template <size_t N>
    const std::string& Pick(const std::string (&a)[N])
    {
        return a[Next(N)];
    }

    std::string Token()
    {
        static const std::string japanese[] = {
            KIM, MIYON, YAMADA, NIHON, GO, "\xE8\xA6\x8B\xE7\xA9\x8D\xE3\x82\x82\xE3\x82\x8A",  // 見積もり
            "\xE3\x81\xAB\xE3\x81\xA4\xE3\x81\x84\xE3\x81\xA6",                             // について
            "\xE6\xA0\xAA\xE5\xBC\x8F\xE4\xBC\x9A\xE7\xA4\xBE",                             // 株式会社
            "\xE3\x81\x8A\xE5\x95\x8F\xE3\x81\x84\xE5\x90\x88\xE3\x82\x8F\xE3\x81\x9B",     // お問い合わせ
            "\xEF\xBC\x9A", "\xEF\xBD\x9E", "\xE3\x80\x9C", "\xE3\x83\xBC", "\xE2\x88\xA5",  // ：～〜ー∥
            "\xE3\x80\x8C\xE4\xBB\xB6\xE5\x90\x8D\xE3\x80\x8D", "\xEF\xBC\x8D",            // 「件名」－
        };
        static const std::string ascii[] = {
            "Taro", "ABC", "test", "25", "Re:", "[form]", "a", "x=y", "?", "=", "(web)", "Q&A",
            "\"quoted\"", "a_b", "100%", "e-mail@example.jp", "?=", "_",
        };
        static const std::string kana[] = {
            "\xEF\xBD\xB6\xEF\xBE\x9E\xEF\xBD\xB7\xEF\xBE\x9E",  // ｶﾞｷﾞ
            "\xEF\xBE\x8A\xEF\xBE\x9F\xEF\xBE\x9D",              // ﾊﾟﾝ
            "\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3",              // ｱｲｳ
            "\xEF\xBD\xB3\xEF\xBE\x9E\xEF\xBD\xA7",              // ｳﾞｧ
            "\xEF\xBE\x9E", "\xEF\xBD\xB0", "\xEF\xBE\x9C\xEF\xBE\x9E",  // ﾞ ｰ ﾜﾞ
        };
        static const std::string literal[] = {
            LITERAL, "=?utf-8?q?x?=", "=?", "a=?b", "=?UTF-8?B?5pel?=", "=?ISO-2022-JP?B?",
        };
        // 😀 𠮷 © € ¥ 髙 ① ⅰ 﨑 ‾: UTF-8 words carry them, ISO-2022-JP gives 〓
        static const std::string outside[] = {
            "\xF0\x9F\x98\x80", "\xF0\xA0\xAE\xB7", "\xC2\xA9", "\xE2\x82\xAC", "\xC2\xA5",
            "\xE9\xAB\x99\xE6\xA9\x8B", "\xE2\x91\xA0", "\xE2\x85\xB0", "\xEF\xA8\x91", "\xE2\x80\xBE",
        };
        switch (Next(10)) {
        case 0: case 1: case 2: case 3: return Pick(japanese);
        case 4: case 5: return Pick(ascii);
        case 6: return Pick(kana);
        case 7: return Pick(japanese) + Pick(ascii);  // glued: 25日, 株式会社ABC
        case 8: return Next(2) ? Pick(literal) : Pick(ascii) + Pick(japanese);
        default: return Pick(outside);
        }
    }

    std::string Blank()
    {
        static const std::string blanks[] = {" ", " ", " ", " ", "  ", "\t", " \t ", "   ", ""};
        return Pick(blanks);
    }

    std::string Text(int nTokens)
    {
        std::string s = Next(8) == 0 ? Blank() : "";
        for (int i = 0; i < nTokens; i++)
            s += (i > 0 ? Blank() : "") + Token();
        return s + (Next(8) == 0 ? Blank() : "");
    }

    // Bytes of every kind: ASCII, controls, stray 8-bit bytes, UTF-8.
    std::string Bytes(int n)
    {
        std::string s;
        for (int i = 0; i < n; i++) {
            switch (Next(6)) {
            case 0: s += (char)(1 + Next(0x7F)); break;
            case 1: s += (char)(0x80 + Next(0x80)); break;
            case 2: s += Token(); break;
            case 3: s += Blank(); break;
            case 4: s += "\r\n\x1b\x0e\x0f\x7f"[Next(6)]; break;
            default: s += (char)('a' + Next(26)); break;
            }
        }
        return s;
    }
};

struct AddressItem {
    std::string strName, strTyped, strAddr;  // the display name, the item as typed, the address
};

// A display name in quotes, quotes and backslashes escaped.
std::string Quote(const std::string& strName)
{
    std::string s = "\"";
    for (char c : strName)
        s += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return s + "\"";
}

std::vector<AddressItem> AddressList(CTextGen& gen)
{
    static const std::string addrs[] = {"shop@example.jp", "t@example.jp", "info+form@example.co.jp"};
    static const std::string ascii[] = {"Taro Yamada", "Shop", "ABC Inc", "Yamada, Taro"};
    std::vector<AddressItem> items;
    int nItems = 1 + gen.Next(3);
    for (int i = 0; i < nItems; i++) {
        AddressItem item;
        item.strAddr = gen.Pick(addrs);
        std::string strName = gen.Next(3) == 0 ? gen.Pick(ascii) : gen.Text(1 + gen.Next(3));
        size_t nFirst = strName.find_first_not_of(" \t"), nLast = strName.find_last_not_of(" \t");
        item.strName = gen.Next(5) == 0 || nFirst == std::string::npos ? "" : strName.substr(nFirst, nLast - nFirst + 1);
        // RFC 5322's specials need quotes; other names are quoted now and then.
        bool bQuote = item.strName.find_first_of("()<>[]:;@\\,.\"") != std::string::npos || gen.Next(4) == 0;
        if (item.strName.empty())
            item.strTyped = gen.Next(2) ? item.strAddr : "<" + item.strAddr + ">";
        else
            item.strTyped = (bQuote ? Quote(item.strName) : item.strName) + " <" + item.strAddr + ">";
        items.push_back(item);
    }
    return items;
}

class MimeHeaderOracle : public ::testing::Test {
protected:
    std::string strData;
    size_t nLines = 0;
    int nIllFormed = 0;

    void Add(int nCharset, bool bAddress, const std::string& strIn, const std::string& strItems = "")
    {
        int nPrefix = bAddress ? 4 : 9;  // "To: ", "Subject: "
        Encoded got = Encode(nCharset, bAddress, strIn, nPrefix);
        std::string strProblem = Problem(got.strValue, nPrefix, nCharset == JP);
        if (!strProblem.empty() && nIllFormed++ < 10)
            ADD_FAILURE() << strProblem << " for " << oraclerun::Hex(strIn) << " in " << got.strValue;
        strData += oraclerun::Line({nCharset == JP ? "j" : "u", bAddress ? "a" : "t", strIn, got.strValue,
                                    std::to_string(got.nReplaced), strItems});
        nLines++;
    }

    void AddBoth(bool bAddress, const std::string& strIn, const std::string& strItems = "")
    {
        Add(JP, bAddress, strIn, strItems);
        Add(U8, bAddress, strIn, strItems);
    }

    void Check()
    {
        EXPECT_EQ(nIllFormed, 0);
        testutil::TempDir dir;
        std::string strPerlData = dir / "perl.txt";
        std::string strOut = oraclerun::Run("python3", PYTHON_SCRIPT, strData, strPerlData);
        EXPECT_NE(strOut.find(oraclerun::Clean(nLines)), std::string::npos) << "Python: " << strOut;
        strOut = oraclerun::Run("perl", PERL_SCRIPT, testutil::ReadText(strPerlData));
        EXPECT_NE(strOut.find(oraclerun::Clean(nLines)), std::string::npos) << "Perl: " << strOut;
    }
};

TEST_F(MimeHeaderOracle, GeneratedSubjectsDecodeExactly)
{
    CTextGen gen;
    for (int i = 0; i < 2000; i++)
        AddBoth(false, gen.Text(1 + gen.Next(8)));
    for (int i = 0; i < 150; i++)  // long values that fold
        AddBoth(false, gen.Text(20 + gen.Next(40)));
    for (int nAscii = 0; nAscii <= 80; nAscii += 4)  // a long word or blank run at every length
        AddBoth(false, std::string(nAscii, 'a') + " " + NIHON + std::string(nAscii, ' ') + "b");
    Check();
}

TEST_F(MimeHeaderOracle, GeneratedAddressListsDecodeExactly)
{
    CTextGen gen;
    for (int i = 0; i < 800; i++) {
        std::string strIn, strItems;
        for (const AddressItem& item : AddressList(gen)) {
            if (!strIn.empty()) {
                strIn += gen.Next(2) ? ", " : ",";
                strItems += '\x02';
            }
            strIn += item.strTyped;
            strItems += item.strName + '\x01' + item.strTyped + '\x01' + item.strAddr;
        }
        AddBoth(true, strIn, strItems);
    }
    Check();
}

// Whatever bytes arrive, the value is well-formed and decodes to the input
// read by the rules: invalid UTF-8 and controls replaced, line ends blanks.
// The first inputs are the mail-path faults found by fuzzing, as they would
// reach the encoder now: bytes that are not UTF-8 among text.
TEST_F(MimeHeaderOracle, ArbitraryBytesGiveWellFormedValues)
{
    const std::string faults[] = {
        "\x93\xFA\x82",
        "\x1b$B%F!",
        "\x1b(I\x01\x1b(B\x90\x5C\x93\xFA",
        "\x1b(I\r",
        "a\x93\xFA\x82\nb",
        " \x1b\xBC",
    };
    for (const std::string& s : faults)
        AddBoth(false, s);
    CTextGen gen;
    for (int i = 0; i < 1500; i++)
        AddBoth(false, gen.Bytes(gen.Next(40)));
    for (int i = 0; i < 200; i++)
        AddBoth(false, gen.Bytes(100 + gen.Next(200)));
    Check();
}

}  // namespace
