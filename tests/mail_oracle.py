#!/usr/bin/python3
"""Python's codecs and mail parser as the oracle of the mail tests.

  mail_oracle.py requests KIND PAGE OUTDIR
      write OUTDIR/NNNN.body, the urlencoded request bodies a browser on a page
      in PAGE (utf-8, shift_jis, euc-jp) posts to the test form, and
      OUTDIR/expected.json: what each mail must read, subject and body.
      KIND repertoire: every character of the Windows-31J repertoire in the
      subject and the body of one request; jis0208: the characters of JIS X
      0208 alone (an ISO-2022-JP mail); corpus: thousands of subjects with
      blanks in every position, and a corpus of body values (names with
      blanks, Japanese next to ASCII, the Windows extensions, characters
      outside Shift_JIS, long lines), one subject and one body value a request
  mail_oracle.py check EXPECTED PERL_JSON MAIL...
      read every mail with the email package (policy=default) and compare it,
      and what Perl's Encode read (PERL_JSON, in the order of the mails), with
      what it must read; check that every encoded-word is closed and within 75
      characters, every header line within 78, and the message 7-bit; print
      "ok N" or the first faults

The request's field "n" numbers it; the test form mails the fields subject, n
and value in this order between its mailhead and mailfoot (HEAD, FOOT), and
the subject after its mailtitle (TITLE) and a full-width colon. A page
sends what its encoding cannot carry as a numeric reference, as browsers do
(the program makes them characters again); a Shift_JIS or EUC-JP page sends
U+00A5 as 0x5C, which reads back as a backslash (the two share that code).
ISO-2022-JP mail carries half-width katakana full width, and a reader may
take its JIS X 0208 cells as the standard's code points (U+301C for U+FF5E
and five more): those count as equal.
"""
import email
import email.policy
import json
import os
import re
import sys
import unicodedata
import urllib.parse

USER_DEFINED = range(8836, 10716)  # Shift_JIS leads F0-F9: private use
TITLE, HEAD, FOOT = "お問い合わせ", "ご連絡ありがとうございます。", "以上"


def pointer_bytes(p):
    lead, trail = divmod(p, 188)
    return bytes([lead + (0x81 if lead < 0x1F else 0xC1), trail + (0x40 if trail < 0x3F else 0x41)])


def windows31j():
    """Every two-byte character of Windows-31J, with the first pointer of each."""
    first = {}
    for p in range(11280):
        if p in USER_DEFINED:
            continue
        try:
            first.setdefault(pointer_bytes(p).decode("cp932"), p)
        except UnicodeDecodeError:
            pass
    return first


POINTERS = windows31j()
# What a Shift_JIS encoder writes: the first pointer outside the NEC-selected
# rows (ED, EE), whose characters it writes from the IBM rows (FA-FC).
SJIS_POINTERS = {}
for _p in range(11280):
    if _p in USER_DEFINED or 8272 <= _p <= 8835:
        continue
    try:
        SJIS_POINTERS.setdefault(pointer_bytes(_p).decode("cp932"), _p)
    except UnicodeDecodeError:
        pass


def encode_page(text, page):
    """The bytes a browser's encoder (the WHATWG Encoding Standard) sends."""
    if page == "utf-8":
        return text.encode("utf-8")
    out = b""
    for ch in text:
        cp = ord(ch)
        if cp < 0x80:
            out += bytes([cp])
        elif cp == 0xA5:
            out += b"\\"
        elif 0xFF61 <= cp <= 0xFF9F:
            out += (b"\x8e" if page == "euc-jp" else b"") + bytes([cp - 0xFF61 + 0xA1])
        elif page == "shift_jis":
            p = SJIS_POINTERS.get(ch)
            out += pointer_bytes(p) if p is not None else b"&#%d;" % cp
        else:
            p = POINTERS.get(ch)
            row, cell = divmod(p, 94) if p is not None else (99, 0)
            out += bytes([row + 0xA1, cell + 0xA1]) if row < 94 else b"&#%d;" % cp
    return out


