/*
 * Owns a block of bytes with its length, and builds joining, cutting, searching, replacing and
 * Base64 on that pair. Blocks are allocated one byte longer than the content, so a NUL follows it
 * even when the content holds NULs of its own. Operations that grow or rewrite the content fill
 * the new block or a string first and release the old block afterwards, so their source may lie in
 * the buffer itself. Tokens and replacements rest on Find, which checks the range and leaves the
 * scan to Search. A pointer taken from pData must not be kept across a call that changes the
 * content.
 */
#include "nelbuffer.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

const char CNelBuffer::B64[66] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

namespace {

// A new block of n bytes copied from p (zeros when p is null) and a NUL.
char* NewBlock(const char* p, size_t n)
{
    // The parentheses zero all n + 1 bytes, which supplies both the closing NUL and the zeros for
    // a null p.
    char* pNew = new char[n + 1]();
    if (p && n) memcpy(pNew, p, n);
    return pNew;
}

// The content becomes the bytes of a followed by those of b. Either may lie
// in the old block: the new one is filled before the old is released.
void Join(CNelBuffer& buf, const char* pA, int nA, const char* pB, int nB)
{
    char* pNew = NewBlock(nullptr, nA + nB);
    // The length tests keep memcpy away from the null pointer that a buffer without a block passes
    // in.
    if (nA) memcpy(pNew, pA, nA);
    if (nB) memcpy(pNew + nA, pB, nB);
    buf.Free();
    buf.pData = pNew;
    buf.nLength = nA + nB;
}

}  // namespace

// ---- construction, destruction, assignment ---------------------------------

CNelBuffer::CNelBuffer() : nLength(0), pData(nullptr) {}

// The n bytes start as zeros; for n == 0 no block is made and pData stays null.
CNelBuffer::CNelBuffer(unsigned int n) : nLength(0), pData(nullptr)
{
    if (n) Alloc(n);
}

CNelBuffer::CNelBuffer(const char* p, unsigned int n) : nLength(0), pData(nullptr)
{
    if (!n) return;
    pData = NewBlock(p, n);
    nLength = (int)n;
}

// The length is taken up to the first NUL, so bytes that may hold NULs need the constructor with
// an explicit count.
CNelBuffer::CNelBuffer(const char* psz) : nLength(0), pData(nullptr)
{
    if (!psz) return;
    nLength = (int)strlen(psz);
    pData = NewBlock(psz, nLength);
}

CNelBuffer::CNelBuffer(const CNelBuffer& buf) : nLength(0), pData(nullptr)
{
    if (!buf.pData) return;
    pData = NewBlock(buf.pData, buf.nLength);
    nLength = buf.nLength;
}

// The source must be emptied after its pointer is taken, otherwise both destructors would delete
// the same block.
CNelBuffer::CNelBuffer(CNelBuffer&& buf) noexcept : nLength(buf.nLength), pData(buf.pData)
{
    buf.nLength = 0;
    buf.pData = nullptr;
}

CNelBuffer::~CNelBuffer() { Free(); }

// The copy is made before Free, so if the allocation throws, this buffer still has its old
// content.
CNelBuffer& CNelBuffer::operator=(const CNelBuffer& buf)
{
    if (&buf == this) return *this;
    char* pNew = buf.pData ? NewBlock(buf.pData, buf.nLength) : nullptr;
    Free();
    pData = pNew;
    nLength = pNew ? buf.nLength : 0;
    return *this;
}

// Swapping allocates nothing, which is what lets this be noexcept, and moving a buffer onto itself
// changes nothing.
CNelBuffer& CNelBuffer::operator=(CNelBuffer&& buf) noexcept
{
    Swap(buf);
    return *this;
}

// ---- storage ----------------------------------------------------------------

void CNelBuffer::Alloc(unsigned int n)
{
    char* pNew = NewBlock(nullptr, n);
    Free();
    pData = pNew;
    nLength = (int)n;
}

// Resizes while keeping the first min(nLength, n) bytes; added bytes are zero. A new block is made
// even when n equals the current length, so callers must go on with the returned pointer.
char* CNelBuffer::ReAlloc(unsigned int n)
{
    size_t nKeep = (size_t)nLength < n ? (size_t)nLength : n;
    char* pNew = new char[n + 1]();
    if (nKeep) memcpy(pNew, pData, nKeep);
    Free();
    pData = pNew;
    nLength = (int)n;
    return pData;
}

