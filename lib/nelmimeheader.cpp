// Exact header encoding: the text read into characters, split into words and
// blanks, the part that needs encoding found, then laid out in lines.
#include "nelmimeheader.h"

#include <cstring>
#include <string>
#include <vector>

#include "nelbuffer.h"
#include "nelunicode.h"

namespace {

typedef std::vector<int> CodePoints;

enum { WORD, BLANK, ENCODED };

struct Piece {
    int nKind;
    CodePoints aText;  // ASCII in a plain word or blank run
};

typedef std::vector<Piece> Pieces;

bool IsBlank(int cp)
{
    return cp == ' ' || cp == '\t';
}

bool IsControl(int cp)
{
    return (cp < 0x20 && cp != '\t') || (cp >= 0x7F && cp <= 0x9F);
}

// ---------------------------------------------------------------------------
// Characters

class CNelHeaderText {
public:
    const char* p;
    int n, i;
    bool bJis;
    int nReplaced;

    CNelHeaderText(const char* psz, bool bJisIn)
        : p(psz != nullptr ? psz : ""), n(static_cast<int>(std::strlen(p))), i(0), bJis(bJisIn),
          nReplaced(0)
    {
    }

    // The next character as read, and whether it was an invalid sequence.
    int Next(bool& bBad)
    {
        int cp, nLength = CNelUnicode::DecodeUtf8(p + i, n - i, cp);
        bBad = cp == CNelUnicode::REPLACEMENT && !(nLength == 3 && std::memcmp(p + i, "\xEF\xBF\xBD", 3) == 0);
        i += nLength;
        return cp;
    }

    int Peek()
    {
        int cp;
        return i < n ? (CNelUnicode::DecodeUtf8(p + i, n - i, cp), cp) : -1;
    }

    // The character after the input rules (line ends, controls, ISO-2022-JP).
    int Take()
    {
        bool bBad;
        int cp = Next(bBad);
        if (cp == '\r' || cp == '\n') {
            if (cp == '\r' && i < n && p[i] == '\n')
                i++;
            return ' ';
        }
        if (bBad || IsControl(cp))
            return Replaced();
        if (!bJis)
            return cp;
        bool bJoined;
        int cpFull = CNelUnicode::FullWidthKana(cp, Peek(), bJoined);
        if (bJoined)
            Next(bBad);
        return CNelUnicode::Iso2022JpCarries(cpFull) ? cpFull : Replaced();
    }

    int Replaced()
    {
        nReplaced++;
        return bJis ? CNelUnicode::GETA : CNelUnicode::REPLACEMENT;
    }

    CodePoints All()
    {
        CodePoints a;
        while (i < n)
            a.push_back(Take());
        return a;
    }
};

// ---------------------------------------------------------------------------
// Words, blanks and the encoded part

Pieces Tokenize(const CodePoints& a)
{
    Pieces pieces;
    for (int cp : a) {
        int nKind = IsBlank(cp) ? BLANK : WORD;
        if (pieces.empty() || pieces.back().nKind != nKind)
            pieces.push_back(Piece{nKind, CodePoints()});
        pieces.back().aText.push_back(cp);
    }
    return pieces;
}

void AppendPieces(Pieces& out, const Pieces& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

bool HoldsSpecial(const CodePoints& a)
{
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i] >= 0x80 || (a[i] == '=' && i + 1 < a.size() && a[i + 1] == '?'))
            return true;
    }
    return false;
}

// Which pieces must be encoded (rule 2 of the header).
std::vector<bool> MustEncode(const Pieces& pieces, int nPrefix, bool bLengthRule)
{
    std::vector<bool> must(pieces.size(), false);
    for (size_t i = 0; i < pieces.size(); i++) {
        const Piece& piece = pieces[i];
        int nLength = static_cast<int>(piece.aText.size());
        if (piece.nKind == BLANK) {
            must[i] = i == 0 || i + 1 == pieces.size();
            continue;
        }
        int nRoom = i == 0 ? CNelMimeHeader::MAX_LINE - nPrefix
                           : CNelMimeHeader::MAX_LINE - 1 - static_cast<int>(pieces[i - 1].aText.size());
        must[i] = HoldsSpecial(piece.aText) || (bLengthRule && nLength > nRoom);
    }
    return must;
}

