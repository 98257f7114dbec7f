// The kanji code converter: ISO-2022-JP, Shift_JIS, EUC-JP and UTF-8 in and
// out, input code detection, MIME encoded-words decoded in the input and
// written for header texts. One call converts a whole text in memory.
//
// The data model
//
// Pipeline. A conversion is a chain of stage functions, each calling the
// next through a process-wide link that kanji_main assembles from the
// options before it reads a byte:
//
//   fin  -> input getc chain  std_getc, with broken_getc and mime_getc in
//                             front as the options and the text ask
//        -> decoder loop      escapes, shifts, code detection, the start
//                             of encoded-words; bytes become pairs
//        -> input stage       iconv: e_iconv, s_iconv or w_iconv; raw
//                             pairs become JIS pairs
//        -> output stages     oconv: z_conv -> fold_conv -> rot_conv ->
//                             cr_conv -> base64_conv, each one optional
//        -> output encoder    j_oconv, s_oconv, e_oconv or w_oconv; pairs
//                             become bytes
//        -> byte sinks        o_putc: mime_putc (for "M") -> std_putc -> fout
//
// "-j" is iconv -> z_conv -> j_oconv -> std_putc; "-jM" puts base64_conv
// before j_oconv and mime_putc after it.
//
// Character pairs. The stages between the decoder loop and the encoder
// pass a pair of ints (c2, c1); see the list at the types below. Before the
// input stage a two-byte pair still holds the raw bytes of its code.
//
// State. Every variable of the converter is process-wide: one conversion
// at a time, on one thread. reinit() sets all of them to their start values
// at the start of every kanji_main call, before the options are read, so
// nothing of one call reaches the next; only fast_f and fout_limit (switches
// for tests) are left alone. The fixed buffers (hold_buf, mime_buf,
// broken_buf) keep their bytes between calls, but only their counters are
// reset, and no stage reads a byte that was not written in the same call.
// Each running variable belongs to the stage that names it below; others
// only read it, but for three: the fast path writes output_mode as j_oconv
// would, s_oconv and e_oconv restart detection (estab_f 0) at a pair they
// cannot write, and the end of an encoded-word returns input_mode to ASCII.
//
// Invariants.
//   - Every stage that holds something back (a first byte, held pairs, a
//     katakana that a voiced mark may join, a CR, a fold) gives it up before
//     it passes the end pair on; the end pair reaches the output encoder,
//     which writes the escape back to ASCII but passes no end to the sinks
//     (kanji_main finishes a body encoding, "MB", itself).
//   - The output block always has fout.size + 1 bytes, fout.pos of them
//     written; the result is its text up to the first NUL.
//   - Nothing on the input is an error: bytes the decoder cannot place come
//     out as 〓 (or are dropped), as the stages say.
//   - A conversion that cannot finish (no memory, more than fout_limit
//     bytes, or a pair at a link no stage was assembled into, which no option
//     string leads to) never ends the process: it sets error_f, the input
//     reads as ended so that every stage runs down, and the result is empty.
//
// The converter keeps its own procedural style: names ending in _f are
// flags and option values, stages are named by role (s_iconv, j_oconv), and
// all of it lives in namespace nelkanji so that a name such as the input
// stage link `iconv` never meets the C library's. Only kanji_main stands
// outside: it is the one entry the rest of the program and the tests call,
// by that name, with the library's string type; what the namespace holds is
// visible only so that tests can reach the stages and their state.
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

// Stages after the decoder loop take a character pair (c2, c1):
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

// Pair kinds (c2 of the pairs above) that are not a JIS row
const int KANA_PAIR = 2;
const int UNICODE_PAIR = 4;
const int LATIN1_PAIR = 8;

