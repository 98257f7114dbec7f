// The kanji code converter. Sections, in pipeline order: front end (state,
// streams, options, assembly), input decoding and detection, encoded-word
// decoding, ISO-2022-JP output and header encoding, the other output stages;
// last, the fast path that stands in for the stages of "-j" on plain text.
#include "nelkanji.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nelbuffer.h"
#include "nelunicode.h"

namespace nelkanji {

namespace {

const int ESC = 0x1B;
const int SO = 0x0E;
const int SI = 0x0F;
const int LF = 0x0A;
const int CR = 0x0D;

const int FOUT_LIMIT = 0x7FFFFFFE;  // the most output bytes an int counts, with the terminator

const int FOLD_DEFAULT = 60;  // "f": the width without a number, or with one out of range
const int FOLD_MAX = 8191;
const int FOLD_HANG = 10;     // a character may hang past the width by fewer columns

// Header encoding ("M"): the lengths its words and lines keep to, counted in
// base64_count, the columns of the line so far.
const int WORD_MAX = 75;      // characters one encoded-word may have, "=?" to "?="
const int HEADER_FOLD = 66;   // past this column an open word is closed and the line folded
const int HEADER_ASCII = 50;  // past this column an ASCII run breaks before a space
const int BODY_LINE = 71;     // body encoding ("MB"): past this column a line feed first
const int ESCAPE_BYTES = 3;   // ESC and the two bytes of a designation

const int HOLD_SIZE = 64;  // detection: bytes held while both codes are possible
const unsigned int MIME_BUF_SIZE = 1024;  // a power of two: counters index it masked
const unsigned int MIME_MASK = MIME_BUF_SIZE - 1;
const int BROKEN_SIZE = 3;

// Kept between calls; only the counters are reset, and no stage reads a byte
// that was not written in the same call.
unsigned char hold_buf[HOLD_SIZE];
unsigned char mime_buf[MIME_BUF_SIZE];
int broken_buf[BROKEN_SIZE];

CNelUnicodeDecoder utf8_in(CNelUnicode::CODE_UTF8);  // the state of w_iconv

}  // namespace

VFILE fin, fout;
int error_f;
int fout_limit = FOUT_LIMIT;

int input_f, x0201_f, alpha_f, mime_f, mimebuf_f, mime_decode_mode, unbuf_f;
int mimeout_f, mimeout_mode, broken_f, iso8859_f, crmode_f, fold_f, fold_len;
int rot_f, nop_f, kanji_intro, ascii_intro;
conv_t output_conv;

conv_t oconv, iconv, o_zconv, o_fconv, o_crconv, o_rot_conv, o_base64conv;
putc_t o_putc, o_mputc;
getc_t i_getc, i_bgetc, i_mgetc, i_mgetc_buf;
ungetc_t i_ungetc, i_bungetc, i_mungetc, i_mungetc_buf;

int estab_f, input_mode, output_mode, shift_mode, hold_count;
int base64_count, b64c, f_line, f_prev, prev_cr, broken_counter, broken_last;
int z_prev1, z_prev2;
int mime_word_bytes, mime_word_prefix;
unsigned int mime_top, mime_last, mime_input, mime_end;

// ---------------------------------------------------------------------------
// Front end

void reinit()
{
    input_f = INPUT_DETECT;
    output_conv = s_oconv;
    x0201_f = X0201_DEFAULT;
    alpha_f = 0;
    mime_f = MIME_STRICT;
    mimebuf_f = MIMEBUF_RING;
    mime_decode_mode = DECODE_NONE;
    unbuf_f = 0;
    mimeout_f = MIMEOUT_OFF;
    mimeout_mode = WORD_NONE;
    broken_f = 0;
    iso8859_f = 0;
    crmode_f = CR_ASIS;
    fold_f = 0;
    fold_len = 0;
    rot_f = 0;
    nop_f = 0;
    kanji_intro = 'B';
    ascii_intro = 'B';

    oconv = iconv = o_zconv = o_fconv = o_crconv = o_rot_conv = o_base64conv = no_connection;
    o_putc = o_mputc = std_putc;
    i_getc = i_bgetc = i_mgetc = i_mgetc_buf = std_getc;
    i_ungetc = i_bungetc = i_mungetc = i_mungetc_buf = std_ungetc;

    estab_f = hold_count = 0;
    input_mode = output_mode = MODE_ASCII;
    shift_mode = SHIFT_NONE;
    base64_count = b64c = f_line = f_prev = prev_cr = broken_counter = broken_last = 0;
    z_prev1 = z_prev2 = 0;
    mime_word_bytes = mime_word_prefix = 0;
    mime_top = mime_last = mime_input = mime_end = 0;
    utf8_in = CNelUnicodeDecoder(CNelUnicode::CODE_UTF8);
    fast_count = 0;
    error_f = 0;
}

int std_getc(VFILE* f)
{
    if (f->pos >= f->size)
        return EOF;
    return f->buf[f->pos++];
}

int std_ungetc(int c, VFILE* f)
{
    if (c == EOF || f->pos <= 0)
        return EOF;
    f->pos--;
    return c;
}

namespace {

// Ends the conversion as failed: the input reads as ended, so every stage
// runs down to the end pair, and kanji_main gives the empty result.
void fail_conversion()
{
    error_f = 1;
    fin.pos = fin.size;
}

}  // namespace

// The block has size + 1 bytes, room for the terminator kanji_main writes at
// pos. It grows by half its size at least, so the bytes are copied a bounded
// number of times however long the output gets; up to fout_limit bytes.
void fout_reserve(int n)
{
    if (fout.size - fout.pos >= n || error_f)
        return;
    long nSize = (long)fout.size + fout.size / 2 + 1024;
    if (nSize < (long)fout.pos + n)
        nSize = (long)fout.pos + n;
    if (nSize > fout_limit)
        nSize = fout_limit;
    unsigned char* p = nullptr;
    if (nSize >= (long)fout.pos + n)
        p = (unsigned char*)realloc(fout.buf, (size_t)nSize + 1);
    if (!p) {  // no memory, or more than the limit
        fail_conversion();
        return;
    }
    fout.buf = p;
    fout.size = (int)nSize;
}

void std_putc(int c)
{
    if (fout.pos >= fout.size) {
        fout_reserve(1);
        if (error_f)
            return;
    }
    fout.buf[fout.pos++] = (unsigned char)c;
}

void no_connection(int, int)
{
    fail_conversion();
}

namespace {

struct LongOption {
    const char* pszName;
    const char* pszAlias;
};

const LongOption long_option[] = {
    {"base64", "jMB"},   {"euc", "e"},        {"euc-input", "E"},  {"fj", "jm"},
    {"help", "v"},       {"jis", "j"},        {"jis-input", "J"},  {"mac", "sLm"},
    {"mime", "jM"},      {"mime-input", "m"}, {"msdos", "sLw"},    {"sjis", "s"},
    {"sjis-input", "S"}, {"unix", "eLu"},     {"utf8", "w"},       {"utf8-input", "W"},
    {"version", "V"},    {"windows", "sLw"},
};

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// "f": the width follows; none, or one outside 1..FOLD_MAX, means FOLD_DEFAULT.
const char* option_fold(const char* cp)
{
    fold_f = 1;
    int n = 0;
    bool bDigits = false;
    for (; is_digit(*cp); cp++) {
        bDigits = true;
        if (n <= FOLD_MAX)  // no overflow, however many digits
            n = n * 10 + (*cp - '0');
    }
    fold_len = (bDigits && n >= 1 && n <= FOLD_MAX) ? n : FOLD_DEFAULT;
    return cp;
}

// "Z" and "B": a digit d after the letter sets bit d instead of bit 0.
const char* option_bits(const char* cp, int& bits)
{
    if (is_digit(*cp))
        bits |= 1 << (*cp++ - '0');
    else
        bits |= 1;
    return cp;
}

const char* option_mime_input(const char* cp)
{
    switch (*cp) {
    case 'B':
    case 'Q':
        mimebuf_f = MIMEBUF_BODY;
        mime_decode_mode = *cp;
        return cp + 1;
    case 'N': mime_f = MIME_LENIENT; return cp + 1;
    case 'S': mime_f = MIME_STRICT; return cp + 1;
    case '0': mime_f = MIME_OFF; return cp + 1;
    default: return cp;
    }
}

const char* option_mime_output(const char* cp)
{
    mimeout_f = MIMEOUT_HEADER;
    if (*cp == 'B' || *cp == 'Q') {
        mimeout_f = MIMEOUT_BODY;
        mimeout_mode = *cp++;
    }
    return cp;
}

const char* option_line_end(const char* cp)
{
    switch (*cp) {
    case 'u': crmode_f = CR_LF; return cp + 1;
    case 'm': crmode_f = CR_CR; return cp + 1;
    case 'w': crmode_f = CR_CRLF; return cp + 1;
    case '0': crmode_f = CR_ASIS; return cp + 1;
    default: return cp;
    }
}

// Parses option letters up to the end of the string; after "--" the rest
// must name a long option, whose alias is parsed instead.
void parse_letters(const char* cp)
{
    while (*cp) {
        char c = *cp++;
        switch (c) {
        case 'j':
        case 'n': output_conv = j_oconv; break;
        case 's': output_conv = s_oconv; break;
        case 'e': output_conv = e_oconv; break;
        case 'w': output_conv = w_oconv; break;
        case 'W': input_f = INPUT_UTF8; break;
        case 'J':
        case 'E': input_f = INPUT_EUC; break;
        case 'S':
            input_f = INPUT_SJIS;
            if (x0201_f == X0201_DEFAULT)
                x0201_f = X0201_CONVERT;
            break;
        case 'l': iso8859_f = 1; input_f = INPUT_LATIN1; break;
        case 'X': x0201_f = X0201_CONVERT; break;
        case 'x': x0201_f = X0201_KEEP; break;
        case 'Z': cp = option_bits(cp, alpha_f); break;
        case 'B': cp = option_bits(cp, broken_f); break;
        case 'M': cp = option_mime_output(cp); break;
        case 'm': cp = option_mime_input(cp); break;
        case 'u': unbuf_f = 1; break;
        case 'b': unbuf_f = 0; break;
        case 't': nop_f = 1; break;
        case 'r': rot_f = 1; break;
        case 'c': crmode_f = CR_CRLF; break;
        case 'd': crmode_f = CR_LF; break;
        case 'L': cp = option_line_end(cp); break;
        case 'f': cp = option_fold(cp); break;
        case 'i':
            if (*cp == '@' || *cp == 'B')
                kanji_intro = *cp++;
            break;
        case 'o':
            if (*cp == 'B' || *cp == 'J' || *cp == 'H')
                ascii_intro = *cp++;
            break;
        case '-':
            for (const LongOption& opt : long_option) {
                if (strcmp(cp, opt.pszName) == 0) {
                    parse_letters(opt.pszAlias);
                    break;
                }
            }
            return;
        default: break;  // not an option letter
        }
    }
}

}  // namespace

void options(const char* cp)
{
    if (*cp == '-')
        cp++;
    parse_letters(cp);
}

namespace {

void assemble_output()
{
    oconv = output_conv;
    o_putc = std_putc;
    if (mimeout_f != MIMEOUT_OFF) {
        o_mputc = std_putc;
        o_putc = mime_putc;
        if (mimeout_f == MIMEOUT_HEADER) {
            o_base64conv = output_conv;
            oconv = base64_conv;
        }
    }
    if (crmode_f != CR_ASIS) {
        o_crconv = oconv;
        oconv = cr_conv;
    }
    if (rot_f) {
        o_rot_conv = oconv;
        oconv = rot_conv;
    }
}

void assemble_common()
{
    if (fold_f) {
        o_fconv = oconv;
        f_line = 0;
        oconv = fold_conv;
    }
    if (alpha_f || x0201_f) {
        o_zconv = oconv;
        oconv = z_conv;
    }
    i_getc = std_getc;
    if (mime_f != MIME_OFF && mimebuf_f == MIMEBUF_BODY) {
        i_mgetc = std_getc;
        i_getc = mime_getc;
        i_mungetc = std_ungetc;
        i_ungetc = mime_ungetc;
    }
    if ((broken_f & BROKEN_ESC) && input_f != INPUT_UTF8) {
        i_bgetc = i_getc;
        i_bungetc = i_ungetc;
        i_getc = broken_getc;
        i_ungetc = broken_ungetc;
    }
    if (input_f == INPUT_EUC || input_f == INPUT_LATIN1) {
        iconv = e_iconv;
        estab_f = 1;
    } else if (input_f == INPUT_SJIS) {
        iconv = s_iconv;
        estab_f = 1;
    } else if (input_f == INPUT_UTF8) {
        iconv = w_iconv;
        estab_f = 1;
    } else {
        iconv = e_iconv;
        estab_f = 0;
    }
    input_mode = output_mode = MODE_ASCII;
    shift_mode = SHIFT_NONE;
}

void kanji_convert(VFILE* f);

}  // namespace

}  // namespace nelkanji

