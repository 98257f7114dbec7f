// CNelString: the owned, NUL-terminated byte string every other class speaks.
//
// Results, one rule for the family: nothing here fails or reports an error.
// A search gives the position found or -1, a replacement the number made,
// a comparison <0, 0 or >0. A position or count outside the text gives the
// empty string or leaves the string as it is; a null text argument is taken
// as empty, or finds nothing.
#ifndef NELSTRING_H
#define NELSTRING_H

#include <cstdarg>

class CNelString {
public:
    // Owned block: the text and its terminator; never null once constructed.
    // Every empty text shares one block that must not be written: write only
    // into the block Alloc or ReAlloc gives.
    char* pszText;

    // Construction, destruction, assignment
    CNelString();
    CNelString(const char* psz);
    CNelString(const CNelString& str);
    // The first n bytes at p (which need no terminator); p may be null when n is 0.
    CNelString(const char* p, unsigned int n);
    // Takes the text over; str is left holding the empty text.
    CNelString(CNelString&& str) noexcept;
    CNelString(const unsigned short& n);
    CNelString(const short& n);
    CNelString(const unsigned int& n);
    CNelString(const int& n);
    CNelString(const unsigned long& n);
    CNelString(const long& n);
    virtual ~CNelString();

    CNelString& operator=(const char* psz);
    CNelString& operator=(const CNelString& str);
    // Takes the text over; str gets the old one, to be released with it.
    CNelString& operator=(CNelString&& str) noexcept;
    CNelString& operator=(const unsigned short& n);
    CNelString& operator=(const short& n);
    CNelString& operator=(const unsigned int& n);
    CNelString& operator=(const int& n);
    CNelString& operator=(const unsigned long& n);
    CNelString& operator=(const long& n);

    // Storage
    char* Alloc(unsigned int n);    // empty text in a zero-filled block of n+1 bytes
    char* ReAlloc(unsigned int n);  // block of n+1 bytes keeping at most n bytes of text
    void Free();
    void _Free();
    // Exchanges the texts of two strings; nothing is copied.
    void Swap(CNelString& str) noexcept;

    // Numeric conversion (strtol, base 10, then cut to the target type)
    operator unsigned short() const;
    operator short() const;
    operator unsigned int() const;
    operator int() const;
    operator unsigned long() const;
    operator long() const;

    // Concatenation, insertion, deletion
    CNelString& operator+=(const char* psz);
    CNelString& operator+=(const CNelString& str);
    CNelString operator+(const char* psz) const;
    CNelString operator+(const CNelString& str) const;
    // Without this, str + other.pszText is ambiguous with pointer arithmetic
    // through operator long().
    CNelString operator+(char* psz) const { return *this + (const char*)psz; }
    CNelString& Insert(const char* psz);
    CNelString& Insert(const CNelString& str);
    void Delete(int nPos);
    void Delete(int nPos, int nCount);

    // Comparison
    int Compare(const char* psz, int bNoCase = 0) const;
    int operator==(const char* psz) const;
    int operator!=(const char* psz) const;
    int operator<(const char* psz) const;
    int operator>(const char* psz) const;
    int operator<=(const char* psz) const;
    int operator>=(const char* psz) const;
    int operator==(const CNelString& str) const;
    int operator!=(const CNelString& str) const;
    int operator<(const CNelString& str) const;
    int operator>(const CNelString& str) const;
    int operator<=(const CNelString& str) const;
    int operator>=(const CNelString& str) const;

    // Search; -1 when nothing is found. Each call reads the text from the
    // start to the end of the search: a loop over a long text keeps its own
    // position and length instead of calling these again and again.
    int Find(const char* pszPattern, int nStart = 0) const;
    int FindNoCase(const char* pszPattern, int nStart = 0) const;
    int FindOneOf(const char* pszSet, int nStart = 0) const;

    // Substrings and tokens; the string itself is left unchanged
    CNelString Mid(int nPos) const;
    CNelString Mid(int nPos, int nCount) const;
    CNelString Left(int nCount) const;
    CNelString Right(int nCount) const;
    CNelString GetToken(const char* pszStart, const char* pszEnd) const;
    CNelString GetToken(const char* pszSep, bool bWhole) const;
    CNelString GetTokenOneOf(const char* pszSet, bool bWhole) const;

    // Replacement; returns the number of replacements
    int Replace(const char* pszOld, const char* pszNew, bool bAll);
    int Replace(const char* pszStart, const char* pszEnd, const char* pszNew, bool bAll);
    int Replace(const char* pszStart, const char* pszEnd,
                const char* pszNewStart, const char* pszNewEnd, bool bAll);
    int ReplaceNoCase(const char* pszOld, const char* pszNew, bool bAll);
    int ReplaceNoCase(const char* pszStart, const char* pszEnd, const char* pszNew, bool bAll);
    int ReplaceNoCase(const char* pszStart, const char* pszEnd,
                      const char* pszNewStart, const char* pszNewEnd, bool bAll);

    // Trimming
    CNelString& TrimLeft();
    CNelString& TrimRight();
    CNelString& Trim();

    // Encoding detection: 0 ASCII or empty, 1 EUC-JP, 2 Shift_JIS, 3 ISO-2022-JP
    static int IsCode(const char* psz);
    int IsCode() const;

    // printf-style formatting into at most 4095 bytes
    CNelString& Format(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    // Format with the arguments already taken: for callers that are variadic themselves.
    CNelString& FormatV(const char* pszFormat, va_list args) __attribute__((format(printf, 2, 0)));

    // Kanji code conversion (defined with the converter in nelkanji.cpp)
    CNelString& KanjiConv(const char* pszOption);
    static CNelString KanjiConv(const char* pszOption, const char* pszSrc);

    // The hex digits the codecs write (upper case), and the value of a digit
    // they read: 0..15, and 0 for a byte that is no hex digit ("%zz" is 0).
    static const char HEX[17];
    static int HexValue(int c);

    // Percent and hex codecs, case conversion; each returns a new string
    CNelString CharToPerHexAll() const;
    CNelString CharToPerHexWithoutSlash() const;
    CNelString CharToPerHex() const;
    CNelString CharToHex() const;
    CNelString PerHexToChar() const;
    CNelString HexToChar() const;
    CNelString ToLower() const;
    CNelString ToUpper() const;
    // The n bytes at p as a text, made in one pass: with bPerHex decoded as
    // PerHexToChar does, with bLines every CR LF (after decoding) made a LF.
    // A NUL byte, given or decoded, ends the text.
    static CNelString Decode(const char* p, unsigned int n, bool bPerHex, bool bLines);
};

// Text + string would silently become pointer arithmetic through operator long().
CNelString operator+(const char* psz, const CNelString& str) = delete;

#endif