// Option variables: set by options(), start values in reinit().
extern int input_f;  // the input code:
const int INPUT_DETECT = 0;  //   detected, text by text (JIS by its escapes)
const int INPUT_EUC = 4;     //   "E", "J": EUC-JP or JIS
const int INPUT_SJIS = 5;    //   "S"
const int INPUT_LATIN1 = 6;  //   "l": 8-bit bytes are ISO-8859-1
const int INPUT_UTF8 = 7;    //   "W"
extern int x0201_f;  // half-width katakana:
const int X0201_KEEP = 0;     //   "x": kept
const int X0201_CONVERT = 1;  //   "X" (and "S" when nothing is chosen): full width
const int X0201_DEFAULT = 3;  //   nothing chosen: full width
extern int alpha_f;  // "Z" bits: full width to ASCII
const int ALPHA_ASCII = 1;       //   letters, digits and row-1 symbols
const int ALPHA_SPACE = 2;       //   the ideographic space as one space
const int ALPHA_TWO_SPACES = 4;  //   ... as two, unless ALPHA_SPACE
extern int mime_f;  // encoded-words in the input:
const int MIME_OFF = 0;      //   "m0": left as they are
const int MIME_LENIENT = 1;  //   "mN": any charset name, decoded straight from the input
const int MIME_STRICT = 8;   //   default, "mS": the prefixes the converter knows
extern int mimebuf_f;  // where the open word's text is read:
const int MIMEBUF_RING = 0;    //   from mime_buf, where a strict Base64 word was collected
const int MIMEBUF_DIRECT = 1;  //   straight from the input
const int MIMEBUF_BODY = 7;    //   "mB", "mQ": the whole input is one encoded body
extern int mime_decode_mode;  // 'B' or 'Q' while a word (or the body) is decoded, else:
const int DECODE_NONE = 0;      //   no word: the decoder loop looks for "=?"
const int DECODE_HAND_OUT = 1;  //   a word given up on is handed out as it stood
extern int unbuf_f;  // "u": a strict Base64 word is decoded straight from the input
extern int mimeout_f;  // MIME encoding of the output:
const int MIMEOUT_OFF = 0;
const int MIMEOUT_HEADER = 1;  //   "M": non-ASCII runs as encoded-words, lines folded
const int MIMEOUT_BODY = 7;    //   "MB", "MQ": the whole output one Base64 or Q body
extern int mimeout_mode;  // 'Q' a Q word open, 'B' a Base64 word at a group boundary, else:
const int WORD_NONE = 0;   //   no word open (body mode starts at 'B' or 'Q' instead)
const int B64_HAVE_1 = 2;  //   one byte of a 3-byte group taken, kept in b64c
const int B64_HAVE_2 = 1;  //   two bytes taken, the second kept in b64c
extern int broken_f;  // "B" bits: repairs of JIS text that lost its escapes
const int BROKEN_ESC = 1;    //   a lost ESC before "$@", "$B", "(J", "(B" put back
const int BROKEN_DESIG = 2;  //   an unknown designation read as ESC $ B or ESC ( B
const int BROKEN_LINES = 4;  //   a line end returns to ASCII and to detection
extern int iso8859_f;  // "l"
extern int crmode_f;  // line ends written:
const int CR_ASIS = 0;
const int CR_CRLF = 1;  //   "c", "Lw"
const int CR_LF = 10;   //   "d", "Lu"
const int CR_CR = 13;   //   "Lm"
extern int fold_f, fold_len;  // "f" and its width
extern int rot_f, nop_f;      // "r", "t"
extern int kanji_intro, ascii_intro;  // final bytes of the escapes written: "i", "o"
extern conv_t output_conv;  // the output encoder the options chose

// Stage links
extern conv_t oconv, iconv, o_zconv, o_fconv, o_crconv, o_rot_conv, o_base64conv;
extern putc_t o_putc, o_mputc;
extern getc_t i_getc, i_bgetc, i_mgetc, i_mgetc_buf;
extern ungetc_t i_ungetc, i_bungetc, i_mungetc, i_mungetc_buf;

// Running state
extern int input_mode;   // the set the input is in (MODE_ASCII, MODE_KANJI, MODE_KANA)
extern int output_mode;  // the set the output is in:
const int MODE_ASCII = 0;
const int MODE_KANJI = 1;   //   JIS X 0208, after ESC $ B (or @)
const int MODE_KANA = 2;    //   JIS X 0201 katakana, after ESC ( I
const int MODE_LATIN1 = 8;  //   an ISO-8859-1 byte written; ASCII follows without an escape
const int MODE_EUC = 10;    //   EUC-JP written
const int MODE_SJIS = 11;   //   Shift_JIS written
const int MODE_UTF8 = 12;   //   UTF-8 written
extern int shift_mode;  // the input's shift state:
const int SHIFT_NONE = 0;
const int SHIFT_SO = 1;    //   after SO: katakana until SI
const int SHIFT_KANA = 2;  //   after ESC ( I
extern int estab_f, hold_count;
extern int base64_count, b64c, f_line, f_prev, prev_cr, broken_counter, broken_last;
extern int z_prev1, z_prev2;
extern int mime_word_bytes, mime_word_prefix;  // size of the open header word
extern unsigned int mime_top, mime_last, mime_input, mime_end;