CNelString kanji_main(const char* pszOption, const char* pszInput, int nLength)
{
    using namespace nelkanji;
    CNelString strResult;
    if (!pszOption || !pszInput)
        return strResult;
    if (nLength < 0)
        nLength = 0;
    reinit();
    fin.buf = (unsigned char*)const_cast<char*>(pszInput);
    fin.size = nLength;
    fin.pos = 0;
    fout.size = nLength < fout_limit ? nLength : fout_limit;
    fout.pos = 0;
    fout.buf = (unsigned char*)malloc((size_t)fout.size + 1);
    if (!fout.buf) {
        error_f = 1;
        return strResult;
    }

    if (pszOption[0] != '-') {
        oconv = s_oconv;
        o_putc = std_putc;
    } else {
        options(pszOption);
        if (!nop_f)
            assemble_output();
    }
    if (nop_f) {
        for (int c; (c = i_getc(&fin)) != EOF;)
            o_putc(c);
    } else {
        assemble_common();
        kanji_convert(&fin);
        if (mimeout_f == MIMEOUT_BODY)
            mime_putc(EOF);  // the end pair never reaches it: finish the last group
    }
    if (!error_f) {
        fout.buf[fout.pos] = 0;
        strResult = (const char*)fout.buf;
    }
    free(fout.buf);
    fout.buf = nullptr;
    fout.size = fout.pos = 0;
    return strResult;
}

CNelString& CNelString::KanjiConv(const char* pszOption)
{
    const char* psz = pszText ? pszText : "";
    CNelString strNew = kanji_main(pszOption, psz, (int)strlen(psz));
    *this = strNew;
    return *this;
}

CNelString CNelString::KanjiConv(const char* pszOption, const char* pszSrc)
{
    return kanji_main(pszOption, pszSrc, pszSrc ? (int)strlen(pszSrc) : 0);
}

