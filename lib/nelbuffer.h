// CNelBuffer: an owned block of bytes with an explicit length (may hold NULs).
//
// Results, one rule for the family: nothing here fails or reports an error.
// A search gives the position found or -1, a replacement the number made;
// a position or count outside the bytes gives the empty buffer or leaves
// the buffer as it is.
#ifndef NELBUFFER_H
#define NELBUFFER_H

#include <cstddef>

class CNelBuffer {
public:
    int nLength;  // bytes held
    char* pData;  // owned block of nLength bytes and a NUL, or null when empty

    // The Base64 alphabet, then the pad '=' (and a NUL); the converter's
    // encoded-words are written with it too.
    static const char B64[66];

    // Construction, destruction, assignment
    CNelBuffer();
    CNelBuffer(unsigned int n);
    CNelBuffer(const char* p, unsigned int n);
    CNelBuffer(const char* psz);
    CNelBuffer(const CNelBuffer& buf);
    // Takes the bytes over; buf is left empty.
    CNelBuffer(CNelBuffer&& buf) noexcept;
    virtual ~CNelBuffer();
    CNelBuffer& operator=(const CNelBuffer& buf);
    // Takes the bytes over; buf gets the old ones, to be released with it.
    CNelBuffer& operator=(CNelBuffer&& buf) noexcept;

    // Storage
    void Alloc(unsigned int n);
    char* ReAlloc(unsigned int n);
    void Free();
    // The bytes as a C string (they end at the first NUL); "" for the empty buffer without a block.
    const char* Text() const { return pData != nullptr ? pData : ""; }
    // Exchanges the contents of two buffers; nothing is copied.
    void Swap(CNelBuffer& buf) noexcept;
    void Delete(int nPos);
    void Delete(int nPos, int nCount);

    // Concatenation
    CNelBuffer& operator+=(const CNelBuffer& buf);
    CNelBuffer& Append(const CNelBuffer& buf);
    CNelBuffer& Append(const char* p, unsigned int n);
    CNelBuffer operator+(const CNelBuffer& buf) const;
    CNelBuffer& Insert(const char* p, unsigned int n);
    CNelBuffer& Insert(const CNelBuffer& buf);

    // Search; -1 when nothing is found
    int Find(const char* pPattern, int nPatternLength, int nStart) const;
    // The first occurrence of the pattern in the n bytes at p, or null; an
    // empty pattern is found at p. It looks through windows that grow from
    // p, so a scan that searches again behind each match costs what it
    // passes over, never the whole rest of the bytes for every match.
    static const char* Search(const char* p, size_t n, const char* pPattern, size_t nPattern);

    // Substrings and tokens; the buffer itself is left unchanged
    CNelBuffer Mid(int nPos) const;
    CNelBuffer Mid(int nPos, int nCount) const;
    CNelBuffer Left(int nCount) const;
    CNelBuffer Right(int nCount) const;
    CNelBuffer GetToken(const char* pStart, int nStartLength,
                        const char* pEnd, int nEndLength) const;
    CNelBuffer GetToken(const char* pSep, int nSepLength, bool bWhole) const;

    // Replacement; returns the number of replacements
    int Replace(const char* pOld, int nOldLength, const char* pNew, int nNewLength, bool bAll);
    int Replace(const char* pStart, int nStartLength, const char* pEnd, int nEndLength,
                const char* pNew, int nNewLength, bool bAll);

    // Base64 (line feeds only when nLineLength > 0)
    CNelBuffer& Base64Encode(int nLineLength);
    CNelBuffer& Base64Decode();
    static CNelBuffer Base64Encode(const char* p, int n, int nLineLength);
    static CNelBuffer Base64Decode(const char* p, int n);
};

#endif
