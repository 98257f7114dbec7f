// The mail sender against a recording stand-in for the mail command, and
// the line breaker against Python's ISO-2022-JP codec.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cgirun.h"
#include "fuzz/mailcheck.h"
#include "nelglobal.h"
#include "nelmail.h"
#include "testutil.h"

namespace {

using testutil::RunShell;
using testutil::TempDir;
using testutil::WriteText;

// Each escape takes three octets and counts towards the line limit. A line that holds nothing but
// kanji thus has 998 - 6 = 992 octets for them, which is 496 characters; the tables below cut
// their expected texts at these numbers.
const std::string kEscKanji = "\x1b$B";
const std::string kEscAscii = "\x1b(B";
// The fixed header lines of a mail with a single ISO-2022-JP text. They follow the Subject, and
// the blank line that ends the header is not part of them.
const std::string kMimeLines =
    "MIME-Version: 1.0\nContent-Type: text/plain; charset=ISO-2022-JP\n"
    "Content-Transfer-Encoding: 7bit\n";

std::string Ascii(int n)
{
    return std::string(n, 'a');
}

// n JIS X 0208 characters (0x3021, 0x3022, ... so a shifted pair shows).
std::string Kanji(int n)
{
    // The second byte runs through 94 values before the first one steps, so character 94 is
    // 0x3121, and after 16 * 94 = 1504 characters the run repeats. A shorter run is a prefix of a
    // longer one, which lets expected pieces be cut out with substr at two octets a character.
    std::string str;
    for (int i = 0; i < n; i++) {
        str += static_cast<char>(0x30 + i / 94 % 16);
        str += static_cast<char>(0x21 + i % 94);
    }
    return str;
}

// Each line at most nMax octets (a CR before the LF not counted), valid
// ISO-2022-JP on its own and back in ASCII at its end; without the line
// feeds, output and input decode to the same text. "ok" or the fault.
const char kCheckBroken[] = R"(import sys
src = open(sys.argv[1], 'rb').read()
out = open(sys.argv[2], 'rb').read()
limit = int(sys.argv[3])
for i, line in enumerate(out.split(b'\n')):
    octets = len(line) - (1 if line.endswith(b'\r') else 0)
    if octets > limit:
        sys.exit(print('line %d: %d octets' % (i, octets)))
    try:
        line.decode('iso2022_jp')
    except UnicodeDecodeError as e:
        sys.exit(print('line %d: %s' % (i, e)))
    if line.rfind(b'\x1b$') > line.rfind(b'\x1b(B'):
        sys.exit(print('line %d ends outside ASCII' % i))
if out.replace(b'\n', b'').decode('iso2022_jp') != src.replace(b'\n', b'').decode('iso2022_jp'):
    sys.exit(print('text changed'))
print('ok', end='')
)";

// Runs the script above over both texts and returns what it prints. They go through files because
// they hold escape bytes and line feeds that a command line would not carry well.
std::string CheckBroken(const std::string& strIn, const std::string& strOut, int nMax)
{
    TempDir dir;
    WriteText(dir / "check.py", kCheckBroken);
    WriteText(dir / "in", strIn);
    WriteText(dir / "out", strOut);
    // The / binds tighter than +, so each path is joined first and then added to the command text.
    std::string strCommand = "python3 " + dir / "check.py" + " " + dir / "in" + " " +
                             dir / "out" + " " + std::to_string(nMax);
    return RunShell(strCommand).strOut;
}

// --- CNelAry -------------------------------------------------------------

TEST(NelAry, GrowsInStepsAndKeepsElements)
{
    CNelAry<CNelMailAttach> ary;
    EXPECT_EQ(ary.nGrowStep, 10);
    // Nothing is allocated yet; an index outside the used slots gives null, here as well as past
    // the end and below zero further down.
    EXPECT_EQ(ary.GetAt(0), nullptr);
    for (int i = 0; i < 12; i++) {
        CNelMailAttach attach;
        attach.strName = std::to_string(i).c_str();
        // Every element gets a different length, 0 included, so an element that lands in the wrong
        // slot or loses its buffer while the array grows is noticed.
        attach.bufData = CNelBuffer(std::string(i, 'x').data(), i);
        EXPECT_EQ(ary.Add(attach), i);
        // Capacity changes only when the slots run out. The first Add needs 1 slot and gets 1 + 10
        // = 11; the twelfth needs 12 and gets 12 + 10 = 22.
        EXPECT_EQ(ary.nCapacity, i < 11 ? 11 : 22) << i;
    }
    ASSERT_EQ(ary.nCount, 12);
    for (int i = 0; i < 12; i++) {
        EXPECT_STREQ(ary.GetAt(i)->strName.pszText, std::to_string(i).c_str());
        EXPECT_EQ(ary.GetAt(i)->bufData.nLength, i);
    }
    EXPECT_EQ(ary.GetAt(12), nullptr);
    EXPECT_EQ(ary.GetAt(-1), nullptr);

    ary.Add(*ary.GetAt(3));  // an element of its own, while it does not grow
    EXPECT_STREQ(ary.GetAt(12)->strName.pszText, "3");

    ary.SetSize(2);  // shrinking empties the slots it gives up
    EXPECT_EQ(ary.nCount, 2);
    EXPECT_EQ(ary.nCapacity, 22);
    // Slot 2 held "2" before the array shrank. Growing again within the same storage must show an
    // empty element there, not the old one.
    ary.SetSize(3);
    EXPECT_STREQ(ary.GetAt(2)->strName.pszText, "");

    ary.RemoveAll();
    EXPECT_EQ(ary.pItems, nullptr);
    EXPECT_EQ(ary.nCount, 0);
    EXPECT_EQ(ary.nCapacity, 0);
}