void CNelBuffer::Free()
{
    delete[] pData;
    pData = nullptr;
    nLength = 0;
}

void CNelBuffer::Swap(CNelBuffer& buf) noexcept
{
    std::swap(nLength, buf.nLength);
    std::swap(pData, buf.pData);
}

// Cuts the content off at nPos, so the bytes before it remain. Position 0 releases the block
// altogether, and a position at or behind the end changes nothing.
void CNelBuffer::Delete(int nPos)
{
    if (!pData || nPos < 0) return;
    if (nPos == 0) {
        Free();
        return;
    }
    if (nPos >= nLength) return;
    ReAlloc(nPos);
}

void CNelBuffer::Delete(int nPos, int nCount)
{
    if (!pData || nPos < 0 || nCount <= 0 || nPos >= nLength) return;
    // Comparing with nLength - nPos avoids the sum nPos + nCount, which could overflow for a huge
    // count. With 10 bytes, nPos 3 and nCount 4, nEnd is 7: the last 3 bytes move down to 3 and 6
    // bytes remain.
    int nEnd = nCount >= nLength - nPos ? nLength : nPos + nCount;
    memmove(pData + nPos, pData + nEnd, nLength - nEnd);
    ReAlloc(nLength - (nEnd - nPos));
}

// ---- concatenation ----------------------------------------------------------

CNelBuffer& CNelBuffer::operator+=(const CNelBuffer& buf) { return Append(buf); }

// A buffer can be appended to itself, because its pointer and length are passed on before Join
// replaces the block.
CNelBuffer& CNelBuffer::Append(const CNelBuffer& buf)
{
    if (!buf.pData) return *this;
    return Append(buf.pData, buf.nLength);
}

CNelBuffer& CNelBuffer::Append(const char* p, unsigned int n)
{
    if (n) Join(*this, pData, nLength, p, (int)n);
    return *this;
}

CNelBuffer CNelBuffer::operator+(const CNelBuffer& buf) const
{
    CNelBuffer bufNew(*this);
    bufNew.Append(buf);
    return bufNew;
}

// Puts the bytes in front of the content: the same Join as in Append, with the two parts in the
// opposite order.
CNelBuffer& CNelBuffer::Insert(const char* p, unsigned int n)
{
    if (n) Join(*this, p, (int)n, pData, nLength);
    return *this;
}

CNelBuffer& CNelBuffer::Insert(const CNelBuffer& buf)
{
    if (!buf.pData) return *this;
    return Insert(buf.pData, buf.nLength);
}

// ---- search -----------------------------------------------------------------

int CNelBuffer::Find(const char* pPattern, int nPatternLength, int nStart) const
{
    // The last test subtracts so that no sum can overflow. A start at nLength is refused even for
    // an empty pattern, so such a pattern is found only in front of an existing byte.
    if (!pPattern || !pData || nPatternLength < 0 || nStart < 0 || nStart >= nLength ||
        nStart > nLength - nPatternLength)
        return -1;
    const char* p = Search(pData + nStart, nLength - nStart, pPattern, nPatternLength);
    return p ? (int)(p - pData) : -1;
}

const char* CNelBuffer::Search(const char* p, size_t n, const char* pPattern, size_t nPattern)
{
    if (nPattern == 0) return p;
    // A match that runs past the end of a window begins in its last
    // nPattern - 1 bytes, where the next window starts.
    size_t nWindow = nPattern * 2 > 256 ? nPattern * 2 : 256;
    while (n >= nPattern) {
        size_t nLook = n < nWindow ? n : nWindow;
        const void* pHit = memmem(p, nLook, pPattern, nPattern);
        if (pHit) return (const char*)pHit;
        if (nLook == n) break;
        // Only starts whose whole pattern fitted the window are ruled out. For a 3-byte pattern
        // and a window of 256 the next one begins at 254, so a match starting at 254 or 255 is
        // still found.
        size_t nSkip = nLook - nPattern + 1;
        p += nSkip;
        n -= nSkip;
        // Doubling keeps the number of windows small on a long miss; the test stops the size from
        // wrapping around.
        if (nWindow <= SIZE_MAX / 2) nWindow *= 2;
    }
    return nullptr;
}

// ---- substrings and tokens --------------------------------------------------