def as_typed(text, page):
    return text.replace("\u00a5", "\\") if page != "utf-8" else text


def request(n, subject, value, page):
    pairs = [("subject", subject), ("n", str(n)), ("value", value), ("submit_send", "1")]
    return "&".join(urllib.parse.quote_plus(encode_page(k, page)) + "=" +
                    urllib.parse.quote_plus(encode_page(v, page)) for k, v in pairs)


# --- what is typed -----------------------------------------------------------

def repertoire():
    chars = sorted(POINTERS, key=POINTERS.get)
    chars += [chr(c) for c in range(0xFF61, 0xFFA0)] + [chr(c) for c in range(0x21, 0x7F)]
    lines = ["".join(chars[i:i + 64]) for i in range(0, len(chars), 64)]
    return [("".join(chars), "\n".join(lines))]


def jis0208():
    chars = []
    for row in list(range(1, 9)) + list(range(16, 85)):
        for cell in range(1, 95):
            try:
                chars.append(pointer_bytes((row - 1) * 94 + cell - 1).decode("cp932"))
            except UnicodeDecodeError:
                pass
    lines = ["".join(chars[i:i + 400]) for i in range(0, len(chars), 400)]
    return [("".join(chars[:300]), "\n".join(lines))]


TOKENS = ["金", "美英", "山田", "Taro", "株式会社ABC", "営業部", "25日", "お問い合わせ：", "①", "😀",
          "髙", "ﾃﾞｰﾀ", "=?ISO-2022-JP?B?GyRCJCIbKEI=?=", "～", "a", "見積もり", "¥500", "𠮷"]
BLANKS = [" ", "  ", "\t", " \t "]

CORPUS = [
    "山田 太郎", "金 美英", "髙橋 一郎", "﨑山 德子", "草彅 剛", "見積もり  について", "山田 Taro",
    "株式会社ABC 営業部", "25日 午後3時", "① ② ③ Ⅰ Ⅱ ㈱ № ℡ ㍻", "ⅰ ⅱ ＂ ￤ 纊 褜", "😀 𠮷野家 © € é",
    "ﾊﾝｶｸ ｶﾀｶﾅ ｶﾞｷﾞｸﾞ ﾊﾟﾋﾟ", "～ 〜 ∥ ‖ － − ￠ ￢", "¥100 \\200", "文字化け =?ISO-2022-JP?B?GyRCJCIbKEI=?= が",
    "一行目\n二行目\n\n四行目", "\t字下げ\n  二つの空白", "<b>&amp; \"quote\" %DATA%</b>", ".",
    "長" * 600, "日本語 English " * 120, "x" * 1200, "混在 " + "ABC漢字" * 200,
]


def corpus():
    subjects = [t for t in TOKENS]
    for a in TOKENS:
        for b in TOKENS:
            for blank in BLANKS[:3]:
                subjects.append(a + blank + b)
    for t in TOKENS:
        for blank in BLANKS:
            subjects += [blank + t, t + blank, blank + t + blank + t + blank]
    return [(s, CORPUS[i % len(CORPUS)]) for i, s in enumerate(subjects)]


# The kinds of requests, with the charset their mails must have (None: either).
KINDS = {"repertoire": (repertoire, "utf-8"), "jis0208": (jis0208, "iso-2022-jp"), "corpus": (corpus, None)}


def write_requests(kind, page, outdir):
    make, charset = KINDS[kind]
    items = []
    for n, (subject, value) in enumerate(make()):
        with open(os.path.join(outdir, "%04d.body" % n), "w") as f:
            f.write(request(n, subject, value, page))
        items.append({"subject": as_typed(subject, page), "value": as_typed(value, page)})
    with open(os.path.join(outdir, "expected.json"), "w") as f:
        json.dump({"charset": charset, "items": items}, f, ensure_ascii=False)


# --- what arrives --------------------------------------------------------------

