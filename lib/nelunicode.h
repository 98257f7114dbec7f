// Unicode for the program's Japanese codes: UTF-8, the Windows-31J
// repertoire as browsers send it in Shift_JIS and EUC-JP (neljistable.h),
// the converter's character pairs, half-width katakana made full width,
// what ISO-2022-JP can carry, and numeric character references.
//
// Code points are ints; -1 means "no character". The converter's pairs
// (c2, c1) are those of nelkanji (nelkanji.h lists them): c2 = 0 ASCII, 2
// half-width katakana (c1 = 0x21..0x5F), 4 a code point c1 that travels as
// itself, 8 ISO-8859-1 right half (c1 its low 7 bits), otherwise a JIS row
// 0x21..0x98 with c1 the cell 0x21..0x7E. PairToUnicode takes all but 4.
//
// How the converter's UTF-8 stages use this:
//   input ("-W"):  feed every byte to a CNelUnicodeDecoder(CODE_UTF8), then
//                  the end (-1); each code point it gives goes through
//                  UnicodeToPair; one without a pair, or whose pair reads
//                  back as another code point (U+301C), travels as (4, cp),
//                  which the other writers write through UnicodeToPair or
//                  as GETA's pair (JIS 0x222E);
//   output ("-w"): PairToUnicode(c2, c1), then EncodeUtf8 byte by byte; a
//                  pair without a character (-1) is written as U+FFFD.
#ifndef NELUNICODE_H
#define NELUNICODE_H

#include "nelstring.h"

class CNelUnicode {
public:
    // Input codes, numbered as CNelString::IsCode numbers them (UTF-8 added).
    enum { CODE_EUCJP = 1, CODE_SJIS = 2, CODE_UTF8 = 4 };

    static const int REPLACEMENT = 0xFFFD;  // what an invalid byte sequence decodes to
    static const int GETA = 0x3013;         // 〓: stands for a character a code cannot carry
    static const int GETA_ROW = 0x22, GETA_CELL = 0x2E;

    // --- UTF-8 (RFC 3629: overlong forms, surrogates and code points above
    // U+10FFFF are invalid) ---

    // Writes the UTF-8 form of cp into p (room for 4 bytes) and returns its
    // length; 0, with nothing written, when cp is not a Unicode scalar value.
    static int EncodeUtf8(int cp, char* p);
    // Decodes the character at p (n bytes available, n > 0) into cp and
    // returns the bytes it takes. An invalid sequence gives REPLACEMENT and
    // the length of its maximal valid prefix (at least 1), so that the next
    // character starts right after it, as the WHATWG decoder does.
    static int DecodeUtf8(const char* p, int n, int& cp);
    // 1: valid UTF-8 holding a non-ASCII character; 0: ASCII only (or
    // empty); -1: not valid UTF-8.
    static int IsUtf8(const char* p, int n);
    static int IsUtf8(const char* psz);

    // --- The Windows-31J table ---

    // The character of a converter pair; -1 for a pair that has none (an
    // empty cell, the end pair). The user-defined rows give private use
    // code points as Windows does.
    static int PairToUnicode(int c2, int c1);
    // The pair for cp: ASCII (0, cp); half-width katakana (2, 0x21..0x5F);
    // a two-byte character as a browser's Shift_JIS encoder writes it (IBM
    // extensions rather than the NEC-selected rows), or with bEuc as its
    // EUC-JP encoder does (rows up to 0x7E only); the JIS X 0208 standard's
    // code points for 0x2141 and five more cells (U+301C WAVE DASH for
    // 0x2141, which Windows reads as U+FF5E) also give those cells; private
    // use U+E000..U+E757 gives the user-defined rows (not with bEuc).
    // false, the pair untouched, for everything else (U+00A5, emoji, ...).
    static bool UnicodeToPair(int cp, int& c2, int& c1, bool bEuc = false);
    // true for a pair that is a character of JIS X 0208 itself (rows 1..8
    // and 16..84 as the standard fills them): what ISO-2022-JP's ESC $ B
    // carries. NEC row 13 and the extensions are not.
    static bool IsJisX0208(int c2, int c1);
    // true when ISO-2022-JP can carry cp: ASCII other than ESC, SO and SI;
    // a JIS X 0208 character (the standard's variants included: U+301C and
    // U+FF5E alike); half-width katakana, which are written full width.
    static bool Iso2022JpCarries(int cp);
    // The same for a whole UTF-8 text; false also for invalid UTF-8.
    static bool Iso2022JpCarries(const char* pszUtf8);

    // The full-width form of the half-width katakana cp (U+FF61..U+FF9F),
    // joined with cpNext when that is the voiced (U+FF9E) or semi-voiced
    // (U+FF9F) mark and JIS X 0208 has the composed form (ｶﾞ → ガ, ﾊﾟ → パ,
    // ｳﾞ → ヴ); bJoined tells whether cpNext was used. A mark that joins
    // nothing becomes ゛ or ゜. Any other cp is returned as it is.
    static int FullWidthKana(int cp, int cpNext, bool& bJoined);

    // --- Whole texts ---

    // The bytes decoded in nCode (CODE_SJIS, CODE_EUCJP, CODE_UTF8) the
    // WHATWG way, written as UTF-8. Each invalid sequence becomes one U+FFFD
    // (counted in *pnReplaced) and nothing is skipped: a byte that cannot
    // continue a character (a line feed after a lone lead byte) starts the
    // next one. A NUL byte ends the result, as it ends any CNelString.
    static CNelString ToUtf8(int nCode, const char* p, int n, int* pnReplaced = nullptr);
    // The text with every numeric character reference &#NNNN; or &#xHHHH;
    // (the semicolon required) replaced by the UTF-8 form of its character.
    // Only references to scalar values from U+00A0 up are taken (a browser
    // writes one only for a character its page cannot encode, never for
    // ASCII or a control); anything else stays as it stands. *pnDecoded
    // counts the references replaced.
    static CNelString DecodeReferences(const char* psz, int* pnDecoded = nullptr);
    // The length of the reference DecodeReferences takes at p, with its
    // code point in cp; 0 when none starts there.
    static int ReferenceAt(const char* p, int& cp);
};

// Decodes Shift_JIS, EUC-JP or UTF-8 one byte at a time as the WHATWG
// Encoding Standard does (Shift_JIS and EUC-JP through the Windows-31J table;
// EUC-JP's JIS X 0212 three-byte characters are not in it and each becomes
// one U+FFFD).
class CNelUnicodeDecoder {
public:
    int nCode;      // CNelUnicode::CODE_...
    int nReplaced;  // U+FFFD written so far

    explicit CNelUnicodeDecoder(int nCodeIn);
    // Takes the next byte (0..255), or -1 at the end of the input; stores the
    // code points completed by it in aOut (never more than two: a U+FFFD and
    // the byte itself, when the byte could not continue the character before
    // it) and returns how many.
    int Put(int c, int aOut[2]);

    // The state between bytes
    int nLead;           // Shift_JIS / EUC-JP: the pending lead byte, 0 none
    bool bJis0212;       // EUC-JP: the lead came after 0x8F
    int nCodePoint;      // UTF-8: the bits gathered so far
    int nNeeded, nSeen;  // UTF-8: continuation bytes expected and seen
    int nLower, nUpper;  // UTF-8: the range the next byte must lie in

private:
    int PutSjis(int c, int aOut[2]);
    int PutEucJp(int c, int aOut[2]);
    int PutUtf8(int c, int aOut[2]);
    int Give(int cp, int c, int aOut[2]);
    int Fail(int c, int aOut[2]);
};

#endif