// Fast path of the decoder loop, for the pipeline of "-j": it converts the
// plain runs without stage calls and leaves every other byte to the stages.
// It may assume what fast_pipeline and fast_ready check: the input comes
// straight from fin, the output chain is exactly z_conv -> j_oconv ->
// std_putc with katakana made full width and no "Z", "l" or "B", and nothing
// is pending (no first byte in the decoder loop, ASCII input mode, no
// shift, no held katakana). It leaves the code decision (estab_f, iconv) as
// it found it and keeps output_mode as j_oconv would.
// fast_f 0 switches it off (a switch for tests, not reset by reinit);
// fast_count is the number of input bytes it took in the last conversion.
extern int fast_f, fast_count;
bool fast_pipeline();            // the assembled pipeline is the one it stands for
bool fast_ready();               // nothing is pending in the stages
void fast_convert(VFILE* f);     // converts from f->pos up to the first byte it leaves

// The stages. Each line: what it takes -> what it passes on; the state it owns.

// Front end
void reinit();                   // every variable to its start value
void options(const char* cp);    // an option string that begins with '-' -> the option variables
int std_getc(VFILE* f);          // f's next byte, or EOF at its end; owns f->pos
int std_ungetc(int c, VFILE* f);  // steps f back over the byte it gave; never writes
void std_putc(int c);            // a byte -> appended to fout; owns fout
void fout_reserve(int n);        // room for n more output bytes, or the conversion fails
void no_connection(int c2, int c1);  // every link before assembly: a pair here fails the conversion

// Input side
// the decoder loop (in nelkanji.cpp): bytes from i_getc -> raw pairs to iconv
//   in ASCII mode, JIS pairs straight to oconv after a designation; owns
//   estab_f (the code is settled), input_mode, shift_mode, hold_buf and
//   hold_count (pairs held while Shift_JIS and EUC-JP are both possible)
void s_iconv(int c2, int c1);    // raw Shift_JIS pair -> JIS pair to oconv
void e_iconv(int c2, int c1);    // raw EUC-JP (or JIS) pair -> JIS pair to oconv
void w_iconv(int c2, int c1);    // UTF-8 bytes as (0, byte) -> characters to oconv;
                                 //   owns its UTF-8 decoder
int push_hold_buf(int c2, int c1);  // a pair -> hold_buf: the new count, -1 once full
int broken_getc(VFILE* f);       // bytes from i_bgetc -> with a lost ESC put back; owns broken_*
int broken_ungetc(int c, VFILE* f);
int mime_getc(VFILE* f);         // an encoded-word's text from i_mgetc -> its decoded bytes,
                                 //   then takes itself out; owns the ring's mime_top and
                                 //   mime_last, mime_decode_mode with the decoder loop
int mime_ungetc(int c, VFILE* f);
int mime_getc_buf(VFILE* f);     // the word collected in mime_buf (mime_input..mime_end),
                                 //   then i_mgetc_buf: what mime_getc reads while strict
int mime_ungetc_buf(int c, VFILE* f);
void switch_mime_getc();         // puts mime_getc in front of the current getc chain
int base64decode(int c);         // a Base64 character -> its value (callers keep 6 bits)

// Output side
void z_conv(int c2, int c1);     // pairs -> katakana made full width (a voiced mark joined),
                                 //   "Z": full-width ASCII made ASCII; to o_zconv; owns z_prev*
void base64_conv(int c2, int c1);  // "M": pairs -> o_base64conv, line feeds to o_putc where the
                                   //   header line or its word grows too long; reads base64_count
void j_oconv(int c2, int c1);    // pairs -> ISO-2022-JP bytes to o_putc; owns output_mode
bool is_jis0208(int c2, int c1);  // a character of JIS X 0208, what j_oconv writes as it is
void s_oconv(int c2, int c1);    // pairs -> Shift_JIS bytes to o_putc; owns output_mode
void e_oconv(int c2, int c1);    // pairs -> EUC-JP bytes to o_putc; owns output_mode
void w_oconv(int c2, int c1);    // pairs -> UTF-8 bytes to o_putc; owns output_mode
void mime_putc(int c);           // bytes -> encoded-words ("M") or one body ("MB", "MQ") to
                                 //   o_mputc; owns mimeout_mode, b64c, base64_count, mime_word_*
void close_mime();               // writes "?= " and closes the open word
void fold_conv(int c2, int c1);  // "f": pairs -> lines folded at fold_len to o_fconv;
                                 //   owns f_line, f_prev
int char_size(int c2);           // the columns a pair takes: 1 or 2
void cr_conv(int c2, int c1);    // pairs -> line ends as crmode_f says to o_crconv; owns prev_cr
void rot_conv(int c2, int c1);   // "r": pairs -> ROT13 / ROT47 to o_rot_conv

}  // namespace nelkanji

#endif