SAME_CODE = {}
for _r in list(range(0x21, 0x29)) + list(range(0x30, 0x75)):
    for _c in range(0x21, 0x7F):
        try:
            _jis = (b"\x1b$B" + bytes([_r, _c]) + b"\x1b(B").decode("iso2022_jp")
            _win = pointer_bytes((_r - 0x21) * 94 + _c - 0x21).decode("cp932")
        except UnicodeDecodeError:
            continue
        if _jis != _win:
            SAME_CODE[_jis] = _win


def full_width(text):
    """Half-width katakana as ISO-2022-JP mail carries them."""
    def run(m):
        return unicodedata.normalize("NFKC", m.group(0)).replace("\u3099", "\u309b").replace("\u309a", "\u309c")
    return re.sub("[\uff61-\uff9f]+", run, text)


def same(text):
    return "".join(SAME_CODE.get(c, c) for c in text)


ENCODED_WORD = re.compile(r"=\?[^?\s]+\?[BQbq]\?[^?\s]*\?=")


def header_faults(raw):
    faults = []
    head = raw.split(b"\n\n", 1)[0].decode("ascii", "replace")
    for line in head.split("\n"):
        if len(line) > 78:
            faults.append("header line of %d characters" % len(line))
    for word in ENCODED_WORD.findall(head):
        if len(word) > 75:
            faults.append("encoded-word of %d characters" % len(word))
    # Typed text never looks like an encoded-word: each "=?" starts a whole one.
    rest = ENCODED_WORD.sub(" ", head)
    if "=?" in rest:
        faults.append("an encoded-word not closed: %r" % rest[rest.index("=?"):][:40])
    if any(b >= 0x80 for b in raw):
        faults.append("8-bit byte")
    return faults


def check(expected_path, perl_path, paths):
    with open(expected_path) as f:
        expected = json.load(f)
    charset, expected = expected["charset"], expected["items"]
    with open(perl_path) as f:
        perl = json.load(f)
    faults, seen = [], set()
    for path, by_perl in zip(paths, perl):
        with open(path, "rb") as f:
            raw = f.read()
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        body = msg.get_content().replace("\r\n", "\n")
        m = re.search(r"\nn = (\d+)\n", body)
        if not m:
            faults.append("%s: no request number" % path)
            continue
        n = int(m.group(1))
        seen.add(n)
        want = expected[n]
        value = want["value"]
        if charset and msg.get_content_charset() != charset:
            faults.append("%s: %s mail, not %s" % (path, msg.get_content_charset(), charset))
        typed = full_width if msg.get_content_charset() == "iso-2022-jp" else (lambda t: t)
        subject = "%s：%s" % (TITLE, typed(want["subject"]))
        want_body = "%s\n\nsubject = %s\nn = %d\nvalue = %s\n\n%s\n" % (
            HEAD, typed(want["subject"]), n, typed(value), FOOT)
        for reader, got_subject, got_body in (("email", str(msg["Subject"]), body),
                                              ("Encode", by_perl["subject"], by_perl["body"])):
            if same(got_subject) != same(subject):
                faults.append("%s: %s subject %r, typed %r" % (path, reader, got_subject, subject))
            if same(got_body) != same(want_body):
                faults.append("%s: %s body differs from what was typed (value %r...)" % (path, reader, value[:40]))
        faults += ["%s: %s" % (path, f) for f in header_faults(raw)]
    if len(seen) != len(expected):
        faults.append("%d of %d requests mailed" % (len(seen), len(expected)))
    print("\n".join(faults[:10]) if faults else "ok %d" % len(paths), end="")


def main():
    if sys.argv[1:2] == ["requests"] and len(sys.argv) == 5:
        write_requests(sys.argv[2], sys.argv[3], sys.argv[4])
    elif sys.argv[1:2] == ["check"] and len(sys.argv) >= 4:
        check(sys.argv[2], sys.argv[3], sys.argv[4:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
