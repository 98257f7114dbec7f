#!/usr/bin/python3
"""The demo's outbox viewer: every mail the demo's mail command stored, decoded
as a mail program would show it. Run from the shell (make demo-mail) it prints
the mails; run as a CGI (the demo's /cgi-bin/outbox.cgi) it writes a page."""
import email
import email.policy
import html
import os
import sys

HEADERS = ("From", "To", "Cc", "Bcc", "Subject")


def outbox_dir():
    if len(sys.argv) > 1:
        return sys.argv[1]
    # as a CGI: DEMO/site/cgi-bin/outbox.cgi, the outbox is DEMO/outbox
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "outbox")


def read_mails(directory):
    """(file name, {header: text}, body) for each stored mail, oldest first."""
    try:
        names = sorted(n for n in os.listdir(directory) if n.endswith(".eml"))
    except FileNotFoundError:
        return []
    mails = []
    for name in names:
        with open(os.path.join(directory, name), "rb") as f:
            raw = f.read()
        try:
            msg = email.message_from_bytes(raw, policy=email.policy.default)
            heads = {h: str(msg[h]) for h in HEADERS if msg[h] is not None}
            body = msg.get_content() if not msg.is_multipart() else raw.decode("ascii", "replace")
        except Exception as error:  # show what could not be decoded as it is
            heads, body = {"Error": str(error)}, raw.decode("ascii", "replace")
        mails.append((name, heads, body))
    return mails


def as_text(mails, directory):
    out = []
    if not mails:
        out.append("The outbox %s is empty: submit the demo's form first." % directory)
    for name, heads, body in mails:
        out.append("=" * 72)
        out.append("Mail %s" % name)
        out.extend("%s: %s" % item for item in heads.items())
        out.append("")
        out.append(body.rstrip("\n"))
    return "\n".join(out) + "\n"


def as_page(mails):
    cards = []
    for name, heads, body in reversed(mails):
        rows = "".join("<tr><th>%s</th><td>%s</td></tr>" % (html.escape(k), html.escape(v))
                       for k, v in heads.items())
        cards.append('<section class="card mail"><h2>%s</h2><table>%s</table><pre>%s</pre></section>'
                     % (html.escape(name), rows, html.escape(body)))
    if not cards:
        cards.append('<section class="card"><p>まだメールはありません。<br>'
                     '<span lang="en">No mail yet: submit the form first.</span></p></section>')
    return """<!DOCTYPE html>
<html lang="ja"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>デモの送信箱 | Demo outbox</title>
<link href="/cgi-bin/skin/default/style.css" rel="stylesheet">
<style>.mail table{border-collapse:collapse;margin:0 0 1rem}.mail th{text-align:left;padding:0 1rem 0 0;color:#52606d}
.mail pre{white-space:pre-wrap;overflow-wrap:anywhere;background:#f0f4f8;padding:1rem;border-radius:6px;margin:0}
.mail h2{font-size:1rem;margin:0 0 .5rem;color:#52606d}.card{margin-bottom:1rem}</style>
</head><body>
<main class="card"><h1>デモの送信箱 <span class="en" lang="en">Demo outbox</span></h1>
<p class="lead">デモの sendmail が受け取ったメールを、届いたときの姿に復号して表示します（新しい順）。<br>
<span class="en" lang="en">The mails the demo's sendmail was handed, decoded as a mail program shows them (newest first).</span></p>
<p><a href="/">フォームへ戻る <span lang="en">Back to the form</span></a></p></main>
%s
</body></html>
""" % "\n".join(cards)


def main():
    directory = outbox_dir()
    mails = read_mails(directory)
    if os.environ.get("GATEWAY_INTERFACE"):
        sys.stdout.buffer.write(b"Content-Type: text/html; charset=utf-8\n\n" + as_page(mails).encode("utf-8"))
    else:
        sys.stdout.buffer.write(as_text(mails, directory).encode("utf-8"))


if __name__ == "__main__":
    main()