namespace nelkanji {

// ---------------------------------------------------------------------------
// Input decoding and code detection

namespace {

// JIS row and cell of a Shift_JIS pair; out-of-range results (negative
// ones too) are passed on for the output stage to judge.
constexpr void sjis_to_jis(int c2, int c1, int& row, int& cell)
{
    row = (c2 <= 0x9F) ? 2 * c2 - 0xE1 : 2 * c2 - 0x161;
    if (c1 > 0x9E) {
        cell = c1 - 0x7E;
        row++;
    } else {
        cell = c1 - 0x1F;
        if (c1 > 0x7F)
            cell--;
    }
}

}  // namespace

void e_iconv(int c2, int c1)
{
    if (c2 == KANA_PAIR)
        oconv(KANA_PAIR, c1 & 0x7F);
    else if (c2 < 0x20)
        oconv(c2, c1);
    else
        oconv(c2 & 0x7F, c1 & 0x7F);
}

void s_iconv(int c2, int c1)
{
    if (c2 == KANA_PAIR) {
        oconv(KANA_PAIR, c1 & 0x7F);
        return;
    }
    if (c2 < 0x20) {
        oconv(c2, c1);
        return;
    }
    int row, cell;
    sjis_to_jis(c2, c1, row, cell);
    oconv(row, cell);
}

namespace {

// The pair of a code point, or (4, cp) for one that has none or whose pair
// reads back as another code point (the JIS X 0208 standard's U+301C on
// 0x2141, which reads back as U+FF5E), so that UTF-8 output gives it back.
void w_pass(int cp)
{
    int c2 = 0, c1 = cp;
    if (cp >= 0x80
        && !(CNelUnicode::UnicodeToPair(cp, c2, c1, output_conv == e_oconv)
             && CNelUnicode::PairToUnicode(c2, c1) == cp)) {
        c2 = UNICODE_PAIR;
        c1 = cp;
    }
    oconv(c2, c1);
}

}  // namespace

void w_iconv(int c2, int c1)
{
    int acp[2];
    int n = utf8_in.Put(c2 == EOF ? -1 : c1, acp);
    for (int i = 0; i < n; i++)
        w_pass(acp[i]);
    if (c2 == EOF)
        oconv(EOF, 0);
}

int push_hold_buf(int c2, int c1)
{
    if (hold_count >= HOLD_SIZE)
        return -1;
    hold_buf[hold_count++] = (unsigned char)c2;
    hold_buf[hold_count++] = (unsigned char)c1;
    return hold_count >= HOLD_SIZE ? -1 : hold_count;
}

int broken_getc(VFILE* f)
{
    if (broken_counter > 0)
        return broken_buf[--broken_counter];
    int c = i_bgetc(f);
    bool bKanjiIn = c == '$' && broken_last != ESC && input_mode != MODE_KANJI;
    bool bAsciiIn = c == '(' && broken_last != ESC && input_mode != MODE_ASCII;
    if (bKanjiIn || bAsciiIn) {
        int n = i_bgetc(f);
        broken_last = 0;
        if (bKanjiIn ? (n == '@' || n == 'B') : (n == 'J' || n == 'B')) {
            broken_buf[0] = n;  // delivered last in, first out: ESC, c, n
            broken_buf[1] = c;
            broken_counter = 2;
            return ESC;
        }
        i_bungetc(n, f);
        return c;
    }
    broken_last = c;
    return c;
}

int broken_ungetc(int c, VFILE*)
{
    if (c != EOF && broken_counter < BROKEN_SIZE)
        broken_buf[broken_counter++] = c;
    return c;
}

namespace {

bool mime_begin(VFILE* f);
bool is_kana_code(int c1);
void broken_char();

// A pair goes to the input stage in ASCII mode; after a JIS designation the
// bytes are already JIS and skip it. In katakana mode a control or an 8-bit
// byte is no katakana: a line end there is a line end, and a two-byte
// character or a code no katakana has is a broken character.
void emit(int c2, int c1)
{
    if (input_mode == MODE_KANJI)
        oconv(c2, c1);
    else if (input_mode == MODE_ASCII)
        iconv(c2, c1);
    else if (c2 == 0 && (c1 < 0x20 || c1 >= 0x7F))
        oconv(0, c1);
    else if ((c2 == 0 || c2 == KANA_PAIR) && is_kana_code(c1))
        oconv(KANA_PAIR, c1);
    else
        broken_char();  // a two-byte character, or a code no katakana has
}

// A first byte that the next byte cannot complete, or that the input ends
// after: the character is shown broken (〓, U+FFFD in UTF-8), and what
// follows is kept.
void broken_char()
{
    oconv(UNICODE_PAIR, CNelUnicode::REPLACEMENT);
}

// Can c1 complete the 8-bit first byte c2 in the code the input stage reads?
bool is_trail(int c2, int c1)
{
    if (iconv == s_iconv)
        return (c1 >= 0x40 && c1 <= 0x7E) || (c1 >= 0x80 && c1 <= 0xFC);
    if (c2 == 0x8E)  // EUC-JP single shift 2: a half-width katakana
        return c1 >= 0xA0 && c1 <= 0xDF;
    return c1 >= 0xA1 && c1 <= 0xFE;
}

void kanji_in()
{
    input_mode = MODE_KANJI;
    shift_mode = SHIFT_NONE;
}

void ascii_in()
{
    input_mode = MODE_ASCII;
    shift_mode = SHIFT_NONE;
}

void pass_bytes(const int* pc, int n)
{
    for (int i = 0; i < n; i++)
        oconv(0, pc[i]);
}

// After ESC '$'. Returns true when the input ended inside the sequence.
bool escape_dollar(VFILE* f)
{
    int c = i_getc(f);
    if (c == EOF)
        return true;
    if (c == '@' || c == 'B') {
        kanji_in();
    } else if (c == '(') {
        int x = i_getc(f);
        if (x == EOF)
            return true;
        if (x == '@' || x == 'B') {
            kanji_in();
        } else {
            int ac[] = {ESC, '$', '(', x};
            pass_bytes(ac, 4);
        }
    } else if (broken_f & BROKEN_DESIG) {
        kanji_in();
    } else {
        int ac[] = {ESC, '$', c};
        pass_bytes(ac, 3);
    }
    return false;
}

// After ESC '('.
bool escape_paren(VFILE* f)
{
    int c = i_getc(f);
    if (c == EOF)
        return true;
    if (c == 'B' || c == 'J' || c == 'H') {
        ascii_in();
    } else if (c == 'I') {
        input_mode = MODE_KANA;
        shift_mode = SHIFT_KANA;
    } else if (broken_f & BROKEN_DESIG) {
        ascii_in();
    } else {
        int ac[] = {ESC, '('};
        pass_bytes(ac, 2);
        emit(0, c);
    }
    return false;
}

bool escape_seq(VFILE* f)
{
    int c = i_getc(f);
    if (c == EOF)
        return true;
    if (c == '$')
        return escape_dollar(f);
    if (c == '(')
        return escape_paren(f);
    oconv(0, ESC);
    emit(0, c);
    return false;
}

// Holds what the pending first byte p and the byte b make: the pair, or a
// broken character (held as (4, 0)) and b itself when it is ASCII. When the
// store is full before b, b is left for the decoder loop to read again.
int hold_pair(VFILE* f, int p, int b)
{
    if (!estab_f && b > 0x3F && b <= 0xA0) {
        iconv = s_iconv;
        estab_f = 1;
    }
    if ((!estab_f && b > 0xA0) || (estab_f && is_trail(p, b)))
        return push_hold_buf(p, b);
    int r = push_hold_buf(UNICODE_PAIR, 0);
    if (b >= 0x80)
        return r;
    if (r == -1) {
        i_ungetc(b, f);
        return r;
    }
    return push_hold_buf(0, b);
}

// Both Shift_JIS and EUC-JP are still possible: hold pairs back until a byte
// decides, or 64 bytes are held (then EUC-JP wins), and hand them over.
bool hold_mode(VFILE* f, int lead, int c1)
{
    hold_count = 0;
    push_hold_buf(lead, c1);
    int p = 0;
    bool bEnded = false;
    for (;;) {
        int b = i_getc(f);
        if (b == EOF) {
            bEnded = true;
            break;
        }
        int r;
        if (p) {
            r = hold_pair(f, p, b);
            p = 0;
        } else if (b <= 0x7F) {
            r = push_hold_buf(0, b);
        } else {
            if (b <= 0x9F) {
                iconv = s_iconv;
                estab_f = 1;
            } else if (b <= 0xDF) {
                iconv = e_iconv;
                estab_f = 1;
            }
            p = b;
            continue;
        }
        if (r == -1 || estab_f)
            break;
    }
    for (int i = 0; i < hold_count; i += 2) {
        if (hold_buf[i] == UNICODE_PAIR)
            broken_char();
        else
            iconv(hold_buf[i], hold_buf[i + 1]);
    }
    if (bEnded && p)
        broken_char();
    return bEnded;
}

// The byte c1 after the pending first byte c2. bAgain: c1 is not part of
// the character and is to be read as a byte of its own.
bool second_byte(VFILE* f, int c2, int c1, bool& bAgain)
{
    bAgain = false;
    if (c2 <= 0x7F) {  // JIS X 0208 in kanji mode
        if (c1 != 0x7F && c1 > 0x20) {
            emit(c2, c1);
        } else {
            broken_char();
            bAgain = true;
        }
        return false;
    }
    if (!estab_f && c1 > 0xA0)
        return hold_mode(f, c2, c1);
    if (!estab_f && c1 > 0x3F) {
        iconv = s_iconv;
        estab_f = 1;
    }
    if (!is_trail(c2, c1)) {
        broken_char();
        bAgain = c1 < 0x80;  // an ASCII byte stays itself; any other goes with the lead
    } else if (c2 == 0x8E && iconv == e_iconv) {
        emit(KANA_PAIR, c1 & 0x7F);
    } else {
        emit(c2, c1);
    }
    return false;
}

void high_byte(int c1, int& c2)
{
    if (iso8859_f) {
        emit(LATIN1_PAIR, c1 & 0x7F);
    } else if (!estab_f) {
        if (c1 <= 0x9F) {
            iconv = s_iconv;
            estab_f = 1;
        } else if (c1 <= 0xDF) {
            iconv = e_iconv;
            estab_f = 1;
        }
        c2 = c1;
    } else if (iconv == s_iconv) {
        if (c1 >= 0xA0 && c1 <= 0xDF)
            emit(KANA_PAIR, c1 & 0x7F);
        else
            c2 = c1;
    } else if (c1 == 0x8E) {  // EUC-JP single shift 2: a half-width katakana follows
        c2 = c1;
    } else {
        if (c1 <= 0x9F)
            iconv = s_iconv;
        c2 = c1;
    }
}

bool control_byte(VFILE* f, int c1)
{
    if (c1 == SI) {
        shift_mode = SHIFT_NONE;
    } else if (c1 == SO) {
        shift_mode = SHIFT_SO;
    } else if (c1 == ESC) {
        return escape_seq(f);
    } else if ((c1 == LF || c1 == CR) && (broken_f & BROKEN_LINES)) {
        input_mode = MODE_ASCII;
        estab_f = 0;
        iconv(0, c1);
    } else {
        emit(0, c1);
    }
    return false;
}

bool printable_byte(VFILE* f, int c1, int& c2)
{
    if (shift_mode != SHIFT_NONE) {
        if (iso8859_f)
            emit(LATIN1_PAIR, c1);
        else if (c1 <= 0x5F)
            emit(KANA_PAIR, c1);
    } else if (input_mode == MODE_KANJI) {
        c2 = c1;
    } else if (c1 == '=' && mime_f != MIME_OFF && mime_decode_mode == DECODE_NONE) {
        int n = i_getc(f);
        if (n == EOF) {
            oconv(0, '=');
            return true;
        }
        if (n == '?')
            return mime_begin(f);
        oconv(0, '=');
        i_ungetc(n, f);
    } else {
        emit(0, c1);
    }
    return false;
}

// A byte with nothing pending; it may become the pending first byte c2.
bool first_byte(VFILE* f, int c1, int& c2)
{
    if (c1 >= 0x80) {
        high_byte(c1, c2);
        return false;
    }
    if (c1 <= 0x20 || c1 == 0x7F)
        return control_byte(f, c1);
    return printable_byte(f, c1, c2);
}

// UTF-8 input: every byte goes to the input stage as it is; nothing is an
// escape, a shift or an encoded-word (whose bytes would be in another code).
void utf8_convert(VFILE* f)
{
    for (int c; (c = i_getc(f)) != EOF;)
        iconv(0, c);
    iconv(EOF, 0);
}

// The decoder loop: one pending first byte at most; ends with the end pair.
// Where nothing is pending it lets the fast path take the plain runs.
void kanji_convert(VFILE* f)
{
    if (iconv == w_iconv) {
        utf8_convert(f);
        return;
    }
    bool bFast = fast_pipeline();
    int c2 = 0;
    for (;;) {
        if (bFast && !c2 && fast_ready())
            fast_convert(f);
        int c1 = i_getc(f);
        if (c1 == EOF)
            break;
        bool bEnded = false, bAgain = true;
        if (c2) {
            bEnded = second_byte(f, c2, c1, bAgain);
            c2 = 0;
        }
        if (bAgain)
            bEnded = first_byte(f, c1, c2);
        if (bEnded)
            break;
    }
    if (c2)
        broken_char();  // the input ended after a first byte
    iconv(EOF, 0);
}

// ---------------------------------------------------------------------------
// Encoded-word decoding

// The prefix of each output mode's encoded-words. The decoder recognises
// the first MIME_DECODED; UTF-8 words are written only.
const int MIME_PATTERNS = 6, MIME_DECODED = 5;
const char* const mime_pattern[MIME_PATTERNS] = {
    "=?EUC-JP?B?",      "=?SHIFT_JIS?B?",   "=?ISO-8859-1?Q?",
    "=?ISO-2022-JP?B?", "=?ISO-2022-JP?Q?", "=?UTF-8?B?",
};
const int mime_encode[MIME_PATTERNS] = {MODE_EUC,   MODE_SJIS, MODE_LATIN1,
                                        MODE_KANJI, MODE_KANA, MODE_UTF8};
const int mime_encode_method[MIME_PATTERNS] = {'B', 'B', 'Q', 'B', 'Q', 'B'};

const int MIME_PREFIX_MAX = 16;  // the longest prefix, "=?ISO-2022-JP?B?"
const int MIME_NAME_MAX = 16;    // lenient: the longest charset name
const int MIME_WORD_END = -2;    // internal: "?=" closed the word

void mime_put(unsigned int& w, int c)
{
    mime_buf[w++ & MIME_MASK] = (unsigned char)c;
}

// Hands out ring bytes from mime_top up to w unchanged, then the input again.
void mime_hand_out(unsigned int w)
{
    mime_last = w;
    mime_decode_mode = DECODE_HAND_OUT;
    switch_mime_getc();
}

int upper_ascii(int c)
{
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

bool is_base64_char(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
           || c == '/';
}

// Does prefix j agree with the upper-cased characters read so far (from
// position 2 on) and with u at position n?
bool prefix_agrees(int j, const char* pszUpper, int n, int u)
{
    const char* p = mime_pattern[j];
    if ((int)strlen(p) <= n || (unsigned char)p[n] != u)
        return false;
    return strncmp(p + 2, pszUpper + 2, n - 2) == 0;
}

// A Base64 word is collected into the ring first: only a complete word up to
// its "?=" is decoded, anything else is handed out as it stood.
void mime_collect(VFILE* f, int j)
{
    unsigned int w = mime_top;
    for (const char* p = mime_pattern[j]; *p; p++)
        mime_put(w, *p);
    mime_last = mime_top;
    unsigned int nStart = w;
    int prev = 0;
    while (w - mime_top < MIME_BUF_SIZE) {
        int c = i_getc(f);
        if (!is_base64_char(c) && c != '=' && c != '?') {
            if (c != EOF)
                mime_put(w, c);
            break;
        }
        mime_put(w, c);
        if (prev == '?' && c == '=') {
            mime_end = w;
            mime_input = nStart;
            mimebuf_f = MIMEBUF_RING;
            switch_mime_getc();
            return;
        }
        prev = c;
    }
    mime_hand_out(w);
}

bool mime_begin_strict(VFILE* f)
{
    mime_decode_mode = DECODE_NONE;
    char szRead[MIME_PREFIX_MAX + 1] = "=?";  // as read
    char szUpper[MIME_PREFIX_MAX + 1] = "=?";
    int n = 2;
    int j = 0;
    for (;;) {
        int c = i_getc(f);
        int u = upper_ascii(c);
        while (j < MIME_DECODED && !prefix_agrees(j, szUpper, n, u))
            j++;
        if (j == MIME_DECODED) {
            i_ungetc(c, f);
            for (int i = 0; i < n; i++)
                oconv(0, (unsigned char)szRead[i]);
            return c == EOF;
        }
        szRead[n] = (char)c;
        szUpper[n++] = (char)u;
        if (mime_pattern[j][n] == 0)
            break;
    }
    mime_decode_mode = mime_pattern[j][n - 2];
    if (mime_decode_mode == 'B' && !unbuf_f) {
        mime_collect(f, j);
    } else {
        switch_mime_getc();
        mimebuf_f = MIMEBUF_DIRECT;
    }
    return false;
}

bool is_charset_char(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
           || c == '_' || c == ' ' || c == CR || c == LF;
}

// Lenient: any charset name of up to MIME_NAME_MAX characters; the text is
// decoded straight from the input. An attempt given up, at the end of input
// too, hands out what it collected; the end is read after it. A name one
// character longer is given up at its '?', a longer one at its next
// character; a name of exactly MIME_NAME_MAX takes any byte after the
// encoding letter for the closing '?'.
void mime_begin_lenient(VFILE* f)
{
    unsigned int w = mime_top;
    mime_put(w, '=');
    mime_put(w, '?');
    int nName = 0;
    for (;;) {
        int c = i_getc(f);
        if (c == EOF) {
            mime_hand_out(w);
            return;
        }
        if (c == '=') {
            i_ungetc(c, f);
            mime_hand_out(w);
            return;
        }
        mime_put(w, c);
        if (c == '?') {
            if (nName > MIME_NAME_MAX) {
                mime_hand_out(w);
                return;
            }
            break;
        }
        if (!is_charset_char(c) || ++nName > MIME_NAME_MAX + 1) {
            mime_hand_out(w);
            return;
        }
    }
    int e = i_getc(f);
    if (e == EOF) {
        mime_hand_out(w);
        return;
    }
    mime_put(w, e);
    e = upper_ascii(e);
    if (e != 'B' && e != 'Q') {
        mime_hand_out(w);
        return;
    }
    int d = i_getc(f);
    if (d != EOF && nName != MIME_NAME_MAX && d != '?') {
        mime_put(w, d);
        mime_hand_out(w);
        return;
    }
    mime_last = mime_top;  // the header leaves the ring
    mime_decode_mode = e;
    switch_mime_getc();
    mimebuf_f = MIMEBUF_DIRECT;
}

// After '=' '?' in the input. True when the input has ended: only a strict
// prefix that matches nothing can meet the end with nothing left to hand out.
bool mime_begin(VFILE* f)
{
    if (mime_f == MIME_STRICT)
        return mime_begin_strict(f);
    mime_begin_lenient(f);
    return false;
}

void mime_take_out()
{
    if (mime_f == MIME_STRICT) {
        i_mgetc = i_mgetc_buf;
        i_mungetc = i_mungetc_buf;
    }
    i_getc = i_mgetc;
    i_ungetc = i_mungetc;
}

int mime_pop()
{
    return mime_buf[mime_top++ & MIME_MASK];
}

// A control byte or the end inside a group ends a word's decoding.
int mime_control(int c)
{
    if (c == EOF)
        return EOF;
    if (mimebuf_f != MIMEBUF_BODY)
        input_mode = MODE_ASCII;
    return c;
}

int mime_decode_b(VFILE* f)
{
    mime_decode_mode = (mimebuf_f == MIMEBUF_BODY) ? 'B' : DECODE_NONE;
    int c1;
    do {
        c1 = i_mgetc(f);
    } while (c1 != EOF && c1 <= 0x20);
    if (c1 == EOF)
        return EOF;
    int c2 = i_mgetc(f);
    if (c2 <= 0x20)
        return mime_control(c2);
    if (c1 == '?' && c2 == '=')
        return MIME_WORD_END;
    int c3 = i_mgetc(f);
    if (c3 <= 0x20)
        return mime_control(c3);
    int c4 = i_mgetc(f);
    if (c4 <= 0x20)
        return mime_control(c4);
    mime_decode_mode = 'B';
    if (c2 == '=')
        return c1;
    int v1 = base64decode(c1) & 0x3F, v2 = base64decode(c2) & 0x3F;
    int v3 = base64decode(c3) & 0x3F, v4 = base64decode(c4) & 0x3F;
    mime_put(mime_last, (v1 << 2) | (v2 >> 4));
    if (c3 != '=') {
        mime_put(mime_last, ((v2 & 0x0F) << 4) | (v3 >> 2));
        if (c4 != '=')
            mime_put(mime_last, ((v3 & 3) << 6) | v4);
    }
    return mime_pop();
}

int mime_decode_q(VFILE* f)
{
    int c1 = i_mgetc(f);
    if (c1 == EOF)
        return EOF;
    if (c1 == '_')
        return ' ';
    if (c1 != '=' && c1 != '?')
        return c1;
    mime_decode_mode = (mimebuf_f == MIMEBUF_BODY) ? 'Q' : DECODE_NONE;
    int c2 = i_mgetc(f);
    if (c2 <= 0x20)
        return c2;  // the end included
    if (c1 == '?' && c2 == '=')
        return MIME_WORD_END;
    if (c1 == '?') {
        mime_decode_mode = 'Q';
        i_mungetc(c2, f);
        return '?';
    }
    int c3 = i_mgetc(f);
    if (c3 == EOF)
        return EOF;
    mime_decode_mode = 'Q';
    return 16 * CNelString::HexValue(c2) + CNelString::HexValue(c3);
}

// One byte from the decoder, or MIME_WORD_END.
int mime_decode_step(VFILE* f)
{
    if (mime_last != mime_top)
        return mime_pop();
    switch (mime_decode_mode) {
    case DECODE_NONE:
    case DECODE_HAND_OUT:
        mime_decode_mode = DECODE_NONE;
        mime_take_out();
        return i_getc(f);
    case 'B': return mime_decode_b(f);
    case 'Q': return mime_decode_q(f);
    default: mime_decode_mode = DECODE_NONE; return i_mgetc(f);
    }
}

}  // namespace

// The inverse of the alphabet CNelBuffer::B64 (callers keep 6 bits). A
// byte outside it reaches here only from a malformed word decoded straight
// from the input; it keeps the value this arithmetic gives it, where the
// buffer's decoder reads 0, so that decoder cannot stand in for this one.
int base64decode(int c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c > 'Z')
        return c - 71;
    if (c >= '0')
        return c + 4;  // '0'..'@'
    if (c == '+')
        return 62;
    return 63;
}

void switch_mime_getc()
{
    if (i_getc == mime_getc)
        return;
    i_mgetc = i_getc;
    i_mungetc = i_ungetc;
    i_getc = mime_getc;
    i_ungetc = mime_ungetc;
    if (mime_f == MIME_STRICT) {
        i_mgetc_buf = i_mgetc;
        i_mungetc_buf = i_mungetc;
        i_mgetc = mime_getc_buf;
        i_mungetc = mime_ungetc_buf;
    }
}

// The spaces after a closed word are skipped. In whole-body decoding the
// skipping reads decoded bytes; it loops rather than recursing so that a run
// of "?=" pairs cannot deepen the stack.
int mime_getc(VFILE* f)
{
    int c = mime_decode_step(f);
    while (c == MIME_WORD_END) {
        input_mode = MODE_ASCII;
        if (mimebuf_f != MIMEBUF_BODY) {
            do {
                c = i_getc(f);  // takes the decoder out first
            } while (c == ' ');
            return c;
        }
        do {
            c = mime_decode_step(f);
        } while (c == ' ');
    }
    return c;
}

int mime_ungetc(int c, VFILE*)
{
    if (c == EOF)
        return EOF;
    mime_buf[--mime_top & MIME_MASK] = (unsigned char)c;
    return c;
}

int mime_getc_buf(VFILE* f)
{
    if (mimebuf_f == MIMEBUF_RING && mime_input != mime_end)
        return mime_buf[mime_input++ & MIME_MASK];
    return i_mgetc_buf(f);
}

int mime_ungetc_buf(int c, VFILE* f)
{
    if (mimebuf_f != MIMEBUF_RING)
        return i_mungetc_buf(c, f);
    if (c == EOF)
        return EOF;
    mime_buf[--mime_input & MIME_MASK] = (unsigned char)c;
    return c;
}

// ---------------------------------------------------------------------------
// ISO-2022-JP output and header encoding

namespace {

// By half-width katakana code 0x20..0x5F (index code - 0x20), the JIS X 0208
// code of its full-width form (kana_full), of the voiced form it takes with
// a following 0x5E (kana_voiced) and of the semi-voiced form with 0x5F
// (kana_semivoiced); 0 where there is none.
constexpr unsigned short kana_full[64] = {
    0x2121, 0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521,
    0x2523, 0x2525, 0x2527, 0x2529, 0x2563, 0x2565, 0x2567, 0x2543,
    0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B, 0x252D,
    0x252F, 0x2531, 0x2533, 0x2535, 0x2537, 0x2539, 0x253B, 0x253D,
    0x253F, 0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C,
    0x254D, 0x254E, 0x254F, 0x2552, 0x2555, 0x2558, 0x255B, 0x255E,
    0x255F, 0x2560, 0x2561, 0x2562, 0x2564, 0x2566, 0x2568, 0x2569,
    0x256A, 0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C,
};
constexpr unsigned short kana_voiced[64] = {
    0,      0,      0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,
    0,      0,      0,      0x2574, 0,      0,      0x252C, 0x252E,
    0x2530, 0x2532, 0x2534, 0x2536, 0x2538, 0x253A, 0x253C, 0x253E,
    0x2540, 0x2542, 0x2545, 0x2547, 0x2549, 0,      0,      0,
    0,      0,      0x2550, 0x2553, 0x2556, 0x2559, 0x255C, 0,
    0,      0,      0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,
};
constexpr unsigned short kana_semivoiced[64] = {
    0, 0, 0, 0, 0, 0, 0,      0,      0,      0,      0,      0,      0,      0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,      0,      0,      0,      0,      0,      0,      0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,      0,      0,      0,      0x2551, 0x2554, 0x2557, 0x255A, 0x255D, 0,
    0, 0, 0, 0, 0, 0, 0,      0,      0,      0,      0,      0,      0,      0, 0, 0,
};

// The ASCII character of a full-width symbol of JIS row 1, by its cell; 0
// where there is none ("Z").
const unsigned char symbol_ascii[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0,    0,    0,    0,    0x2C, 0x2E, 0,    0x3A, 0x3B, 0x3F, 0x21, 0,    0,    0x27, 0x60, 0,
    0x5E, 0,    0x5F, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x2D, 0,    0x2F,
    0x5C, 0,    0,    0x7C, 0,    0,    0x60, 0x27, 0x22, 0x22, 0x28, 0x29, 0,    0,    0x5B, 0x5D,
    0x7B, 0x7D, 0x3C, 0x3E, 0,    0,    0,    0,    0,    0,    0,    0,    0x2B, 0x2D, 0,    0,
    0,    0x3D, 0,    0x3C, 0x3E, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0x24, 0,    0,    0x25, 0x23, 0x26, 0x2A, 0x40, 0,    0,    0,    0,    0,    0,    0,    0,
};

// Codes outside the table (a control byte read in katakana mode) have no
// full-width form and pass unchanged.
bool is_kana_code(int c1)
{
    return c1 >= 0x20 && c1 <= 0x5F;
}

void z_pass(unsigned short jis)
{
    o_zconv(jis >> 8, jis & 0xFF);
}

bool z_alpha(int c2, int c1)
{
    if (c2 == 0x23) {
        o_zconv(0, c1);
        return true;
    }
    if (c2 != 0x21 || c1 < 0x21 || c1 > 0x7E)
        return false;
    if (c1 == 0x21) {
        if (alpha_f & ALPHA_SPACE) {
            o_zconv(0, ' ');
            return true;
        }
        if (alpha_f & ALPHA_TWO_SPACES) {
            o_zconv(0, ' ');
            o_zconv(0, ' ');
            return true;
        }
        return false;
    }
    if (!symbol_ascii[c1])
        return false;
    o_zconv(0, symbol_ascii[c1]);
    return true;
}

bool is_jis_byte(int c)
{
    return c >= 0x20 && c <= 0x7E;
}

void put_escape(int a, int b)
{
    o_putc(ESC);
    o_putc(a);
    o_putc(b);
}

// JIS X 0208's characters by JIS code (row << 8 | cell), built when the
// program is compiled: the cells the standard fills, row by row (the same
// set as CNelUnicode::IsJisX0208, which a test holds it to).
struct Jis0208Set {
    bool ok[0x7F00];
    constexpr void Fill(int row, int first, int last)
    {
        for (int c = first; c <= last; c++)
            ok[row << 8 | c] = true;
    }
    constexpr Jis0208Set() : ok()
    {
        const unsigned char ranges[][3] = {
            {0x21, 0x21, 0x7E}, {0x22, 0x21, 0x2E}, {0x22, 0x3A, 0x41}, {0x22, 0x4A, 0x50},
            {0x22, 0x5C, 0x6A}, {0x22, 0x72, 0x79}, {0x22, 0x7E, 0x7E}, {0x23, 0x30, 0x39},
            {0x23, 0x41, 0x5A}, {0x23, 0x61, 0x7A}, {0x24, 0x21, 0x73}, {0x25, 0x21, 0x76},
            {0x26, 0x21, 0x38}, {0x26, 0x41, 0x58}, {0x27, 0x21, 0x41}, {0x27, 0x51, 0x71},
            {0x28, 0x21, 0x40}, {0x4F, 0x21, 0x53}, {0x74, 0x21, 0x26},
        };
        for (const auto& r : ranges)
            Fill(r[0], r[1], r[2]);
        for (int row = 0x30; row <= 0x73; row++) {
            if (row != 0x4F)
                Fill(row, 0x21, 0x7E);
        }
    }
};
constexpr Jis0208Set jis0208_set;

inline bool in_jis0208(int c2, int c1)
{
    return (unsigned)(c2 - 0x21) < 0x5E && (unsigned)(c1 - 0x21) < 0x5E && jis0208_set.ok[c2 << 8 | c1];
}

const int GETA_PAIR = CNelUnicode::GETA_ROW << 8 | CNelUnicode::GETA_CELL;  // 〓

// The two-byte pair (row << 8 | cell) that Shift_JIS (bEuc false) or EUC-JP
// writes for the code point cp, else 〓.
int unicode_form(int cp, bool bEuc)
{
    int c2, c1;
    if (CNelUnicode::UnicodeToPair(cp, c2, c1, bEuc) && c2 >= 0x21)
        return c2 << 8 | c1;
    return GETA_PAIR;
}

// ISO-2022-JP carries JIS X 0208 alone: another code's pair goes through
// Unicode (NEC row 13's ≒ is row 2's), and one with no such form is 〓.
int jis_x0208_other(int c2, int c1)
{
    int jis = unicode_form(c2 == UNICODE_PAIR ? c1 : CNelUnicode::PairToUnicode(c2, c1), false);
    return in_jis0208(jis >> 8, jis & 0xFF) ? jis : GETA_PAIR;
}

// A single byte ISO-2022-JP cannot carry as text: an 8-bit byte (only a
// broken escape sequence passes one on), or ESC, SO and SI, which would
// switch sets; a kept katakana is 7-bit.
bool j_replaces(int c2, int c1)
{
    if (c2 == 0)
        return c1 >= 0x80 || c1 == ESC || c1 == SO || c1 == SI;
    return c2 == KANA_PAIR && !is_jis_byte(c1);
}

// The UTF-8 bytes of a pair that is not ASCII; U+FFFD for one without a
// character, and for an 8-bit byte that came alone.
int w_bytes(int c2, int c1, char* buf)
{
    int cp = c2 == UNICODE_PAIR ? c1 : c2 == 0 ? -1 : CNelUnicode::PairToUnicode(c2, c1);
    int n = CNelUnicode::EncodeUtf8(cp, buf);
    return n ? n : CNelUnicode::EncodeUtf8(CNelUnicode::REPLACEMENT, buf);
}

// The table entry of the words written in output mode `mode`, or -1.
int mime_word_index(int mode)
{
    for (int i = 0; i < MIME_PATTERNS; i++) {
        if (mime_encode[i] == mode)
            return i;
    }
    return -1;
}

void mime_open()
{
    int i = mime_word_index(output_mode);
    if (i < 0) {  // a stray 8-bit byte in ASCII mode: the word of the output code
        i = mime_word_index(output_conv == s_oconv   ? MODE_SJIS
                            : output_conv == e_oconv ? MODE_EUC
                                                     : MODE_KANJI);
    }
    for (const char* p = mime_pattern[i]; *p; p++)
        o_mputc(*p);
    mime_word_prefix = (int)strlen(mime_pattern[i]);
    mime_word_bytes = 0;
    base64_count += mime_word_prefix;
    mimeout_mode = mime_encode_method[i];
}

void mime_encode_byte(int c)
{
    c &= 0xFF;
    if (mimeout_mode == WORD_NONE)
        mime_open();
    mime_word_bytes++;
    switch (mimeout_mode) {
    case 'B':
        b64c = c;
        o_mputc(CNelBuffer::B64[c >> 2]);
        base64_count++;
        mimeout_mode = B64_HAVE_1;
        break;
    case B64_HAVE_1:
        o_mputc(CNelBuffer::B64[((b64c & 3) << 4) | (c >> 4)]);
        base64_count++;
        b64c = c;
        mimeout_mode = B64_HAVE_2;
        break;
    case B64_HAVE_2:
        o_mputc(CNelBuffer::B64[((b64c & 0x0F) << 2) | (c >> 6)]);
        o_mputc(CNelBuffer::B64[c & 0x3F]);
        base64_count += 2;
        mimeout_mode = 'B';
        break;
    case 'Q':
        if (c <= 0x7E) {
            o_mputc(c);
        } else {
            o_mputc('=');
            o_mputc(CNelString::HEX[c >> 4]);
            o_mputc(CNelString::HEX[c & 0x0F]);
        }
        break;
    default: break;
    }
}

void mime_finish_group()
{
    if (mimeout_mode == B64_HAVE_2) {
        o_mputc(CNelBuffer::B64[(b64c & 0x0F) << 2]);
        o_mputc('=');
        base64_count += 2;
    } else if (mimeout_mode == B64_HAVE_1) {
        o_mputc(CNelBuffer::B64[(b64c & 3) << 4]);
        o_mputc('=');
        o_mputc('=');
        base64_count += 3;
    }
}

void mime_finish()
{
    mime_finish_group();
    if (mimeout_mode != WORD_NONE)
        close_mime();
}

void mime_ascii(int c)
{
    if (mimeout_mode == WORD_NONE) {
        o_mputc(c);
        base64_count++;
    } else if (mimeout_mode == 'B' && c == ' ') {
        mime_encode_byte(c);  // a space on a group boundary joins the word
    } else if (mimeout_mode == 'Q') {
        if (c <= 0x20)
            close_mime();
        o_mputc(c);
    } else {
        mime_finish();
        o_mputc(c);
        base64_count++;
    }
}

void mime_body_putc(int c)
{
    if (c == EOF) {
        mime_finish_group();
        if (mimeout_mode == B64_HAVE_1 || mimeout_mode == B64_HAVE_2)
            mimeout_mode = 'B';
        return;
    }
    if (base64_count > BODY_LINE) {
        o_mputc(LF);
        base64_count = 0;
    }
    mime_encode_byte(c);
}

// Bytes the output encoder would add to the open word for this pair, with
// the escape back to ASCII that closing the word after it would take.
int word_growth(int c2, int c1)
{
    char buf[4];
    if (output_conv == w_oconv && c2 != EOF && (c2 != 0 || c1 >= 0x80))
        return w_bytes(c2, c1, buf);
    if (output_conv == j_oconv && j_replaces(c2, c1))
        c2 = CNelUnicode::GETA_ROW;  // written as 〓
    int nEscape = (output_mode == MODE_KANJI) ? ESCAPE_BYTES : 0;
    if (c2 == 0) {
        bool bJoins = c1 == ' ' && (mime_word_bytes + nEscape) % 3 == 0;
        return nEscape + (bJoins ? 1 : 0);
    }
    if (c2 == EOF)
        return nEscape;
    if (c2 == LATIN1_PAIR)
        return 1;
    if (c2 == KANA_PAIR)  // escape in unless in katakana mode, the byte, escape out
        return (output_mode == MODE_KANA ? 0 : ESCAPE_BYTES) + 1 + ESCAPE_BYTES;
    return (output_mode == MODE_KANJI ? 0 : ESCAPE_BYTES) + 2 + ESCAPE_BYTES;
}

// Would an open Base64 word grow past the WORD_MAX characters a word may
// have, however soon it closed after this pair?
bool word_overflows(int c2, int c1)
{
    if (mimeout_mode != 'B' && mimeout_mode != B64_HAVE_1 && mimeout_mode != B64_HAVE_2)
        return false;
    int nBytes = mime_word_bytes + word_growth(c2, c1);
    return mime_word_prefix + 4 * ((nBytes + 2) / 3) + 2 > WORD_MAX;
}

}  // namespace

void z_conv(int c2, int c1)
{
    if (x0201_f && z_prev2) {
        int k = z_prev1 - 0x20;
        z_prev1 = z_prev2 = 0;
        if (c2 == KANA_PAIR && c1 == 0x5E) {
            z_pass(kana_voiced[k]);
            return;
        }
        if (c2 == KANA_PAIR && c1 == 0x5F && kana_semivoiced[k]) {
            z_pass(kana_semivoiced[k]);
            return;
        }
        z_pass(kana_full[k]);
    }
    if (c2 == EOF) {
        o_zconv(c2, c1);
        return;
    }
    if (x0201_f && c2 == KANA_PAIR && is_kana_code(c1)) {
        int k = c1 - 0x20;
        if (kana_voiced[k] || kana_semivoiced[k]) {
            z_prev1 = c1;
            z_prev2 = KANA_PAIR;
        } else {
            z_pass(kana_full[k]);
        }
        return;
    }
    if (alpha_f && z_alpha(c2, c1))
        return;
    o_zconv(c2, c1);
}

// Header folding: a long ASCII run breaks before a space; an open word is
// closed (leaving JIS X 0208 inside it) and a new line begins once the line
// is long, or before the word would outgrow WORD_MAX characters.
void base64_conv(int c2, int c1)
{
    bool bWord = mimeout_mode != WORD_NONE;
    if (base64_count > HEADER_ASCII && !bWord && c2 == 0 && c1 == ' ') {
        o_putc(LF);
    } else if (bWord && (base64_count > HEADER_FOLD || word_overflows(c2, c1))) {
        o_base64conv(EOF, 0);
        o_putc(LF);
    }
    o_base64conv(c2, c1);
}

bool is_jis0208(int c2, int c1)
{
    return in_jis0208(c2, c1);
}

// The escape into a set is written after output_mode has changed and the
// escape back before, so with header encoding both fall inside the word.
void j_oconv(int c2, int c1)
{
    if (j_replaces(c2, c1)) {
        c2 = CNelUnicode::GETA_ROW;
        c1 = CNelUnicode::GETA_CELL;
    }
    if (c2 == EOF || c2 == 0) {
        if (output_mode != MODE_ASCII && output_mode != MODE_LATIN1) {
            put_escape('(', ascii_intro);
            output_mode = MODE_ASCII;
        }
        if (c2 == 0)
            o_putc(c1);
    } else if (c2 == KANA_PAIR) {
        if (output_mode != MODE_KANA) {
            output_mode = MODE_KANA;
            put_escape('(', 'I');
        }
        o_putc(c1);
    } else if (c2 == LATIN1_PAIR) {
        output_mode = MODE_LATIN1;
        o_putc(c1 | 0x80);
    } else {
        int jis = (c2 != UNICODE_PAIR && in_jis0208(c2, c1)) ? c2 << 8 | c1 : jis_x0208_other(c2, c1);
        if (output_mode != MODE_KANJI) {
            output_mode = MODE_KANJI;
            put_escape('$', kanji_intro);
        }
        o_putc(jis >> 8);
        o_putc(jis & 0xFF);
    }
}

void mime_putc(int c)
{
    if (mimeout_f == MIMEOUT_BODY) {
        mime_body_putc(c);
        return;
    }
    if (c == EOF) {
        mime_finish();
        return;
    }
    if (c == LF)
        base64_count = 0;
    if (c <= 0x7F && (output_mode == MODE_ASCII || output_mode == MODE_LATIN1))
        mime_ascii(c);
    else
        mime_encode_byte(c);
}

void close_mime()
{
    o_mputc('?');
    o_mputc('=');
    o_mputc(' ');
    base64_count += 3;
    mimeout_mode = WORD_NONE;
}

// ---------------------------------------------------------------------------
// Other output stages

// Rows above 0x7E (Shift_JIS's extension rows) are written as EUC-JP's
// encoder writes their characters (the NEC-selected rows), else as 〓. The
// end pair leaves the code's mode, here and in s_oconv and w_oconv, so that
// the line feed of a header fold after it closes the word, not joins it.
void e_oconv(int c2, int c1)
{
    if (c2 == EOF) {
        output_mode = MODE_ASCII;
        return;
    }
    int euc = 0;
    if (c2 == UNICODE_PAIR)
        euc = unicode_form(c1, true);
    else if (c2 > 0x7E && c2 <= 0x98 && is_jis_byte(c1))
        euc = unicode_form(CNelUnicode::PairToUnicode(c2, c1), true);
    if (euc) {
        c2 = euc >> 8;
        c1 = euc & 0xFF;
    }
    if (c2 == 0) {
        output_mode = MODE_ASCII;
        o_putc(c1);
    } else if (c2 == KANA_PAIR) {
        output_mode = MODE_EUC;
        o_putc(0x8E);
        o_putc(c1 | 0x80);
    } else if (c2 == LATIN1_PAIR) {
        output_mode = MODE_LATIN1;
        o_putc(c1 | 0x80);
    } else if (!is_jis_byte(c2) || !is_jis_byte(c1)) {
        estab_f = 0;  // detection starts again
    } else {
        output_mode = MODE_EUC;
        o_putc(c2 | 0x80);
        o_putc(c1 | 0x80);
    }
}

// Rows up to 0x98 are written back by the inverse of s_iconv's arithmetic,
// the user-defined and IBM-extension rows above 0x7E included.
void s_oconv(int c2, int c1)
{
    if (c2 == EOF) {
        output_mode = MODE_ASCII;
        return;
    }
    if (c2 == UNICODE_PAIR) {
        int sjis = unicode_form(c1, false);
        c2 = sjis >> 8;
        c1 = sjis & 0xFF;
    }
    if (c2 == 0) {
        output_mode = MODE_ASCII;
        o_putc(c1);
    } else if (c2 == KANA_PAIR) {
        output_mode = MODE_SJIS;
        o_putc(c1 | 0x80);
    } else if (c2 == LATIN1_PAIR) {
        output_mode = MODE_LATIN1;
        o_putc(c1 | 0x80);
    } else if (c2 < 0x20 || c2 > 0x98 || !is_jis_byte(c1)) {
        estab_f = 0;
    } else {
        output_mode = MODE_SJIS;
        o_putc(((c2 - 1) >> 1) + (c2 <= 0x5E ? 0x71 : 0xB1));
        if (c2 & 1)
            o_putc(c1 <= 0x5F ? c1 + 0x1F : c1 + 0x20);
        else
            o_putc(c1 + 0x7E);
    }
}

// UTF-8: ASCII as it is, every other pair as its character.
void w_oconv(int c2, int c1)
{
    if (c2 == EOF || (c2 == 0 && c1 < 0x80)) {
        output_mode = MODE_ASCII;
        if (c2 == 0)
            o_putc(c1);
        return;
    }
    char buf[4];
    int n = w_bytes(c2, c1, buf);
    output_mode = MODE_UTF8;
    for (int i = 0; i < n; i++)
        o_putc((unsigned char)buf[i]);
}

int char_size(int c2)
{
    return c2 == 0 ? 1 : 2;
}

namespace {

bool is_alnum_ascii(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool in_set(const char* pszSet, int c)
{
    return c > 0 && c < 0x80 && strchr(pszSet, c) != nullptr;
}

// May the character hang past the fold width (by fewer than FOLD_HANG columns)?
bool fold_hangs(int c2, int c1, int prev)
{
    if (c2 == KANA_PAIR)
        return in_set("\x21\x23\x24\x30\x5E\x5F", c1);
    if (c2 == 0)
        return in_set(")]}.!,?/:;", c1) || is_alnum_ascii(prev);
    if (c2 == 0x21)
        return in_set("\x22\x23\x24\x25\x27\x28\x29\x2A\x2B\x2C\x4B\x57", c1);
    return false;
}

void fold_break(int nLine, int c2, int c1)
{
    f_line = nLine;
    o_fconv(0, LF);
    o_fconv(c2, c1);
}

// A space or a line end turned into one: collapses runs, may break the line.
void fold_space()
{
    f_line++;
    if (f_line > fold_len) {
        f_line = 0;
        o_fconv(0, LF);
    } else {
        o_fconv(0, ' ');
    }
}

void fold_line_feed()
{
    if (f_prev == LF) {  // an empty line: the paragraph break survives
        if (f_line) {
            o_fconv(0, LF);
            f_line = 0;
        }
        o_fconv(0, LF);
    } else if (f_prev & 0x80) {  // a line ending in a double-byte character joins the next
        f_prev = LF;
    } else if (f_prev != ' ') {
        f_prev = LF;
        fold_space();
    }
}

}  // namespace

void fold_conv(int c2, int c1)
{
    if (c2 == EOF) {
        if (f_line)
            o_fconv(0, LF);
        o_fconv(c2, c1);
        return;
    }
    if (c2 == 0 && c1 == CR)
        return;
    if (c2 == 0 && c1 == 0x08) {
        if (f_line > 0)
            f_line--;
        o_fconv(c2, c1);
        return;
    }
    if (c2 == 0 && c1 == LF) {
        fold_line_feed();
        return;
    }
    if (c2 == 0 && c1 == 0x0C) {
        f_prev = LF;
        f_line = 0;
        o_fconv(0, LF);
        o_fconv(c2, c1);
        return;
    }
    if ((c2 == 0 && (c1 == ' ' || c1 == '\t')) || (c2 == 0x21 && c1 == 0x21)) {
        if (f_prev != ' ') {
            f_prev = ' ';
            fold_space();
        }
        return;
    }
    int prev = f_prev;
    f_prev = c2 ? (c1 | 0x80) : c1;
    f_line += char_size(c2);
    if (f_line <= fold_len)
        o_fconv(c2, c1);
    else if (f_line >= fold_len + FOLD_HANG)
        fold_break(char_size(c2), c2, c1);
    else if (fold_hangs(c2, c1, prev))
        o_fconv(c2, c1);
    else
        fold_break(c2 == KANA_PAIR ? 1 : char_size(c2), c2, c1);
}

void cr_conv(int c2, int c1)
{
    if (prev_cr) {
        prev_cr = 0;
        if (c2 != 0 || c1 != LF)
            cr_conv(0, LF);  // a lone CR is a line end
    }
    if (c2 != 0) {
        o_crconv(c2, c1);
    } else if (c1 == CR) {
        prev_cr = 1;
    } else if (c1 == LF) {
        if (crmode_f == CR_CRLF || crmode_f == CR_CR)
            o_crconv(0, CR);
        if (crmode_f != CR_CR)
            o_crconv(0, LF);
    } else {
        o_crconv(c2, c1);
    }
}

namespace {

int rot13(int c)
{
    if ((c >= 'A' && c <= 'M') || (c >= 'a' && c <= 'm'))
        return c + 13;
    if ((c >= 'N' && c <= 'Z') || (c >= 'n' && c <= 'z'))
        return c - 13;
    return c;
}

int rot47(int c)
{
    if (c >= 0x21 && c <= 0x4F)
        return c + 47;
    if (c >= 0x50 && c <= 0x7E)
        return c - 47;
    return c;
}

}  // namespace

void rot_conv(int c2, int c1)
{
    if (c2 == 0 || c2 == KANA_PAIR || c2 == LATIN1_PAIR)
        o_rot_conv(c2, rot13(c1));
    else if (c2 == EOF || c2 == UNICODE_PAIR)
        o_rot_conv(c2, c1);
    else
        o_rot_conv(rot47(c2), rot47(c1));
}

// ---------------------------------------------------------------------------
// Fast path of the decoder loop
//
// For the pipeline of "-j" alone (input straight from fin; iconv -> z_conv ->
// j_oconv -> std_putc, no other stage) the decoder loop hands the input here
// wherever nothing is pending: no pair, no escape or shift state, no held
// katakana. It writes what the stages would write, with lookups and direct
// stores, and stops before the first byte it does not take, which the stages
// then read. It takes:
//   - bytes 0x00..0x7F except SO, SI, ESC and '=';
//   - once the code is settled, well-formed pairs of JIS X 0208 characters:
//     Shift_JIS lead 0x81..0x9F or 0xE0..0xEF with trail 0x40..0x7E or
//     0x80..0xFC; EUC-JP 0xA1..0xFE twice;
//   - half-width katakana (Shift_JIS 0xA1..0xDF, EUC-JP 0x8E 0xA1..0xDF)
//     that no voiced mark can join.
// Everything else stays with the stages: escapes and shifts, '=' (it may
// start an encoded-word), 8-bit bytes while the code is unsettled, katakana
// that z_conv would hold, any other pair or byte (NEC row 13, the extension
// rows and empty cells, which j_oconv writes through Unicode or as 〓), a
// lead byte at the end.
// A stage that changes how one of the taken bytes converts must change here
// too, or narrow what is taken; the differential test compares both ways.

int fast_f = 1;
int fast_count;

namespace {

const int FAST_CHUNK = 4096;
const int FAST_MAX_OUT = 5;  // output bytes per taken character at most: ESC $ B and a pair

// What the fast path takes, by byte. A Shift_JIS pair's JIS code is the sum
// of its lead's and its trail's entries.
struct FastTables {
    bool ascii[256];
    unsigned short kana[256];        // a katakana byte no mark joins: its full-width code
    unsigned short sjis_lead[256];   // the row of a lead byte, shifted
    unsigned short sjis_trail[256];  // the cell of a trail byte, and the row it adds
    constexpr FastTables() : ascii(), kana(), sjis_lead(), sjis_trail()
    {
        for (int c = 0; c < 0x80; c++)
            ascii[c] = c != SO && c != SI && c != ESC && c != '=';
        for (int c = 0xA1; c <= 0xDF; c++) {
            int k = c - 0xA0;
            kana[c] = (kana_voiced[k] || kana_semivoiced[k]) ? 0 : kana_full[k];
        }
        int row = 0, cell = 0;
        for (int c = 0; c < 256; c++) {
            if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF)) {
                sjis_to_jis(c, 0x40, row, cell);
                sjis_lead[c] = (unsigned short)(row << 8);
            }
            if (c >= 0x40 && c <= 0xFC && c != 0x7F) {
                sjis_to_jis(0x81, c, row, cell);
                sjis_trail[c] = (unsigned short)((row - 0x21) << 8 | cell);
            }
        }
    }
};
constexpr FastTables fast_tab;

}  // namespace