// The text as pieces, everything from the first to the last piece that must
// be encoded joined into one encoded piece. The plain text on either side
// keeps one blank of the text as its separator from the words (the first
// blank of the run before, the last of the run after); the rest of those
// runs goes into the words.
Pieces Encode(const CodePoints& a, int nPrefix, bool bLengthRule)
{
    Pieces pieces = Tokenize(a);
    std::vector<bool> must = MustEncode(pieces, nPrefix, bLengthRule);
    std::vector<size_t> starts(1, 0);  // where each piece begins in a
    for (const Piece& piece : pieces)
        starts.push_back(starts.back() + piece.aText.size());
    int nFirst = -1, nLast = -1, nEnd = static_cast<int>(pieces.size()) - 1;
    for (int i = 0; i <= nEnd; i++) {
        if (must[i]) {
            nFirst = nFirst < 0 ? i : nFirst;
            nLast = i;
        }
    }
    if (nFirst < 0)
        return pieces;
    // A run of one blank cannot give a separator and keep a blank for the
    // words: the stretch takes the word beyond it.
    if (nFirst > 0 && pieces[nFirst].nKind == BLANK && pieces[nFirst].aText.size() < 2)
        nFirst--;
    if (nLast < nEnd && pieces[nLast].nKind == BLANK && pieces[nLast].aText.size() < 2)
        nLast++;
    size_t nBegin = starts[nFirst], nStop = starts[nLast + 1];
    if (nFirst > 0)
        nBegin = starts[pieces[nFirst].nKind == BLANK ? nFirst : nFirst - 1] + 1;
    if (nLast < nEnd)
        nStop = starts[pieces[nLast].nKind == BLANK ? nLast + 1 : nLast + 2] - 1;
    Pieces out = Tokenize(CodePoints(a.begin(), a.begin() + nBegin));
    out.push_back(Piece{ENCODED, CodePoints(a.begin() + nBegin, a.begin() + nStop)});
    AppendPieces(out, Tokenize(CodePoints(a.begin() + nStop, a.end())));
    return out;
}

// ---------------------------------------------------------------------------
// Encoded-words

// One encoded-word being filled, character by character.
class CNelWordBuilder {
public:
    bool bJis;           // ISO-2022-JP, else UTF-8
    std::string strRaw;  // the word's bytes, without the closing escape
    bool bInKanji;       // ISO-2022-JP: JIS X 0208 designated at the end of strRaw

    explicit CNelWordBuilder(bool bJisIn) : bJis(bJisIn), bInKanji(false) {}

    const char* Prefix() const { return bJis ? "=?ISO-2022-JP?B?" : "=?UTF-8?B?"; }

    // The bytes cp adds, and whether it leaves the word in JIS X 0208.
    std::string Bytes(int cp, bool& bKanji) const
    {
        char buf[4];
        if (!bJis) {
            bKanji = false;
            return std::string(buf, CNelUnicode::EncodeUtf8(cp, buf));
        }
        int c2 = 0, c1 = cp;
        CNelUnicode::UnicodeToPair(cp, c2, c1);
        bKanji = c2 != 0;
        std::string str = bKanji == bInKanji ? "" : bKanji ? "\x1b$B" : "\x1b(B";
        if (bKanji)
            str += static_cast<char>(c2);
        return str + static_cast<char>(c1);
    }

    // The length of the finished word if cp were added.
    int LengthWith(int cp) const
    {
        bool bKanji;
        size_t nBytes = strRaw.size() + Bytes(cp, bKanji).size() + (bKanji ? 3 : 0);
        return static_cast<int>(std::strlen(Prefix()) + 4 * ((nBytes + 2) / 3) + 2);
    }

    void Add(int cp)
    {
        bool bKanji;
        strRaw += Bytes(cp, bKanji);
        bInKanji = bKanji;
    }

    std::string Finish() const
    {
        std::string strBytes = strRaw + (bInKanji ? "\x1b(B" : "");
        CNelBuffer buf = CNelBuffer::Base64Encode(strBytes.data(), static_cast<int>(strBytes.size()), 0);
        return std::string(Prefix()) + buf.Text() + "?=";
    }
};

