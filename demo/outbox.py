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
    # as a CGI: DEMO/site/outbox.cgi, the outbox is DEMO/outbox
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "outbox")


def stored_at(name):
    """When the demo's mail command stored a mail, from its name (YYYYmmdd-HHMMSS-PID.eml)."""
    stamp = name.split("-")
    if len(stamp) < 2 or len(stamp[0]) != 8 or len(stamp[1]) != 6:
        return name
    d, t = stamp[0], stamp[1]
    return "%s-%s-%s %s:%s:%s" % (d[:4], d[4:6], d[6:], t[:2], t[2:4], t[4:])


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


PAGE_STYLE = """
.outbox{padding:0;overflow:hidden;margin-top:1rem}
.outbox details{border-top:1px solid #d9e2ec}
.outbox details:first-child{border-top:0}
.outbox summary{display:flex;flex-wrap:wrap;gap:.1rem .75rem;padding:.75rem 1rem;cursor:pointer}
.outbox summary .subject{flex-basis:100%;font-weight:600;overflow-wrap:anywhere}
.outbox summary .date,.outbox summary .to{color:#52606d;font-size:.9rem;overflow-wrap:anywhere}
.outbox details[open] summary{background:#f0f4f8}
.outbox .mail{padding:0 1rem 1rem}
.outbox table{border-collapse:collapse;margin:.75rem 0;font-size:.9rem}
.outbox th{text-align:left;vertical-align:top;padding:0 .75rem 0 0;color:#52606d}
.outbox td{overflow-wrap:anywhere}
.outbox pre{white-space:pre-wrap;overflow-wrap:anywhere;background:#f0f4f8;padding:.75rem;border-radius:6px;margin:0}
"""


def as_page(mails):
    """One line per mail (date, to, subject), newest first; a click opens it."""
    items = []
    for name, heads, body in reversed(mails):
        rows = "".join("<tr><th>%s</th><td>%s</td></tr>" % (html.escape(k), html.escape(v))
                       for k, v in heads.items())
        items.append('<details><summary><span class="date">%s</span><span class="to">%s</span>'
                     '<span class="subject">%s</span></summary>'
                     '<div class="mail"><table>%s</table><pre>%s</pre></div></details>'
                     % (html.escape(stored_at(name)), html.escape(heads.get("To", "")),
                        html.escape(heads.get("Subject", heads.get("Error", ""))), rows, html.escape(body)))
    if items:
        listing = '<section class="card outbox">%s</section>' % "\n".join(items)
    else:
        listing = ('<section class="card"><p>まだメールはありません。<br>'
                   '<span lang="en">No mail yet: submit the form first.</span></p></section>')
    return """<!DOCTYPE html>
<html lang="ja"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>デモの送信箱 | Demo outbox</title>
<link href="/cgi-bin/skin/default/style.css" rel="stylesheet">
<style>%s</style>
</head><body>
<main class="card"><h1>デモの送信箱 <span class="en" lang="en">Demo outbox</span></h1>
<p class="lead">デモの sendmail が受け取ったメールです（新しい順）。件名を押すと、届いたときの姿に復号して開きます。<br>
<span class="en" lang="en">The mails the demo's sendmail was handed, newest first. Click one to open it, decoded as a mail program shows it.</span></p>
<p><a href="/">フォームへ戻る <span lang="en">Back to the form</span></a></p></main>
%s
</body></html>
""" % (PAGE_STYLE, listing)


def main():
    directory = outbox_dir()
    mails = read_mails(directory)
    if os.environ.get("GATEWAY_INTERFACE"):
        sys.stdout.buffer.write(b"Content-Type: text/html; charset=utf-8\n\n" + as_page(mails).encode("utf-8"))
    else:
        sys.stdout.buffer.write(as_text(mails, directory).encode("utf-8"))


if __name__ == "__main__":
    main()
