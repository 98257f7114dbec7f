// One mail message, header and body, piped into the mail submission command.
#ifndef NELMAIL_H
#define NELMAIL_H

#include "nelarystore.h"
#include "nelbuffer.h"
#include "nelstring.h"

// Growable array. The slots from nCount to nCapacity - 1 hold default
// elements; a reallocation adds at least nGrowStep spare slots, and more for
// a large array (see nelarystore.h), moving the elements by exchange. T has
// a Swap member.
template <class T>
class CNelAry {
public:
    T* pItems;      // allocated with new[], which records its own slot count
    int nCount;     // elements in use
    int nCapacity;  // slots allocated
    int nGrowStep;  // spare slots added at each reallocation

    CNelAry() : pItems(nullptr), nCount(0), nCapacity(0), nGrowStep(10) {}
    CNelAry(const CNelAry& src) : CNelAry() { nelarystore::CopyFrom(*this, src); }
    CNelAry& operator=(const CNelAry& src)
    {
        if (this != &src) {
            RemoveAll();  // a copy always gets fresh slots, whatever this one had
            nelarystore::CopyFrom(*this, src);
        }
        return *this;
    }
    virtual ~CNelAry() { RemoveAll(); }

    // The element itself; null outside 0 .. nCount - 1.
    T* GetAt(int nIndex) { return nIndex >= 0 && nIndex < nCount ? &pItems[nIndex] : nullptr; }
    const T* GetAt(int nIndex) const { return nIndex >= 0 && nIndex < nCount ? &pItems[nIndex] : nullptr; }

    // Appends a copy of the item (which may be an element of this array) and
    // returns its index.
    int Add(const T& item)
    {
        if (nCount < nCapacity) {
            pItems[nCount] = item;
            return nCount++;
        }
        T copy(item);  // growing frees the old slots, item may be one of them
        SetSize(nCount + 1);
        nelarystore::SwapItem(pItems[nCount - 1], copy);
        return nCount - 1;
    }

    // Sets the number of elements, keeping the first ones. Growing past
    // nCapacity moves the elements into new slots.
    void SetSize(int n)
    {
        if (n <= 0) {
            RemoveAll();
            return;
        }
        if (n <= nCapacity) {
            for (int i = n; i < nCount; i++)
                pItems[i] = T();
            nCount = n;
            return;
        }
        nelarystore::Reallocate(*this, n, nCount);
    }

    // Destroys every slot, the last first, and frees them.
    void RemoveAll() { nelarystore::Release(*this); }
};

// One attachment: the file name shown to the recipient and its bytes.
class CNelMailAttach {
public:
    CNelString strName;
    CNelBuffer bufData;

    void Swap(CNelMailAttach& attach)
    {
        strName.Swap(attach.strName);
        bufData.Swap(attach.bufData);
    }
};

// A mail body converted once for any number of mails: the owner's mail and
// the visitor's copy go out with the same text.
class CNelMailBody {
public:
    CNelString strText;  // ISO-2022-JP, long lines broken
    bool bNone;          // no body at all: the mail's text part stays empty

    CNelMailBody() : bNone(true) {}
};

// Writes one mail into go.strSendmail started as "%s -t -i". Header texts
// become MIME encoded-words, the body ISO-2022-JP; the input may be in any
// Japanese code the converter detects. A null text counts as empty.
class CNelMail {
public:
    // The text converted to ISO-2022-JP.
    CNelString ToJIS(const char* pszText);

    // The text as a header value: non-ASCII runs become encoded-words, and
    // every line end (CR LF, CR or LF) becomes a continuation line, so the
    // value can never start a header line of its own.
    CNelString ToMIME(const char* pszText);

    // Breaks every line longer than nMax octets (a CR before the LF not
    // counted) at a character boundary. Inside a two-byte run the piece is
    // closed with ESC ( B and the run's designation repeated after the line
    // feed, so each line stays valid ISO-2022-JP on its own.
    CNelString BreakLongLines(const char* pszText, int nMax = 998);

    // Plain text mail. 0 when the command took the whole message and exited
    // with status 0; -1 when pszTo holds no "@", the command cannot be
    // started, a write fails or the command fails.
    int Send(const char* pszTo, const char* pszCc, const char* pszBcc, const char* pszFrom,
             const char* pszSender, const char* pszReplyTo, const char* pszMsgId, const char* pszRefs,
             const char* pszSubject, const char* pszBody);

    // The body as Send writes it: converted, long lines broken; a null text
    // gives a mail without a body.
    CNelMailBody PrepareBody(const char* pszBody);

    // Plain text mail with a body prepared once for several mails.
    int Send(const char* pszTo, const char* pszCc, const char* pszBcc, const char* pszFrom,
             const char* pszSender, const char* pszReplyTo, const char* pszMsgId, const char* pszRefs,
             const char* pszSubject, const CNelMailBody& body);

    // Multipart mail: the text part, then one Base64 part for every
    // attachment that holds at least one byte.
    int Send(const char* pszTo, const char* pszCc, const char* pszBcc, const char* pszFrom,
             const char* pszSender, const char* pszReplyTo, const char* pszMsgId, const char* pszRefs,
             const char* pszSubject, const char* pszBody, const CNelAry<CNelMailAttach>& aryAttach);

    // Multipart mail with exactly one attachment.
    int Send(const char* pszTo, const char* pszCc, const char* pszBcc, const char* pszFrom,
             const char* pszSender, const char* pszReplyTo, const char* pszMsgId, const char* pszRefs,
             const char* pszSubject, const char* pszBody, const char* pszName, const CNelBuffer& bufData);
};

#endif