CNelBuffer CNelBuffer::Mid(int nPos) const
{
    if (!pData || nPos < 0 || nPos >= nLength) return CNelBuffer();
    return CNelBuffer(pData + nPos, nLength - nPos);
}

CNelBuffer CNelBuffer::Mid(int nPos, int nCount) const
{
    if (!pData || nPos < 0 || nCount <= 0 || nPos >= nLength) return CNelBuffer();
    // A count reaching past the end is cut to what is left; the subtraction cannot go wrong, as
    // nPos is below nLength here.
    int n = nCount < nLength - nPos ? nCount : nLength - nPos;
    return CNelBuffer(pData + nPos, n);
}

CNelBuffer CNelBuffer::Left(int nCount) const
{
    if (!pData || nCount <= 0) return CNelBuffer();
    return CNelBuffer(pData, nCount < nLength ? nCount : nLength);
}

CNelBuffer CNelBuffer::Right(int nCount) const
{
    if (!pData || nCount <= 0) return CNelBuffer();
    int n = nCount < nLength ? nCount : nLength;
    return CNelBuffer(pData + nLength - n, n);
}

// Gives the bytes between the first start sequence and the first end sequence behind it: "a[b]c"
// with "[" and "]" gives "b". A missing sequence and an empty token both give the empty buffer, so
// callers cannot tell them apart.
CNelBuffer CNelBuffer::GetToken(const char* pStart, int nStartLength, const char* pEnd,
                                int nEndLength) const
{
    int a = Find(pStart, nStartLength, 0);
    if (a < 0) return CNelBuffer();
    int nFrom = a + nStartLength;
    int b = Find(pEnd, nEndLength, nFrom);
    if (b < 0) return CNelBuffer();
    return Mid(nFrom, b - nFrom);
}

// Gives what precedes the first separator; bWhole decides whether content without a separator
// counts as one token or as none.
CNelBuffer CNelBuffer::GetToken(const char* pSep, int nSepLength, bool bWhole) const
{
    int a = Find(pSep, nSepLength, 0);
    if (a < 0) return bWhole ? CNelBuffer(*this) : CNelBuffer();
    return Left(a);
}

// ---- replacement ------------------------------------------------------------

namespace {

// One scan for both forms; pEnd null: the one-sequence form.
int ReplaceScan(CNelBuffer& buf, const char* pOld, int nOld, const char* pEnd, int nEnd,
                const char* pNew, int nNew, bool bAll)
{
    if (!buf.pData || !pOld || nOld < 0 || nEnd < 0) return 0;
    // An empty search sequence would never advance the scan.
    if (nOld == 0 && nEnd == 0) return 0;
    // Without a usable replacement the matches are simply removed.
    if (!pNew || nNew < 0) nNew = 0;

    std::string sOut;
    int p = 0;
    int nDone = 0;
    for (;;) {
        int a = buf.Find(pOld, nOld, p);
        if (a < 0) break;
        int nNext = a + nOld;
        if (pEnd) {
            // The end sequence is sought behind the start sequence, so the two never share bytes.
            // Without one the scan stops: replacing "<" to ">" by "X" in "a<b>c<d" gives "aXc<d"
            // and a count of 1.
            int b = buf.Find(pEnd, nEnd, a + nOld);
            if (b < 0) break;
            nNext = b + nEnd;
        }
        sOut.append(buf.pData + p, a - p);
        sOut.append(pNew ? pNew : "", nNew);
        // The scan goes on behind the match in the old bytes, so inserted text is not searched
        // again.
        p = nNext;
        nDone++;
        if (!bAll) break;
    }
    if (nDone == 0) return 0;
    sOut.append(buf.pData + p, buf.nLength - p);
    CNelBuffer bufNew(sOut.data(), (unsigned int)sOut.size());  // nothing left: no block
    buf.Swap(bufNew);
    return nDone;
}

}  // namespace

int CNelBuffer::Replace(const char* pOld, int nOldLength, const char* pNew, int nNewLength,
                        bool bAll)
{
    return ReplaceScan(*this, pOld, nOldLength, nullptr, 0, pNew, nNewLength, bAll);
}