TEST(NelAry, AddOfOwnElementWhileGrowing)
{
    CNelAry<CNelMailAttach> ary;
    ary.SetSize(11);
    ary.GetAt(10)->strName = "last";
    ary.Add(*ary.GetAt(10));  // reallocates: the source slot is freed
    ASSERT_EQ(ary.nCount, 12);
    EXPECT_STREQ(ary.GetAt(11)->strName.pszText, "last");
}

// A negative step adds no spare slots rather than too few.
TEST(NelAry, NegativeGrowStepAddsNoSpareSlots)
{
    CNelAry<CNelMailAttach> ary;
    ary.nGrowStep = -3;
    CNelMailAttach attach;
    for (int i = 0; i < 3; i++) {
        attach.strName = std::to_string(i).c_str();
        EXPECT_EQ(ary.Add(attach), i);
        // Taken literally, the first Add would ask for 1 - 3 = -2 slots. With no spare slots the
        // capacity just follows the count: 1, 2, 3.
        EXPECT_EQ(ary.nCapacity, i + 1);
    }
    EXPECT_STREQ(ary.GetAt(2)->strName.pszText, "2");
}

TEST(NelAry, CopiesAreDeep)
{
    CNelAry<CNelMailAttach> ary;
    CNelMailAttach attach;
    attach.strName = "a";
    ary.Add(attach);
    CNelAry<CNelMailAttach> copy(ary);
    CNelAry<CNelMailAttach> assigned;
    assigned = ary;
    // Self-assignment must not free the elements before they are copied; the count and the name
    // are checked below.
    assigned = assigned;
    // Writes to the copy only. If the two arrays shared storage, the original would read "b"
    // afterwards.
    copy.GetAt(0)->strName = "b";
    EXPECT_STREQ(ary.GetAt(0)->strName.pszText, "a");
    ASSERT_EQ(assigned.nCount, 1);
    EXPECT_STREQ(assigned.GetAt(0)->strName.pszText, "a");
}

// Growing by 10 slots at a time would copy every attachment again at each
// step: hours for this run, where geometric growth takes milliseconds.
TEST(NelAry, LongRunOfAdds)
{
    // In steps of 10 this would take 30,000 reallocations of 150,000 elements on average, about
    // 4.5 billion element copies.
    const int n = 300000;
    CNelAry<CNelMailAttach> ary;
    CNelMailAttach attach;
    for (int i = 0; i < n; i++) {
        // Marks every thousandth element, so that slot 299000 must read "k" and the last one,
        // 299999, must be empty.
        attach.strName = i % 1000 == 0 ? "k" : "";
        ASSERT_EQ(ary.Add(attach), i);
    }
    EXPECT_STREQ(ary.GetAt(n - 1000)->strName.pszText, "k");
    EXPECT_STREQ(ary.GetAt(n - 1)->strName.pszText, "");
    EXPECT_GE(ary.nCapacity, n);
}

// --- BreakLongLines ----------------------------------------------------------

struct BreakCase {
    const char* pszName;
    std::string strIn;
    std::string strOut;  // expected, byte for byte
};

// Inputs with the exact output expected at the 998-octet limit. A break inside kanji closes the
// line with the escape to ASCII and opens the next with the designation that was in force, so
// every line can be decoded by itself.
std::vector<BreakCase> BreakCases()
{
    const std::string K = kEscKanji, A = kEscAscii;
    // The lengths sit right at the limit. 990 letters leave room for one kanji, 990 + 3 + 2 + 3 =
    // 998, and the other four move to the next line. After 996 letters not even the first escape
    // fits, so the break comes before it and no empty kanji run is left behind. 1200 kanji are
    // 2400 octets, cut into 992, 992 and 416. The designation ESC $ @ is repeated as it came and
    // not turned into ESC $ B.
    return {
        {"short lines unchanged", "abc\n\ndef\n", "abc\n\ndef\n"},
        {"998 ASCII unchanged", Ascii(998), Ascii(998)},
        {"999 ASCII", Ascii(999), Ascii(998) + "\n" + "a"},
        {"2000 ASCII", Ascii(2000), Ascii(998) + "\n" + Ascii(998) + "\n" + Ascii(4)},
        {"CR before LF not counted", Ascii(998) + "\r\n" + Ascii(3), Ascii(998) + "\r\n" + Ascii(3)},
        {"kanji line of exactly 998", K + Kanji(496) + A, K + Kanji(496) + A},
        {"kanji line of 1000",
         K + Kanji(497) + A, K + Kanji(496) + A + "\n" + K + Kanji(497).substr(992) + A},
        {"long kanji line",
         K + Kanji(1200) + A,
         K + Kanji(496) + A + "\n" + K + Kanji(1200).substr(992, 992) + A + "\n" + K +
             Kanji(1200).substr(1984) + A},
        {"ASCII then kanji",
         Ascii(990) + K + Kanji(5) + A + "z",
         Ascii(990) + K + Kanji(1) + A + "\n" + K + Kanji(5).substr(2) + A + "z"},
        {"escape kept whole",
         Ascii(996) + K + Kanji(1) + A, Ascii(996) + "\n" + K + Kanji(1) + A},
        {"JIS C 6226 designation repeated",
         "\x1b$@" + Kanji(600) + A,
         "\x1b$@" + Kanji(496) + A + "\n" + "\x1b$@" + Kanji(600).substr(992) + A},
        {"only the long line",
         "x\n" + K + Kanji(500) + A + "\ny\n",
         "x\n" + K + Kanji(496) + A + "\n" + K + Kanji(500).substr(992) + A + "\ny\n"},
        {"empty", "", ""},
    };
}

