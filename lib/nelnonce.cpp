/*
 * Use loads the whole store into memory, looks for the nonce there and, on a first use, writes
 * everything back with one line more. ParseStore turns the text into entries and FormatStore turns
 * them back, so the two must agree on the line form. Expired entries fall out while parsing, but
 * leave the file only when a first use rewrites it.
 */
#include "nelnonce.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "nelbuffer.h"
#include "nelstatefile.h"

namespace {

const int kNonceDigits = 32;
// 18 + 1 + 32 + 1 = 52 bytes, so 20000 entries bound the file at 1040000 bytes. The 18 matches the
// digits of the largest nExpires that Use accepts.
const int kMaxLine = 18 + 1 + kNonceDigits + 1;  // the longest EXPIRES, a blank, a nonce, LF

struct Entry {
    long long nExpires;
    char szNonce[kNonceDigits + 1];
};

bool IsNonce(const char* p, size_t n)
{
    if (n != (size_t)kNonceDigits)
        return false;
    for (size_t i = 0; i < n; i++)
        if (!((p[i] >= '0' && p[i] <= '9') || (p[i] >= 'a' && p[i] <= 'f')))
            return false;
    return true;
}

// One line without its LF: "EXPIRES NONCE".
bool ParseLine(const char* p, size_t n, Entry& entry)
{
    const char* pBlank = static_cast<const char*>(std::memchr(p, ' ', n));
    size_t nDigits = pBlank ? (size_t)(pBlank - p) : 0;
    // The null test comes first because the last operand computes from pBlank. The nonce must fill
    // the rest of the line exactly, so a second blank or a CR makes the line damaged.
    if (pBlank == nullptr || !CNelStateFile::ParseNumber(p, nDigits, entry.nExpires) ||
        !IsNonce(pBlank + 1, n - nDigits - 1))
        return false;
    std::memcpy(entry.szNonce, pBlank + 1, kNonceDigits);
    entry.szNonce[kNonceDigits] = '\0';
    return true;
}

// The live entries of the file's text; false when a line is damaged.
bool ParseStore(const CNelBuffer& buf, long long nNow, std::vector<Entry>& entries)
{
    return CNelStateFile::EachLine(buf, [&](const char* p, size_t n) {
        Entry entry;
        if (!ParseLine(p, n, entry))
            return false;
        // An entry that expires exactly at nNow still counts as live.
        if (entry.nExpires >= nNow)
            entries.push_back(entry);
        return true;
    });
}

std::string FormatStore(const std::vector<Entry>& entries)
{
    std::string strText;
    strText.reserve(entries.size() * kMaxLine);
    char sz[20];
    for (const Entry& entry : entries) {
        strText.append(sz, (size_t)CNelStateFile::FormatNumber(entry.nExpires, sz));
        strText += ' ';
        strText.append(entry.szNonce, kNonceDigits);
        strText += '\n';
    }
    return strText;
}

}  // namespace

CNelNonceStore::CNelNonceStore()
    : strPath(DEFAULT_PATH), nMaxEntries(DEFAULT_MAX_ENTRIES)
{
}

CNelNonceStore::~CNelNonceStore() {}

int CNelNonceStore::Use(const char* pszNonce, long long nExpires, long long nNow)
{
    // strnlen stops at 33, so a longer string fails the length test without being read to its end.
    if (pszNonce == nullptr || !IsNonce(pszNonce, strnlen(pszNonce, kNonceDigits + 1)) ||
        nExpires < 0 || nExpires > 999999999999999999LL)
        return -1;
    // An entry more than the cap allows means the file is not one this wrote.
    long long nBound = (long long)(nMaxEntries > 0 ? nMaxEntries : 0) * kMaxLine;
    int nMaxBytes = nBound < INT_MAX ? (int)nBound : INT_MAX - 1;
    CNelStateFile state;
    CNelBuffer buf;
    int nRead = state.LockAndRead(strLockFile.pszText, strPath.pszText, buf, nMaxBytes);
    if (nRead != 0)
        return nRead;
    std::vector<Entry> entries;
    if (!ParseStore(buf, nNow, entries))
        return -1;
    // This comes before the cap test, so a repeated nonce gives 1 even when the store is full.
    for (const Entry& entry : entries)
        if (std::memcmp(entry.szNonce, pszNonce, kNonceDigits) == 0)
            return 1;
    if ((int)entries.size() >= nMaxEntries)
        return -4;
    Entry entry;
    entry.nExpires = nExpires;
    // The length test above proved a terminator at index 32, so it is copied along.
    std::memcpy(entry.szNonce, pszNonce, kNonceDigits + 1);
    entries.push_back(entry);
    std::string strText = FormatStore(entries);
    return CNelStateFile::Replace(strPath.pszText, strText.data(), (int)strText.size()) == 0 ? 0 : -1;
}