bool fast_pipeline()
{
    return fast_f && i_getc == std_getc && oconv == z_conv && o_zconv == j_oconv && o_putc == std_putc
           && x0201_f && !alpha_f && !iso8859_f && !broken_f;
}

bool fast_ready()
{
    return i_getc == std_getc && input_mode == MODE_ASCII && shift_mode == SHIFT_NONE && !z_prev2;
}

namespace {

// The JIS code of the character at p and its length in n; 0: not taken.
unsigned int fast_sjis(const unsigned char* p, const unsigned char* pEnd, int& n)
{
    if (unsigned int kana = fast_tab.kana[p[0]]) {
        n = 1;
        return kana;
    }
    unsigned int lead = fast_tab.sjis_lead[p[0]];
    if (!lead || p + 1 == pEnd || !fast_tab.sjis_trail[p[1]])
        return 0;
    n = 2;
    return lead + fast_tab.sjis_trail[p[1]];
}

bool is_euc_byte(int c)
{
    return c >= 0xA1 && c <= 0xFE;
}

unsigned int fast_euc(const unsigned char* p, const unsigned char* pEnd, int& n)
{
    if (p + 1 == pEnd)
        return 0;
    int c2 = p[0], c1 = p[1];
    n = 2;
    if (c2 == 0x8E)
        return fast_tab.kana[c1];
    if (!is_euc_byte(c2) || !is_euc_byte(c1))
        return 0;
    return (unsigned int)((c2 & 0x7F) << 8 | (c1 & 0x7F));
}

unsigned char* fast_escape(unsigned char* q, int a, int b)
{
    q[0] = ESC;
    q[1] = (unsigned char)a;
    q[2] = (unsigned char)b;
    return q + 3;
}

// The input code the fast path decodes 8-bit bytes as: none while the code
// is unsettled, and none for an input stage it does not know.
enum FastCode { FAST_NONE, FAST_SJIS, FAST_EUC };

FastCode fast_code()
{
    if (!estab_f)
        return FAST_NONE;
    if (iconv == s_iconv)
        return FAST_SJIS;
    return iconv == e_iconv ? FAST_EUC : FAST_NONE;
}

// One chunk: the bytes from p up to pStop (a pair may reach beyond it, not
// beyond pEnd) into room reserved for FAST_MAX_OUT bytes each. Returns where
// it stopped; before pStop means at a byte it does not take.
const unsigned char* fast_chunk(const unsigned char* p, const unsigned char* pStop,
                                const unsigned char* pEnd, FastCode code)
{
    unsigned char* q = fout.buf + fout.pos;
    while (p < pStop) {
        int c = *p;
        if (fast_tab.ascii[c]) {
            if (output_mode != MODE_ASCII && output_mode != MODE_LATIN1) {
                q = fast_escape(q, '(', ascii_intro);
                output_mode = MODE_ASCII;
            }
            *q++ = (unsigned char)c;
            p++;
            continue;
        }
        int n = 0;
        unsigned int jis = 0;
        if (c >= 0x80 && code == FAST_SJIS)
            jis = fast_sjis(p, pEnd, n);
        else if (c >= 0x80 && code == FAST_EUC)
            jis = fast_euc(p, pEnd, n);
        if (!jis || !jis0208_set.ok[jis])
            break;
        if (output_mode != MODE_KANJI) {
            output_mode = MODE_KANJI;
            q = fast_escape(q, '$', kanji_intro);
        }
        q[0] = (unsigned char)(jis >> 8);
        q[1] = (unsigned char)(jis & 0xFF);
        q += 2;
        p += n;
    }
    fout.pos = (int)(q - fout.buf);
    return p;
}

}  // namespace

void fast_convert(VFILE* f)
{
    const unsigned char* pStart = f->buf + f->pos;
    const unsigned char* pEnd = f->buf + f->size;
    const unsigned char* p = pStart;
    FastCode code = fast_code();  // detection is the stages' work: it stays fixed here
    while (p < pEnd) {
        int nChunk = pEnd - p < FAST_CHUNK ? (int)(pEnd - p) : FAST_CHUNK;
        int nRoom = fout_limit - fout.pos;  // near the limit the stages write what still fits
        if (FAST_MAX_OUT * nChunk > nRoom)
            nChunk = nRoom / FAST_MAX_OUT;
        if (nChunk == 0)
            break;
        fout_reserve(FAST_MAX_OUT * nChunk);
        if (error_f)
            return;  // no memory: the input now reads as ended
        const unsigned char* pStop = p + nChunk;
        p = fast_chunk(p, pStop, pEnd, code);
        if (p < pStop)
            break;
    }
    f->pos = (int)(p - f->buf);
    fast_count += (int)(p - pStart);
}

}  // namespace nelkanji
