// CNelMimeHeader: header texts (a subject, an address list) as RFC 2047
// encoded-words that every decoder gives back as exactly the text.
//
// The text comes as UTF-8 (convert other codes first). The rules:
//  1. Input. Each invalid UTF-8 sequence becomes U+FFFD. Each line end
//     (CR LF, CR or LF) becomes one blank, so a value can never start a
//     header line of its own. Other control characters (C0 but TAB, DEL, C1)
//     become U+FFFD. In ISO-2022-JP, half-width katakana are made full width
//     (a following voiced or semi-voiced mark joined), and every character
//     ISO-2022-JP cannot carry (CNelUnicode::Iso2022JpCarries), U+FFFD
//     included, is written as 〓 (U+3013). nReplaced counts the characters
//     of the input that did not arrive as themselves; nothing is dropped.
//  2. What is encoded. The text splits into words and runs of blanks (SP,
//     TAB). A word must be encoded when it holds a non-ASCII character, holds
//     "=?" (text that looks like an encoded-word arrives as typed), or is too
//     long for a line (with the blanks before it more than 75 characters, or,
//     as the value's first word, more than the first line leaves); a run of
//     blanks must be encoded at the start or the end of the value (readers
//     drop those). The encoded part runs from the first to the last word or
//     run that must be encoded, everything between inside the words; the
//     text before and after it stays plain, and exactly one blank of the
//     text stands between the plain text and the first or last word.
//  3. Words. "=?ISO-2022-JP?B?...?=", each a complete ISO-2022-JP text
//     (starts in ASCII, ESC $ B before JIS X 0208 characters, ESC ( B after
//     them and at its end), or "=?UTF-8?B?...?=" of whole UTF-8 characters;
//     at most 75 characters, never splitting a character or an escape from
//     its characters. Words follow each other with one blank or a fold
//     between them, which decoders drop.
//  4. Lines. A fold is LF and one blank ("\n "; the mail writer writes LF
//     line ends): between two encoded-words, or before a blank of the plain
//     text, which then begins the continuation line, so unfolding gives the
//     text back. Lines hold at most 76 characters (nPrefix, the field name
//     and ": ", counted on the first); when not even the first word fits
//     after a long field name, the value begins with a fold. No blank is
//     added at the end, and the value holds no CR.
//  5. Address lists (From, To, Cc, Reply-To). Items split at commas outside
//     quotes, comments and angle brackets, and are written trimmed, joined by
//     ", ". In an item with an angle address ("店 <shop@example.jp>"), only
//     the display name is encoded, and then as a whole: a quoted name is
//     unquoted first (an encoded-word is never written inside quotes); a
//     name that needs no encoding stays as typed ("\"Taro Yamada\""). A
//     name that fits in one word is not split (some readers put a blank
//     between the words of a name). The angle address stays plain, one blank
//     after the name. An item without an angle address is treated as text
//     (rule 2, without the length rule).
//
// Use, for a mail: convert each header text to UTF-8, choose the charset
// (ISO2022JP when CNelUnicode::Iso2022JpCarries holds for every text of the
// mail, else UTF8), then per field, e.g. for the subject:
//     CNelMimeHeader header(CNelMimeHeader::ISO2022JP);
//     CNelString strValue = header.EncodeText(strSubjectUtf8.pszText, 9);  // "Subject: "
//     if (header.nReplaced > 0) ...trace it...
//     pipe.Print("Subject: %s\n", strValue.pszText);
// and EncodeAddress for From, To, Cc, Reply-To and Sender.
#ifndef NELMIMEHEADER_H
#define NELMIMEHEADER_H

#include "nelstring.h"

class CNelMimeHeader {
public:
    enum { ISO2022JP = 0, UTF8 = 1 };
    static const int MAX_WORD = 75;  // RFC 2047's limit for one encoded-word
    static const int MAX_LINE = 76;  // RFC 2047's for a line holding one

    int nCharset;   // ISO2022JP or UTF8: the charset of the words
    int nReplaced;  // characters the last call could not carry as they were

    explicit CNelMimeHeader(int nCharsetIn = ISO2022JP);

    // An unstructured value (Subject). nPrefix: the characters the field name
    // and ": " take on the first line. A null text counts as empty.
    CNelString EncodeText(const char* pszUtf8, int nPrefix);
    // An address list with display names.
    CNelString EncodeAddress(const char* pszUtf8, int nPrefix);
};

#endif