// ---------------------------------------------------------------------------
// Lines

class CNelHeaderWriter {
public:
    bool bJis;
    std::string strOut;
    int nCol;

    CNelHeaderWriter(bool bJisIn, int nPrefix) : bJis(bJisIn), nCol(nPrefix) {}

    // What the piece needs on the line it starts: a plain word's length; for
    // an encoded piece, the one word it makes when it fits in one (so that a
    // display name is not split), else the shortest word.
    int Need(const Pieces& pieces, size_t i) const
    {
        if (i >= pieces.size())
            return 0;
        const CodePoints& a = pieces[i].aText;
        if (pieces[i].nKind != ENCODED)
            return static_cast<int>(a.size());
        CNelWordBuilder word(bJis);
        int nFirst = word.LengthWith(a[0]), nLength = nFirst;
        for (size_t k = 0; k < a.size() && nLength <= CNelMimeHeader::MAX_WORD; k++) {
            nLength = word.LengthWith(a[k]);
            word.Add(a[k]);
        }
        return nLength <= CNelMimeHeader::MAX_WORD ? nLength : nFirst;
    }

    void Write(const Pieces& pieces)
    {
        for (size_t i = 0; i < pieces.size(); i++) {
            const Piece& piece = pieces[i];
            if (piece.nKind == ENCODED) {
                WriteWords(piece.aText);
                continue;
            }
            int nLength = static_cast<int>(piece.aText.size());
            if (piece.nKind == BLANK && nCol + nLength + Need(pieces, i + 1) > CNelMimeHeader::MAX_LINE) {
                strOut += '\n';
                nCol = 0;
            }
            for (int cp : piece.aText)
                strOut += static_cast<char>(cp);
            nCol += nLength;
        }
    }

    void WriteWords(const CodePoints& a)
    {
        for (size_t k = 0; k < a.size();) {
            int nSep = k > 0 ? 1 : 0;
            CNelWordBuilder word(bJis);
            if (nCol + nSep + word.LengthWith(a[k]) > CNelMimeHeader::MAX_LINE) {
                strOut += "\n ";
                nCol = 1;
            } else if (nSep > 0) {
                strOut += ' ';
                nCol++;
            }
            int nRoom = CNelMimeHeader::MAX_LINE - nCol;
            if (nRoom > CNelMimeHeader::MAX_WORD)
                nRoom = CNelMimeHeader::MAX_WORD;
            do
                word.Add(a[k++]);
            while (k < a.size() && word.LengthWith(a[k]) <= nRoom);
            std::string strWord = word.Finish();
            strOut += strWord;
            nCol += static_cast<int>(strWord.size());
        }
    }
};

// ---------------------------------------------------------------------------
// Address lists

// The text split at commas outside quotes, comments and angle brackets,
// each item trimmed of blanks; empty items are left out.
std::vector<CodePoints> SplitAddresses(const CodePoints& a)
{
    std::vector<CodePoints> items(1);
    bool bQuote = false;
    int nParen = 0, nAngle = 0;
    for (size_t i = 0; i < a.size(); i++) {
        int cp = a[i];
        if (cp == ',' && !bQuote && nParen == 0 && nAngle == 0) {
            items.push_back(CodePoints());
            continue;
        }
        items.back().push_back(cp);
        if (cp == '\\' && (bQuote || nParen > 0) && i + 1 < a.size())
            items.back().push_back(a[++i]);
        else if (cp == '"' && nParen == 0)
            bQuote = !bQuote;
        else if (!bQuote && (cp == '(' || cp == ')'))
            nParen += cp == '(' ? 1 : (nParen > 0 ? -1 : 0);
        else if (!bQuote && nParen == 0 && (cp == '<' || cp == '>'))
            nAngle += cp == '<' ? 1 : (nAngle > 0 ? -1 : 0);
    }
    std::vector<CodePoints> trimmed;
    for (const CodePoints& item : items) {
        size_t nStart = 0, nStop = item.size();
        while (nStart < nStop && IsBlank(item[nStart]))
            nStart++;
        while (nStop > nStart && IsBlank(item[nStop - 1]))
            nStop--;
        if (nStop > nStart)
            trimmed.push_back(CodePoints(item.begin() + nStart, item.begin() + nStop));
    }
    return trimmed;
}