TEST(NelMailBreak, TableOfLines)
{
    CNelMail mail;
    for (const BreakCase& c : BreakCases()) {
        // No limit is passed, so this also holds the default to 998.
        CNelString str = mail.BreakLongLines(c.strIn.c_str());
        EXPECT_EQ(std::string(str.pszText), c.strOut) << c.pszName;
        // The table is checked as well: a wrong expected text that matched the output would still
        // have to get past Python's codec.
        EXPECT_EQ(CheckBroken(c.strIn, str.pszText, 998), "ok") << c.pszName;
    }
    // A null text gives an empty string.
    EXPECT_STREQ(mail.BreakLongLines(nullptr).pszText, "");
}

TEST(NelMailBreak, LongMixedParagraph)
{
    // Builds one line without any line feed that keeps switching between ASCII and runs of 1 to 13
    // kanji, so breaks fall in letters, next to escapes and inside runs.
    std::string strIn;
    for (int i = 0; i < 400; i++)
        strIn += "No." + std::to_string(i) + " " + kEscKanji + Kanji(i % 13 + 1) + kEscAscii;
    CNelMail mail;
    // At 20 octets the two escapes leave 14, or 7 kanji, so the longer runs have to be split even
    // on a line of their own.
    for (int nMax : {998, 76, 20}) {
        CNelString str = mail.BreakLongLines(strIn.c_str(), nMax);
        EXPECT_EQ(CheckBroken(strIn, str.pszText, nMax), "ok") << nMax;
    }
}

// --- ToMIME ------------------------------------------------------------------

TEST(NelMailMime, LineEndsBecomeContinuationLines)
{
    // A run of CR, LF and blank-only lines becomes one line feed and a blank, and line ends at the
    // end of the text vanish. In "\n x" the text's own blank stays after the added one, which
    // makes two. The 18 kanji take 3 + 36 + 3 = 42 octets, 56 in Base64 and 74 with the 18
    // characters around them; one more kanji would make 78, over the 75 that RFC 2047 allows a
    // word. ToMIME leaves a blank after each word.
    struct {
        const char* pszIn;
        const char* pszOut;
    } cases[] = {
        {"Hello", "Hello"},
        {"", ""},
        {"a\nb", "a\n b"},
        {"a\r\nBcc: x@example.com", "a\n Bcc: x@example.com"},
        {"a\rBcc: x@example.com", "a\n Bcc: x@example.com"},
        // No continuation line of white space alone: it could end the header.
        {"a\r\r\n\nb", "a\n b"},
        {"a\n  \t\nb\n", "a\n b"},
        {"\n x", "\n  x"},
        // 18 kanji fill the first word exactly; the fold before the end adds no line.
        {"\x8a\xbf\x8a\xbf\x8a\xbf\x8a\xbf\x8a\xbf\x8a\xbf\x8a\xbf\x8a\xbf\x8a\xbf"
         "\x8a\xbf\x8a\xbf\x8a\xbf\x8a\xbf\x8a\xbf\x8a\xbf\x8a\xbf\x8a\xbf\x8a\xbf",
         "=?ISO-2022-JP?B?GyRCNEE0QTRBNEE0QTRBNEE0QTRBNEE0QTRBNEE0QTRBNEE0QTRBGyhC?= "},
        {"\x93\xfa\x96\x7b", "=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= "},
        {"\x93\xfa\x96\x7b\rBcc: x", "=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= \n Bcc: x"},
    };
    CNelMail mail;
    for (const auto& c : cases)
        EXPECT_STREQ(mail.ToMIME(c.pszIn).pszText, c.pszOut) << c.pszIn;
    EXPECT_STREQ(mail.ToMIME(nullptr).pszText, "");
}

// Long header texts: the continuation lines are made in one pass. Joining
// them one by one, or cutting each line out by measuring the whole text,
// would take many minutes over these texts.
TEST(NelMailMime, LongTexts)
{
    std::string strLines;
    for (int i = 0; i < 500000; i++) strLines += "a\n";
    // The line end after the last "a" adds nothing, so 500,000 lines give 499,999 continuation
    // lines.
    std::string strWant = "a";
    for (int i = 1; i < 500000; i++) strWant += "\n a";
    CNelMail mail;
    // Compared inside EXPECT_TRUE so that a failure does not print more than a megabyte of text.
    EXPECT_TRUE(mail.ToMIME(strLines.c_str()).pszText == strWant);

    std::string strSjis;
    for (int i = 0; i < 250000; i++) strSjis += "\x93\xfa\x96\x7b";  // 1 MB of Shift_JIS
    TempDir dir;
    WriteText(dir / "in", strSjis);
    WriteText(dir / "out", mail.ToMIME(strSjis.c_str()).pszText);
    // Each word is decoded by itself before the pieces are joined. A word that cut a character in
    // half or did not start from ASCII would therefore fail, even if the joined octets were right.
    WriteText(dir / "check.py", R"(import base64, re, sys
src = open(sys.argv[1], 'rb').read().decode('shift_jis')
out = open(sys.argv[2], 'rb').read().decode('ascii')
lines = out.split('\n')
words = [re.fullmatch(r' ?=\?ISO-2022-JP\?B\?([A-Za-z0-9+/=]+)\?= ?', l) for l in lines]
if not all(words) or not all(l.startswith(' ') for l in lines[1:]):
    sys.exit(print('not a run of encoded words on continuation lines'))
text = ''.join(base64.b64decode(w.group(1)).decode('iso2022_jp') for w in words)
print('ok' if text == src else 'text changed', end='')
)");
    EXPECT_EQ(RunShell("python3 " + dir / "check.py" + " " + dir / "in" + " " + dir / "out").strOut, "ok");
}

