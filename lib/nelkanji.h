// The kanji code converter: ISO-2022-JP, Shift_JIS, EUC-JP and UTF-8 in and
// out, input code detection, MIME encoded-words decoded in the input and
// written for header texts. One call converts a whole text in memory.
//
// The converter is written as a pipeline of small stage functions joined by
// process-wide links and flags, all reset at the start of every call. They
// live in namespace nelkanji so that names such as the input stage link
// `iconv` never meet the C library's.
#ifndef NELKANJI_H
#define NELKANJI_H

#include "nelstring.h"

// Converts `length` bytes at `input` (need not be NUL-terminated) as the
// option string says ("-j": to ISO-2022-JP, "-jM": with header encoded-words).
// A null option string or input gives the empty string. So does a
// conversion that cannot finish (no memory for the output): it sets
// nelkanji::error_f, and the process goes on.
//
// The options are one string of letters after a single '-': "-Wj" is UTF-8
// in, ISO-2022-JP out. A blank is no separator ("-W -j" is "-W" alone: the
// second '-' starts a long option, "j" names none, and parsing ends).
//   input:  detected (default), "S" Shift_JIS, "E"/"J" EUC-JP or JIS,
//           "W" UTF-8 (decoded the WHATWG way, each invalid sequence one
//           U+FFFD; escape sequences and encoded-words are not interpreted,
//           ESC is a control like any other, and "B" repairs nothing)
//   output: "s" Shift_JIS (default), "e" EUC-JP, "j" ISO-2022-JP, "w" UTF-8
//   "x" keeps half-width katakana; otherwise every output makes them full
//   width (so "-Swx" takes a Shift_JIS text into UTF-8 as it was typed).
// A character an output code cannot carry is written as 〓 (JIS 0x222E),
// and so is a broken input character (a lead byte without its second
// byte), which UTF-8 writes as U+FFFD; what follows it is read as itself.
// "j" writes JIS X 0208 alone after ESC $ B, and no ESC, SO, SI or 8-bit
// byte as text ("-jl" aside, which writes ISO-8859-1 as 8-bit bytes).
CNelString kanji_main(const char* options, const char* input, int length);

namespace nelkanji {

// In-memory stream: the caller's input (`fin`) or the growing output (`fout`).
struct VFILE {
    unsigned char* buf;  // input: never written
    int size;            // input: byte count; output: capacity less the terminator
    int pos;             // input: next byte to read; output: bytes written
};

// Output stages take a character pair (c2, c1):
//   c2 = EOF  the end of the input (c1 0)
//   c2 = 0    a single byte c1: ASCII and control codes (an 8-bit c1 only
//             from a broken escape sequence, passed as it stood)
//   c2 = 2    a half-width katakana, c1 its JIS X 0201 code & 0x7F (0x21..0x5F,
//             0x20 also occurs)
//   c2 = 4    a Unicode character that travels as its code point c1: one
//             without a pair (U+00A5, emoji, U+FFFD for a broken character)
//             or whose pair reads back as another one (U+301C, read from
//             0x2141 as U+FF5E); the stages pass it on as a wide character
//             and the writers write it through UnicodeToPair, else as 〓
//   c2 = 8    an ISO-8859-1 right-half character, c1 its low 7 bits
//   else      a JIS row c2 (0x21..0x98: rows above 0x7E are Shift_JIS's
//             user-defined and IBM-extension rows) and cell c1 (0x21..0x7E)
typedef void (*conv_t)(int c2, int c1);
typedef int (*getc_t)(VFILE* f);               // input stages give a byte or -1
typedef int (*ungetc_t)(int c, VFILE* f);
typedef void (*putc_t)(int c);                 // byte sinks

extern VFILE fin, fout;

// 1 after a conversion that could not finish, whose result is therefore
// empty: the output outgrew fout_limit or memory, or a pair reached an
// output link no stage was assembled into (no option string assembles such
// a pipeline). Reset at the start of every call; read it after kanji_main.
extern int error_f;
// The most output bytes a conversion may write, 2^31 - 2 (what an int
// counts, with the terminator); a test lowers it to provoke the failure.
// Not reset by reinit.
extern int fout_limit;

// Option variables (set by options(), see reinit() for their start values)
extern int input_f, x0201_f, alpha_f, mime_f, mimebuf_f, mime_decode_mode, unbuf_f;
extern int mimeout_f, mimeout_mode, broken_f, iso8859_f, crmode_f, fold_f, fold_len;
extern int rot_f, nop_f, kanji_intro, ascii_intro;
extern conv_t output_conv;

// Stage links
extern conv_t oconv, iconv, o_zconv, o_fconv, o_crconv, o_rot_conv, o_base64conv;
extern putc_t o_putc, o_mputc;
extern getc_t i_getc, i_bgetc, i_mgetc, i_mgetc_buf;
extern ungetc_t i_ungetc, i_bungetc, i_mungetc, i_mungetc_buf;

// Running state
extern int estab_f, input_mode, output_mode, shift_mode, hold_count;
extern int base64_count, b64c, f_line, f_prev, prev_cr, broken_counter, broken_last;
extern int z_prev1, z_prev2;
extern int mime_word_bytes, mime_word_prefix;  // size of the open header word
extern unsigned int mime_top, mime_last, mime_input, mime_end;

// Fast path of the decoder loop, for the pipeline of "-j": it converts the
// plain runs without stage calls and leaves every other byte to the stages.
// fast_f 0 switches it off (a switch for tests, not reset by reinit);
// fast_count is the number of input bytes it took in the last conversion.
extern int fast_f, fast_count;
bool fast_pipeline();            // the assembled pipeline is the one it stands for
bool fast_ready();               // nothing is pending in the stages
void fast_convert(VFILE* f);     // converts from f->pos up to the first byte it leaves

// Front end
void reinit();                   // every variable to its start value
void options(const char* cp);    // parses an option string that begins with '-'
int std_getc(VFILE* f);
int std_ungetc(int c, VFILE* f);
void std_putc(int c);
void fout_reserve(int n);        // room for n more output bytes
void no_connection(int c2, int c1);

// Input side
void s_iconv(int c2, int c1);
void e_iconv(int c2, int c1);
void w_iconv(int c2, int c1);    // takes UTF-8 bytes as (0, byte), passes characters
int push_hold_buf(int c2, int c1);
int broken_getc(VFILE* f);
int broken_ungetc(int c, VFILE* f);
int mime_getc(VFILE* f);
int mime_ungetc(int c, VFILE* f);
int mime_getc_buf(VFILE* f);
int mime_ungetc_buf(int c, VFILE* f);
void switch_mime_getc();
int base64decode(int c);

// Output side
void z_conv(int c2, int c1);
void base64_conv(int c2, int c1);
void j_oconv(int c2, int c1);
bool is_jis0208(int c2, int c1);  // a character of JIS X 0208, what j_oconv writes as it is
void s_oconv(int c2, int c1);
void e_oconv(int c2, int c1);
void w_oconv(int c2, int c1);
void mime_putc(int c);
void close_mime();
void fold_conv(int c2, int c1);
int char_size(int c2);
void cr_conv(int c2, int c1);
void rot_conv(int c2, int c1);

}  // namespace nelkanji

#endif
