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

// What a mail says, by field: the texts as a form gives them, and how they
// are to be read and written. A null text counts as empty.
class CNelMailMessage {
public:
    enum { CHARSET_AUTO = 0, CHARSET_ISO2022JP = 1, CHARSET_UTF8 = 2 };

    CNelString strTo, strCc, strBcc, strFrom, strSender, strReplyTo;  // address lists
    CNelString strMsgId, strRefs;  // written trimmed, in angle brackets, unconverted
    CNelString strSubject;
    CNelString strBody;
    bool bBody;        // false: a mail without a body
    int nCode;         // the texts' code: 0 any Japanese code or UTF-8, detected text
                       // by text; else CNelUnicode::CODE_SJIS, CODE_EUCJP or CODE_UTF8
    bool bReferences;  // numeric character references in the subject and the body
                       // stand for their characters (the texts come from a page
                       // that could not encode them)
    int nCharset;      // CHARSET_...

    CNelMailMessage() : bBody(true), nCode(0), bReferences(false), nCharset(CHARSET_AUTO) {}

    // The mailcharset setting: "" (automatic), "iso-2022-jp" or "utf-8", in
    // any case, blanks around it aside; -1 for any other value.
    static int CharsetFromName(const char* pszName);
};

// A mail body, read once into UTF-8 and written in each form a mail needs
// when one first needs it, so the owner's mail and the visitor's copy share
// one conversion whatever charset each of them is written in.
class CNelMailBody {
public:
    bool bNone;          // no body at all: the mail's text part stays empty
    CNelString strUtf8;  // the text: LF line ends, no control but TAB and LF
    bool bCarried;       // ISO-2022-JP carries every character of it
    bool bJisMade;
    CNelString strJis;   // ISO-2022-JP, long lines broken
    bool bJisLong;       // a line had to be broken: over 998 octets in ISO-2022-JP
    int nJisReplaced;    // characters written as 〓 in strJis
    bool bBase64Made;
    CNelString strBase64;  // the UTF-8 text with CR LF line ends, in Base64

    CNelMailBody()
        : bNone(true), bCarried(true), bJisMade(false), bJisLong(false), nJisReplaced(0),
          bBase64Made(false)
    {
    }
};

// Writes mails into go.strSendmail started as "%s -t -i": a mail is composed
// as one complete text, then handed to the command.
//
// The header texts and the body are read into UTF-8 (in the message's code,
// or as the converter detects it; encoded-words are text like any other),
// the body's control characters but TAB and LF replaced (CR LF and a lone
// CR become LF). An automatic mail is ISO-2022-JP (7bit; half-width
// katakana full width) when that carries every character of the header
// texts and the body and no body line passes 998 octets, else UTF-8 (base64
// body in lines of 76, UTF-8 header words). A forced ISO-2022-JP mail writes
// what it cannot carry as 〓, and breaks long lines. Header texts are
// encoded exactly (CNelMimeHeader). Attachment names travel as RFC 2231
// parameters (UTF-8) beside an ASCII stand-in.
class CNelMail {
public:
    // The text converted to ISO-2022-JP by the converter's "-j".
    CNelString ToJIS(const char* pszText);

    // The text as a header value by the converter's "-jM": non-ASCII runs
    // become encoded-words, and every line end (CR LF, CR or LF) becomes a
    // continuation line, so the value can never start a header line of its
    // own. The mails themselves are encoded by CNelMimeHeader.
    CNelString ToMIME(const char* pszText);

    // Breaks every line longer than nMax octets (a CR before the LF not
    // counted) at a character boundary. Inside a two-byte run the piece is
    // closed with ESC ( B and the run's designation repeated after the line
    // feed, so each line stays valid ISO-2022-JP on its own.
    CNelString BreakLongLines(const char* pszText, int nMax = 998);

    // The body read once for any number of mails. nCode and bReferences as
    // in CNelMailMessage; a null text gives a mail without a body.
    CNelMailBody PrepareBody(const char* pszBody, int nCode = 0, bool bReferences = false);

    // The complete message, header and body, as the command is to receive
    // it, with the body prepared from msg (msg.strBody is not read again);
    // pAttach: a multipart mail with one Base64 part for every attachment
    // that holds at least one byte. Writes the trace lines of the header
    // texts and of the charset.
    CNelString Compose(const CNelMailMessage& msg, CNelMailBody& body,
                       const CNelAry<CNelMailAttach>* pAttach = nullptr);
    // Hands a complete message to the command. 0 when the command took all
    // of it and exited with status 0, else -1.
    int Submit(const CNelString& strMessage);

    // Compose, then Submit. -1, with nothing done, when msg.strTo holds no "@".
    int Send(const CNelMailMessage& msg);
    int Send(const CNelMailMessage& msg, CNelMailBody& body);

    // Plain text mail of texts in any Japanese code or UTF-8, written as an
    // automatic mail. 0 when the command took the whole message and exited
    // with status 0; -1 when pszTo holds no "@", the command cannot be
    // started, a write fails or the command fails.
    int Send(const char* pszTo, const char* pszCc, const char* pszBcc, const char* pszFrom,
             const char* pszSender, const char* pszReplyTo, const char* pszMsgId, const char* pszRefs,
             const char* pszSubject, const char* pszBody);

    // Plain text mail with a body prepared once for several mails.
    int Send(const char* pszTo, const char* pszCc, const char* pszBcc, const char* pszFrom,
             const char* pszSender, const char* pszReplyTo, const char* pszMsgId, const char* pszRefs,
             const char* pszSubject, CNelMailBody& body);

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