// --- Send --------------------------------------------------------------------

class NelMailSend : public ::testing::Test {
protected:
    cgirun::CgiSite site;  // scratch directory; its Trace() reads the log kept there

    // Send takes its command and its log from the global go, so both are pointed into the test
    // directory, and TearDown sets them to values that no longer depend on it. The command set
    // here stores the message and succeeds; a test that needs another outcome calls Command again.
    void SetUp() override
    {
        go.strSendmail = site.Path("sendmail").c_str();
        go.log.strLogFile = site.Path("nel-form.cgi.log").c_str();
        go.log.nTrace = 1;
        Command("cat > \"$D/mail\"; exit 0");
    }

    void TearDown() override
    {
        go.strSendmail = "sendmail";
        go.log.strLogFile = "";
    }

    // The stand-in command: records its arguments, then runs strAction with
    // D naming the test directory.
    void Command(const std::string& strAction)
    {
        std::string strPath = site.Path("sendmail");
        // Both "args" and, with the usual action, "mail" are overwritten at each run, so they show
        // the last call only. A missing "args" means that the command was never started.
        WriteText(strPath, "#!/bin/sh\nD='" + site.strDir + "'\nprintf '%s\\n' \"$@\" > \"$D/args\"\n" +
                               strAction + "\n");
        // The script is run as a program and needs the execute permission.
        chmod(strPath.c_str(), 0755);
    }

    std::string Mail() { return site.Read("mail"); }

    // The recorded mail as Python's email package reads it: the subject, a
    // line feed, the body (line ends as LF).
    std::string Parsed()
    {
        // The default policy decodes encoded words in the subject and undoes the charset and
        // transfer encoding of the body. The result is written as UTF-8 octets, so Python's locale
        // has no say in it.
        WriteText(site.Path("parsed.py"),
                  "import sys, email, email.policy\n"
                  "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
                  "out = str(m['Subject']) + '\\n' + m.get_content().replace('\\r\\n', '\\n')\n"
                  "sys.stdout.buffer.write(out.encode('utf-8'))\n");
        return RunShell("python3 " + site.Path("parsed.py") + " " + site.Path("mail")).strOut;
    }

    // Leaves all optional texts empty, so the header is just To, Subject and the MIME lines.
    int SendPlain(const char* pszSubject, const char* pszBody)
    {
        return CNelMail().Send("to@example.com", "", "", "", "", "", "", "", pszSubject, pszBody);
    }
};

// The texts stand in the order of Send's parameters and are handed over one by one; a null entry
// reaches Send as a null pointer.
struct WireCase {
    const char* pszName;
    const char* apsz[10];  // to, cc, bcc, from, sender, replyto, msgid, refs, subject, body
    std::string strMail;
};