int CNelBuffer::Replace(const char* pStart, int nStartLength, const char* pEnd, int nEndLength,
                        const char* pNew, int nNewLength, bool bAll)
{
    // ReplaceScan takes a null pEnd as the one-sequence form and would replace the start sequence
    // alone.
    if (!pEnd) return 0;
    return ReplaceScan(*this, pStart, nStartLength, pEnd, nEndLength, pNew, nNewLength, bAll);
}

// ---- Base64 -----------------------------------------------------------------

CNelBuffer& CNelBuffer::Base64Encode(int nLineLength)
{
    const unsigned char* s = (const unsigned char*)pData;
    int n = pData ? nLength : 0;
    std::string sOut;
    sOut.reserve((size_t)(n + 2) / 3 * 4 + (nLineLength > 0 ? (size_t)n / 2 : 0));
    int nColumn = 0;
    for (int i = 0; i < n; i += 3) {
        if (nLineLength > 0) {
            // The break comes before a group and only when another group follows, so the text
            // never ends in a line feed. Lines hold whole groups: a length of 76 gives 76
            // characters, a length of 10 gives 12.
            if (nColumn >= nLineLength) {
                sOut += '\n';
                nColumn = 4;
            } else {
                nColumn += 4;
            }
        }
        int nGroup = n - i < 3 ? n - i : 3;
        // Three bytes form 24 bits, read as four 6-bit indexes; absent bytes count as 0 and their
        // characters become the pad. The single byte "A" (0x41) gives 16, 16 and two pads: "QQ==".
        unsigned long v = (unsigned long)s[i] << 16;
        if (nGroup > 1) v |= (unsigned long)s[i + 1] << 8;
        if (nGroup > 2) v |= s[i + 2];
        sOut += B64[(v >> 18) & 0x3F];
        sOut += B64[(v >> 12) & 0x3F];
        sOut += nGroup > 1 ? B64[(v >> 6) & 0x3F] : B64[64];
        sOut += nGroup > 2 ? B64[v & 0x3F] : B64[64];
    }
    // Alloc releases the block s points into, so it has to wait until the whole input is encoded.
    Alloc((unsigned int)sOut.size());
    memcpy(pData, sOut.data(), sOut.size());
    return *this;
}

namespace {

// Characters outside the alphabet, '=' among them, stand for 0.
unsigned long B64Value(unsigned char c)
{
    // The search covers 64 characters, which leaves out the pad at index 64.
    const char* p = c ? (const char*)memchr(CNelBuffer::B64, c, 64) : nullptr;
    return p ? (unsigned long)(p - CNelBuffer::B64) : 0;
}

}  // namespace

CNelBuffer& CNelBuffer::Base64Decode()
{
    const unsigned char* s = (const unsigned char*)pData;
    int n = pData ? nLength : 0;
    std::string sOut;
    int i = 0;
    while (i < n) {
        // One line feed is skipped in front of a group, which fits the encoder, as it breaks lines
        // only between groups.
        if (s[i] == '\n') {
            i++;
            if (i >= n) break;
        }
        unsigned char c[4];
        // A short last group is filled up with pads, so "QUI" decodes like "QUI=", to "AB".
        for (int k = 0; k < 4; k++) c[k] = i + k < n ? s[i + k] : '=';
        i += 4;
        unsigned long v = B64Value(c[0]) << 18 | B64Value(c[1]) << 12 | B64Value(c[2]) << 6 |
                          B64Value(c[3]);
        sOut += (char)((v >> 16) & 0xFF);
        // Two pads leave one byte of the group and one pad leaves two. Decoding then continues
        // with the next group, so padding does not end the input.
        if (c[3] == '=' && c[2] == '=') continue;
        sOut += (char)((v >> 8) & 0xFF);
        if (c[3] == '=') continue;
        sOut += (char)(v & 0xFF);
    }
    Alloc((unsigned int)sOut.size());
    memcpy(pData, sOut.data(), sOut.size());
    return *this;
}

CNelBuffer CNelBuffer::Base64Encode(const char* p, int n, int nLineLength)
{
    // A negative n counts as 0, since the cast would otherwise turn it into a huge length.
    CNelBuffer buf(p, n > 0 ? (unsigned int)n : 0);
    buf.Base64Encode(nLineLength);
    return buf;
}

CNelBuffer CNelBuffer::Base64Decode(const char* p, int n)
{
    CNelBuffer buf(p, n > 0 ? (unsigned int)n : 0);
    buf.Base64Decode();
    return buf;
}