// Where the angle address of an item begins (outside quotes and comments),
// or the item's size when it has none.
size_t AngleStart(const CodePoints& item)
{
    bool bQuote = false;
    int nParen = 0;
    for (size_t i = 0; i < item.size(); i++) {
        int cp = item[i];
        if (cp == '\\' && (bQuote || nParen > 0))
            i++;
        else if (cp == '"' && nParen == 0)
            bQuote = !bQuote;
        else if (!bQuote && (cp == '(' || cp == ')'))
            nParen += cp == '(' ? 1 : (nParen > 0 ? -1 : 0);
        else if (!bQuote && nParen == 0 && cp == '<')
            return i;
    }
    return item.size();
}

// A display name as it reads: quotes removed, quoted pairs undone.
CodePoints Unquote(const CodePoints& name)
{
    CodePoints out;
    bool bQuote = false;
    for (size_t i = 0; i < name.size(); i++) {
        if (name[i] == '"')
            bQuote = !bQuote;
        else if (name[i] == '\\' && bQuote && i + 1 < name.size())
            out.push_back(name[++i]);
        else
            out.push_back(name[i]);
    }
    return out;
}

Pieces AddressPieces(const CodePoints& item, bool bFirst, int nPrefix)
{
    size_t nAngle = AngleStart(item);
    CodePoints name(item.begin(), item.begin() + nAngle), rest(item.begin() + nAngle, item.end());
    while (!name.empty() && IsBlank(name.back()))
        name.pop_back();
    if (name.empty() || rest.empty())
        return Encode(item, bFirst ? nPrefix : 1, false);
    Pieces pieces = Tokenize(name);
    std::vector<bool> must = MustEncode(pieces, bFirst ? nPrefix : 1, true);
    bool bEncode = false;
    for (bool b : must)
        bEncode = bEncode || b;
    if (bEncode)
        pieces = Pieces(1, Piece{ENCODED, Unquote(name)});
    pieces.push_back(Piece{BLANK, CodePoints(1, ' ')});
    AppendPieces(pieces, Encode(rest, 1, false));
    return pieces;
}

Pieces AddressListPieces(const CodePoints& a, int nPrefix)
{
    Pieces pieces;
    std::vector<CodePoints> items = SplitAddresses(a);
    for (size_t i = 0; i < items.size(); i++) {
        if (i > 0) {
            if (pieces.back().nKind == WORD)
                pieces.back().aText.push_back(',');
            else
                AppendPieces(pieces, Pieces{Piece{BLANK, CodePoints(1, ' ')}, Piece{WORD, CodePoints(1, ',')}});
            pieces.push_back(Piece{BLANK, CodePoints(1, ' ')});
        }
        AppendPieces(pieces, AddressPieces(items[i], i == 0, nPrefix));
    }
    return pieces;
}

}  // namespace

CNelMimeHeader::CNelMimeHeader(int nCharsetIn) : nCharset(nCharsetIn), nReplaced(0) {}

CNelString CNelMimeHeader::EncodeText(const char* pszUtf8, int nPrefix)
{
    bool bJis = nCharset != UTF8;
    CNelHeaderText text(pszUtf8, bJis);
    Pieces pieces = Encode(text.All(), nPrefix, true);
    nReplaced = text.nReplaced;
    CNelHeaderWriter writer(bJis, nPrefix);
    writer.Write(pieces);
    return CNelString(writer.strOut.c_str());
}

CNelString CNelMimeHeader::EncodeAddress(const char* pszUtf8, int nPrefix)
{
    bool bJis = nCharset != UTF8;
    CNelHeaderText text(pszUtf8, bJis);
    Pieces pieces = AddressListPieces(text.All(), nPrefix);
    nReplaced = text.nReplaced;
    CNelHeaderWriter writer(bJis, nPrefix);
    writer.Write(pieces);
    return CNelString(writer.strOut.c_str());
}