TEST_F(NelMailSend, PlainWireFormat)
{
    // To and Subject are written even when the subject is empty or null; an optional address
    // without an @ or a blank id drops its line. The sender falls back to the From text for
    // Return-Path and Sender. Ids are trimmed and put in angle brackets. A body gets one line feed
    // added, even an empty one, while a null body adds nothing after the blank line. Three control
    // characters give three geta marks, 0x222E in JIS.
    const WireCase cases[] = {
        {"only the required lines",
         {"to@example.com", "", "", "", "", "", "", "", "", "Hello"},
         "To: to@example.com\nSubject: \n" + kMimeLines + "\nHello\n"},
        {"every line",
         {"to@example.com", "cc@example.com", "bcc@example.com", "from@example.com", "snd@example.com",
          "re@example.com", " id1@example.com ", "id0@example.com", "Hi", "line1\nline2"},
         "Return-Path: snd@example.com\nSender: snd@example.com\nFrom: from@example.com\n"
         "To: to@example.com\nCc: cc@example.com\nBcc: bcc@example.com\nReply-To: re@example.com\n"
         "Message-Id: <id1@example.com>\nReferences: <id0@example.com>\nSubject: Hi\n" +
             kMimeLines + "\nline1\nline2\n"},
        {"From stands in for the sender",
         {"to@example.com", "", "", "from@example.com", "", "", "", "", "Hi", "b"},
         "Return-Path: from@example.com\nSender: from@example.com\nFrom: from@example.com\n"
         "To: to@example.com\nSubject: Hi\n" + kMimeLines + "\nb\n"},
        {"texts without @ drop their lines",
         {"to@example.com", "nobody", "x", "anon", "", "r", "   ", "", "Hi", "b"},
         "To: to@example.com\nSubject: Hi\n" + kMimeLines + "\nb\n"},
        {"empty body", {"to@example.com", "", "", "", "", "", "", "", "Hi", ""},
         "To: to@example.com\nSubject: Hi\n" + kMimeLines + "\n\n"},
        {"no body", {"to@example.com", "", "", "", "", "", "", "", "Hi", nullptr},
         "To: to@example.com\nSubject: Hi\n" + kMimeLines + "\n"},
        {"null optional texts", {"to@example.com", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, "b"},
         "To: to@example.com\nSubject: \n" + kMimeLines + "\nb\n"},
        // A line end in a header text is a blank: it can neither add a line
        // nor start a continuation line of its own.
        {"CR LF in the subject cannot add a header line",
         {"to@example.com", "", "", "", "", "", "", "", "Hi\r\nBcc: evil@example.com", "b"},
         "To: to@example.com\nSubject: Hi Bcc: evil@example.com\n" + kMimeLines + "\nb\n"},
        {"lone CR in the From",
         {"to@example.com", "", "", "a@example.com\rBcc: evil@example.com", "", "", "", "", "Hi", "b"},
         "Return-Path: a@example.com Bcc: evil@example.com\nSender: a@example.com Bcc: evil@example.com\n"
         "From: a@example.com Bcc: evil@example.com\nTo: to@example.com\nSubject: Hi\n" + kMimeLines +
             "\nb\n"},
        {"Shift_JIS subject and body: no blank after the word",
         {"to@example.com", "", "", "", "", "", "", "", "\x93\xfa\x96\x7b", "A\x93\xfa\x96\x7b\n."},
         "To: to@example.com\nSubject: =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=\n" + kMimeLines +
             "\nA\x1b$BF|K\\\x1b(B\n.\n"},
        {"address lists joined by a comma and a blank",
         {"a@example.com,b@example.com", "", "", "", "", "", "", "", "Hi", "b"},
         "To: a@example.com, b@example.com\nSubject: Hi\n" + kMimeLines + "\nb\n"},
        {"CR LF in the body is LF, a lone CR too, controls are U+FFFD",
         {"to@example.com", "", "", "", "", "", "", "", "Hi", "a\r\nb\rc\x01\x0e\x7f"},
         "To: to@example.com\nSubject: Hi\n" + kMimeLines + "\na\nb\nc\x1b$B\".\".\".\x1b(B\n"},
    };
    for (const WireCase& c : cases) {
        const char* const* a = c.apsz;
        // Without this, a Send that never ran the command could be compared with the mail of the
        // case before.
        std::remove(site.Path("mail").c_str());
        EXPECT_EQ(CNelMail().Send(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]), 0) << c.pszName;
        EXPECT_EQ(Mail(), c.strMail) << c.pszName;
    }
    // With -t the command takes the recipients from the header lines, which is why no address is
    // among the arguments. With -i a line holding a single dot, as in the Shift_JIS case, does not
    // end the message.
    EXPECT_EQ(site.Read("args"), "-t\n-i\n");
}

TEST_F(NelMailSend, TracesEveryHeaderTextInOrder)
{
    // The message id and the references are passed but leave no trace lines; the subject comes
    // last, after the six address texts.
    ASSERT_EQ(CNelMail().Send("t@x", "c@x", "b@x", "f@x", "s@x", "r@x", "id", "ref", "Subj", "body"), 0);
    std::vector<std::string> aryExpected;
    for (const char* psz : {"t@x", "c@x", "b@x", "f@x", "s@x", "r@x", "Subj"}) {
        aryExpected.push_back(std::string("MIME In : ") + psz);
        aryExpected.push_back(std::string("MIME Out: ") + psz);
    }
    EXPECT_EQ(site.Trace(), aryExpected);
}

TEST_F(NelMailSend, RecipientWithoutAtDoesNothing)
{
    CNelAry<CNelMailAttach> ary;
    CNelMail mail;
    EXPECT_EQ(mail.Send("nobody", "c@x", "", "f@x", "", "", "", "", "s", "b"), -1);
    EXPECT_EQ(mail.Send(nullptr, "c@x", "", "f@x", "", "", "", "", "s", "b"), -1);
    EXPECT_EQ(mail.Send("nobody", "", "", "", "", "", "", "", "s", "b", ary), -1);
    EXPECT_EQ(mail.Send("nobody", "", "", "", "", "", "", "", "s", "b", "n", CNelBuffer("x")), -1);
    // Neither the command nor a trace line may appear: the recipient is checked before any header
    // text is converted, in the forms with and without attachments alike.
    EXPECT_FALSE(site.Exists("args"));
    EXPECT_TRUE(site.Trace().empty());
}

