// CNelUrlCount: how many links a text holds, for a form's maxlinks.
//
// What counts as one link, matched in any case:
//   "http://" or "https://" anywhere (also "ttp://" and "ttps://", the
//   forms with the h dropped that Japanese boards use against auto-linking),
//   followed by at least one byte of a host;
//   "www." at the start of a word (the text's start, or after a byte that
//   is not an ASCII letter or digit, '.', '-', '_' or '@'), followed by an
//   ASCII letter or digit.
// After a link, its rest (up to a blank, a control byte, < > " ' or the
// end) is passed over, so "https://www.example.com/a" counts once; each
// further occurrence counts again (an HTML anchor with the address in its
// attribute and its text counts two).
// Mail addresses ("info@www.example.com") and bare domains ("example.com")
// do not count: visitors type those innocently, while spam that wants a
// click writes a scheme or "www.". A byte outside ASCII is no letter (a
// "www." right after Japanese text starts a word) and does not end a link
// (an internationalised host name is one link).
#ifndef NELURLCOUNT_H
#define NELURLCOUNT_H

class CNelUrlCount {
public:
    // The links in a NUL-terminated text; 0 for null.
    static int Count(const char* psz);
};

#endif
