// The encodings of pages and installation texts: a form's charset setting,
// the code a text is written in, a text carried into a page's code, and the
// full-width colon that joins a mail subject, in each code.
//
// A text is judged on its own: ASCII reads the same in every code; valid
// UTF-8 holding a non-ASCII character is UTF-8 (real Shift_JIS or EUC-JP
// text is next to never valid UTF-8); otherwise the code the text is wanted
// in wins when the text is valid there, then the one of Shift_JIS and
// EUC-JP it is valid in, then the library's detection (CNelString::IsCode).
// The preference keeps an installation's own texts as they stand; its cost:
// EUC-JP text is nearly always valid Shift_JIS too (as half-width katakana),
// so EUC-JP texts are not carried into Shift_JIS pages.
#ifndef NELCHARSET_H
#define NELCHARSET_H

#include "nelstring.h"

class CNelCharset {
public:
    // Numbered as CNelString::IsCode and CNelUnicode number them.
    enum { NONE = 0, EUCJP = 1, SJIS = 2, JIS = 3, UTF8 = 4 };

    // The code a charset setting names: "utf-8", "shift_jis" or "euc-jp" in
    // any case, blanks around it aside; NONE for an empty value; -1 for any
    // other value.
    static int FromName(const char* pszName);
    // The name a page's HTTP header gives (UTF-8, Shift_JIS, EUC-JP); "" for
    // any other code.
    static const char* Name(int nCode);

    // The code the text is written in (see above): NONE for ASCII (or
    // empty), UTF8, EUCJP, SJIS, or JIS for ISO-2022-JP. nPrefer (EUCJP or
    // SJIS) is taken when the text is valid in it.
    static int Detect(const char* psz, int nPrefer = NONE);

    // The text in nCode (EUCJP, SJIS or UTF8), read in nFrom when it is
    // valid there, else in the code Detect gives: as it stands when it
    // already is in nCode (ASCII included), or when nCode is NONE. Half-width
    // katakana stay half width, a character nCode cannot carry becomes 〓,
    // and encoded-words in the text are not decoded.
    static CNelString Convert(const char* psz, int nCode, int nFrom = NONE);

    // U+FF1A FULLWIDTH COLON in nCode; in Shift_JIS for NONE and JIS.
    static const char* Colon(int nCode);
};

#endif