TEST_F(NelMailSend, FailingCommandGivesMinusOne)
{
    // 16,384 lines of 64 octets make 1 MiB, so Send cannot finish writing unless the command
    // reads.
    std::string strLarge;  // far more than a pipe holds
    for (int i = 0; i < 16384; i++)
        strLarge += std::string(63, 'x') + "\n";
    // Success needs both a complete write and exit status 0. A non-zero status and death by a
    // signal give -1, and so does a command that exits with 0 without reading. That last case
    // needs the large body: a short one could fit into the pipe before the command is gone, and
    // the write would succeed.
    struct {
        const char* pszAction;
        const std::string* pBody;
        int nResult;
    } cases[] = {
        {"cat > \"$D/mail\"; exit 0", &strLarge, 0},
        {"cat > /dev/null; exit 1", &strLarge, -1},
        {"cat > /dev/null; exit 75", nullptr, -1},
        {"cat > /dev/null; kill -TERM $$", nullptr, -1},
        {"exit 0", &strLarge, -1},  // gone before the message is written
    };
    // A handler of our own, so that a disposition left at "ignore" shows.
    struct sigaction saMine, saBefore;
    std::memset(&saMine, 0, sizeof saMine);
    saMine.sa_handler = [](int) {};
    sigemptyset(&saMine.sa_mask);
    sigaction(SIGPIPE, &saMine, &saBefore);
    for (const auto& c : cases) {
        Command(c.pszAction);
        EXPECT_EQ(SendPlain("s", c.pBody != nullptr ? c.pBody->c_str() : "b"), c.nResult) << c.pszAction;
        struct sigaction saNow;
        // A null new action only reads the current one. Send must have put the handler back after
        // success and after each kind of failure.
        sigaction(SIGPIPE, nullptr, &saNow);
        EXPECT_EQ(saNow.sa_handler, saMine.sa_handler) << c.pszAction;
    }
    sigaction(SIGPIPE, &saBefore, nullptr);
    // Only the first command kept a copy: the whole message.
    EXPECT_TRUE(Mail() == "To: to@example.com\nSubject: s\n" + kMimeLines + "\n" + strLarge + "\n");

    // A command that does not exist must give -1 too, again with more text than a pipe could take
    // in.
    go.strSendmail = site.Path("no-such-command").c_str();
    EXPECT_EQ(SendPlain("s", strLarge.c_str()), -1);
}

// A body prepared once goes out exactly as Send converts it, however often.
TEST_F(NelMailSend, PreparedBodyServesEveryMail)
{
    std::string strLong = "Name = ";
    for (int i = 0; i < 1500; i++)
        strLong += "\x93\xfa\x96\x7b";  // breaks into several lines
    // Empty and null are separate cases because they differ on the wire: the empty body still
    // sends a line feed.
    for (const char* pszBody : {"A\x93\xfa\x96\x7b\n.", strLong.c_str(), "", (const char*)nullptr}) {
        CNelMail mail;
        ASSERT_EQ(mail.Send("to@example.com", "", "", "", "", "", "", "", "s", pszBody), 0);
        std::string strMail = Mail();
        // Prepared once and sent twice, so a Send that used up or changed the body would show in
        // the second round.
        CNelMailBody body = mail.PrepareBody(pszBody);
        for (int i = 0; i < 2; i++) {
            std::remove(site.Path("mail").c_str());
            ASSERT_EQ(mail.Send("to@example.com", "", "", "", "", "", "", "", "s", body), 0);
            EXPECT_EQ(Mail(), strMail) << (pszBody ? pszBody : "(null)");
        }
    }
    // The recipient check holds for the form that takes a prepared body as well.
    CNelMailBody body = CNelMail().PrepareBody("b");
    EXPECT_EQ(CNelMail().Send("nobody", "", "", "", "", "", "", "", "s", body), -1);
}

// A line over 998 octets in ISO-2022-JP makes an automatic mail UTF-8,
// where it arrives whole; a forced ISO-2022-JP mail breaks it.
TEST_F(NelMailSend, LongKanjiParagraph)
{
    std::string strBody = "Name = ";
    for (int i = 0; i < 1500; i++)
        strBody += "\x93\xfa\x96\x7b";  // Shift_JIS, 3000 characters, no line break
    // The body is 7 letters, 6,000 octets of kanji and two escapes, 6,013 octets on one line, so
    // the automatic choice cannot stay with ISO-2022-JP.
    ASSERT_EQ(SendPlain("s", strBody.c_str()), 0);
    std::string strMail = Mail();
    EXPECT_NE(strMail.find("\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: base64\n"),
              std::string::npos);
    std::string strText = "Name = ";
    for (int i = 0; i < 1500; i++)
        strText += "日本";
    EXPECT_EQ(Parsed(), "s\n" + strText + "\n");

    CNelMailMessage msg;
    msg.strTo = "to@example.com";
    msg.strBody = strBody.c_str();
    // Forcing the charset rules out the way round by UTF-8, so the long line has to be broken.
    msg.nCharset = CNelMailMessage::CHARSET_ISO2022JP;
    ASSERT_EQ(CNelMail().Send(msg), 0);
    strMail = Mail();
    // The first blank line ends the header; what follows it is the body as sent.
    std::string strWire = strMail.substr(strMail.find("\n\n") + 2);
    std::string strJis = "Name = " + kEscKanji;
    for (int i = 0; i < 1500; i++)
        strJis += "F|K\\";
    strJis += kEscAscii + "\n";
    EXPECT_EQ(CheckBroken(strJis, strWire, 998), "ok");
    // "Name = " and the escapes leave 985 octets on the first line, enough for 492 kanji. Five
    // lines of 496 and one of 28 carry the rest, which makes seven lines, each ended by a line
    // feed.
    EXPECT_GE(std::count(strWire.begin(), strWire.end(), '\n'), 7);
}

TEST_F(NelMailSend, MultipartWireFormat)
{
    CNelAry<CNelMailAttach> ary;
    const char* apszName[] = {"a.txt", "skipped.bin", "b.bin"};
    // 57 octets fill one Base64 line of 76 characters exactly, and 58 spill one octet onto a
    // second line, "AA==". The zero octets need an explicit length, as a text would end at the
    // first of them. The empty buffer in the middle must leave no part behind.
    const CNelBuffer abuf[] = {CNelBuffer(std::string(57, 'A').c_str()), CNelBuffer(),
                               CNelBuffer(std::string(58, '\0').data(), 58)};
    for (int i = 0; i < 3; i++) {
        CNelMailAttach attach;
        attach.strName = apszName[i];
        attach.bufData = abuf[i];
        ary.Add(attach);
    }
    ASSERT_EQ(CNelMail().Send("to@example.com", "", "", "f@example.com", "", "", "", "", "Files",
                              "Body\n", ary),
              0);
    std::string strMail = Mail();
    // The boundary changes from mail to mail, so it is read out of the header and then built into
    // the expected text.
    const std::string strKey = "boundary=\"";
    size_t p = strMail.find(strKey);
    ASSERT_NE(p, std::string::npos);
    std::string strBoundary = strMail.substr(p + strKey.size(), strMail.find('"', p + strKey.size()) -
                                                                    p - strKey.size());
    ASSERT_EQ(strBoundary.rfind("--MULTIPART--", 0), 0u) << strBoundary;
    ASSERT_GT(strBoundary.size(), 13u);
    // The first 13 characters are the fixed "--MULTIPART--" checked above; after them only digits
    // may follow.
    EXPECT_EQ(strBoundary.find_first_not_of("0123456789", 13), std::string::npos);
    const std::string B = "--" + strBoundary;
    auto part = [&](const char* pszName) {
        return B + "\nContent-Type: application/octet-stream; name=\"" + pszName +
               "\"\nContent-Disposition: attachment; filename=\"" + pszName +
               "\"\nContent-Transfer-Encoding: base64\n\n";
    };
    // Three octets of 'A' encode to "QUFB" and three zero octets to "AAAA", so 19 groups stand for
    // 57 octets.
    std::string strB64A, strB64B;
    for (int i = 0; i < 19; i++) {
        strB64A += "QUFB";
        strB64B += "AAAA";
    }
    EXPECT_EQ(strMail,
              "Return-Path: f@example.com\nSender: f@example.com\nFrom: f@example.com\n"
              "To: to@example.com\nSubject: Files\nMIME-Version: 1.0\n"
              "Content-Type: multipart/mixed; boundary=\"" + strBoundary + "\"\n"
              "Content-Transfer-Encoding: 7bit\n\n" +
                  B + "\nContent-Type: text/plain; charset=ISO-2022-JP\nContent-Transfer-Encoding: 7bit\n\n"
                      "Body\n\n" +
                  part("a.txt") + strB64A + "\n" + part("b.bin") + strB64B + "\nAA==\n" + B + "--\n");

    // A real mail parser sees the same parts and bytes.
    WriteText(site.Path("parse.py"),
              "import email, sys\n"
              "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
              "for p in m.walk():\n"
              "    if not p.is_multipart():\n"
              "        d = p.get_payload(decode=True)\n"
              "        print(p.get_filename(), len(d), sorted(set(d)))\n");
    // The text part reads back as "Body" and one line feed, five octets, although two line feeds
    // were sent: the last one belongs to the boundary line after it.
    EXPECT_EQ(RunShell("python3 " + site.Path("parse.py") + " " + site.Path("mail")).strOut,
              "None 5 [10, 66, 100, 111, 121]\na.txt 57 [65]\nb.bin 58 [0]\n");
}

TEST_F(NelMailSend, MultipartWithoutAttachmentsAndSingleForm)
{
    // An empty array still makes a multipart mail, with the text as its only part followed by the
    // closing boundary.
    CNelAry<CNelMailAttach> ary;
    ASSERT_EQ(CNelMail().Send("to@example.com", "", "", "", "", "", "", "", "S", "Body", ary), 0);
    std::string strMail = Mail();
    size_t p = strMail.find("\n\n--");
    ASSERT_NE(p, std::string::npos);
    // Taken from the first boundary line in the body, so B already has the two leading dashes that
    // the test above adds itself.
    std::string B = strMail.substr(p + 2, strMail.find('\n', p + 2) - p - 2);
    EXPECT_EQ(strMail.substr(p + 2), B + "\nContent-Type: text/plain; charset=ISO-2022-JP\n"
                                         "Content-Transfer-Encoding: 7bit\n\nBody\n" + B + "--\n");

    ASSERT_EQ(CNelMail().Send("to@example.com", "", "", "", "", "", "", "", "S", "Body", "\x93\xfa.txt",
                              CNelBuffer("abc")),
              0);
    strMail = Mail();
    // An encoded-word in a quoted string is not decoded by readers: the name
    // goes as an RFC 2231 value beside an ASCII stand-in.
    EXPECT_NE(strMail.find("Content-Type: application/octet-stream; name=\"_.txt\"\n"
                           "Content-Disposition: attachment;\n"
                           " filename*0*=UTF-8''%E6%97%A5.txt;\n filename=\"_.txt\"\n"),
              std::string::npos)
        << strMail;
    // "abc" is "YWJj" in Base64, and the next boundary follows directly on the line below.
    EXPECT_NE(strMail.find("\n\nYWJj\n--"), std::string::npos);
    std::vector<std::string> aryTrace = site.Trace();
    ASSERT_GE(aryTrace.size(), 2u);
    // The attachment name is traced after the header texts, so its pair of lines is the last in
    // the log.
    EXPECT_EQ(aryTrace[aryTrace.size() - 2], "MIME In : \x93\xfa.txt");
}

// Python's mail parser reads back every attachment name; header lines stay
// within 78 characters.
TEST_F(NelMailSend, AttachmentNamesReadBack)
{
    // 80 kanji are 240 octets in UTF-8 and 720 characters once percent-encoded, far too long for
    // one header line, so the name has to be spread over numbered sections.
    std::string strLong;
    for (int i = 0; i < 40; i++)
        strLong += "\x8c\x9f\x8d\xb8";  // 検査, 80 characters
    const std::vector<std::pair<std::string, std::string>> names = {
        {"plain.txt", "plain.txt"},
        {"\x93\xfa\x96\x7b.txt", "日本.txt"},
        {"a \"quoted\" \\name.txt", "a \"quoted\" \\name.txt"},
        {strLong + ".pdf", [] { std::string s; for (int i = 0; i < 40; i++) s += "検査"; return s; }() + ".pdf"},
        {"100%;=x.txt", "100%;=x.txt"},
    };
    CNelAry<CNelMailAttach> ary;
    std::string strWant;
    for (const auto& name : names) {
        CNelMailAttach attach;
        attach.strName = name.first.c_str();
        attach.bufData = CNelBuffer("x");
        ary.Add(attach);
        // One name a line, in the order the attachments were added, just as the script prints
        // them.
        strWant += name.second + "\n";
    }
    ASSERT_EQ(CNelMail().Send("to@example.com", "", "", "", "", "", "", "", "S", "Body", ary), 0);
    WriteText(site.Path("names.py"),
              "import sys, email, email.policy\n"
              "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
              "for p in m.iter_attachments():\n"
              "    sys.stdout.buffer.write((p.get_filename() + '\\n').encode('utf-8'))\n");
    EXPECT_EQ(RunShell("python3 " + site.Path("names.py") + " " + site.Path("mail")).strOut, strWant);
    std::istringstream lines(Mail());
    for (std::string strLine; std::getline(lines, strLine) && !strLine.empty();)
        EXPECT_LE(strLine.size(), 78u) << strLine;
}

// --- Compose ------------------------------------------------------------------

// Bytes that once gave broken mails (an unclosed or cut word, a word with raw
// controls, a lost line feed, an 8-bit byte in a 7-bit body), as the subject
// and the body in every charset: the mail is well-formed, nothing is lost,
// and what cannot be carried shows as the geta mark (U+FFFD in UTF-8).
TEST(NelMailCompose, BrokenBytesGiveWellFormedMail)
{
    const std::string K = kEscKanji, A = kEscAscii;
    // In each case something is left without its other half: a lead byte, one octet of a JIS pair,
    // or a mode that is never closed. The half becomes one geta mark while the characters around
    // it survive, and the lead byte before a line feed must not swallow that line feed. An empty
    // strJisBody means that the exact body is not compared.
    const struct {
        const char* pszName;
        std::string strBytes;
        std::string strJisBody;  // the forced ISO-2022-JP body
    } cases[] = {
        {"a kanji, then a lone lead byte", "\x93\xfa\x82", K + "F|\"." + A + "\n"},
        {"JIS without the escape back", "\x1b$B%F!", K + "%F\"." + A + "\n"},
        {"katakana mode, a control, kanji", "\x1b(I\x01\x1b(B\x90\\\x93\xfa", ""},
        {"katakana mode, then CR", "\x1b(I\r", "\n\n"},
        {"a lone lead byte before a line feed", "a\x93\xfa\x82\nb", "a" + K + "F|\"." + A + "\nb\n"},
        {"an 8-bit byte after ESC", " \x1b\xbc", ""},
    };
    for (const auto& c : cases) {
        // The charset is set on the message only, and PrepareBody gets just the bytes, so the same
        // preparation has to serve all three choices.
        for (int nCharset : {CNelMailMessage::CHARSET_AUTO, CNelMailMessage::CHARSET_ISO2022JP,
                             CNelMailMessage::CHARSET_UTF8}) {
            CNelMailMessage msg;
            msg.strTo = "to@example.com";
            msg.strSubject = c.strBytes.c_str();
            msg.nCharset = nCharset;
            CNelMail mail;
            CNelMailBody body = mail.PrepareBody(c.strBytes.c_str());
            // Compose returns the mail as text, so no command or test directory is needed here.
            mailcheck::Mail parts = mailcheck::Split(mail.Compose(msg, body).pszText);
            std::string strCase = std::string(c.pszName) + ", charset " + std::to_string(nCharset);
            EXPECT_EQ(mailcheck::HeaderFault(parts), "") << strCase;
            bool bForced = nCharset == CNelMailMessage::CHARSET_ISO2022JP;
            EXPECT_EQ(mailcheck::BodyFault(parts, mailcheck::FewestLineEnds(c.strBytes, true),
                                           mailcheck::LineEnds(c.strBytes), bForced),
                      "")
                << strCase;
            // The exact octets are known only when ISO-2022-JP is forced; for the other two
            // charsets the structural checks above have to do.
            if (bForced && !c.strJisBody.empty()) {
                EXPECT_EQ(parts.strBody, c.strJisBody) << strCase;
            }
        }
    }
}

}  // namespace
