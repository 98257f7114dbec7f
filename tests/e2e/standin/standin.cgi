#!/usr/bin/python3
"""Stand-in for the form CGI while the program is being written: proves the harness.
Shows the Shift_JIS form fields it got and, with the field "send", mails them
through the command of the `sendmail` setting (+ " -t -i"), judging by its exit status."""
import email.header
import html
import os
import subprocess
import sys
import urllib.parse

body = sys.stdin.buffer.read(int(os.environ.get("CONTENT_LENGTH") or 0))
fields = dict(urllib.parse.parse_qsl(body.decode("ascii"), encoding="cp932"))
settings = dict(l.rstrip("\n").split("=", 1) for l in open("dat-system.dat") if "=" in l)
page = ["<!DOCTYPE html><html><head><meta charset=\"Shift_JIS\"><title>stand-in</title></head><body>"]
page += ["<p class=field>%s = %s</p>" % (html.escape(k), html.escape(v)) for k, v in fields.items()]
if "send" in fields:
    subject = email.header.Header(fields.get("name", ""), "iso-2022-jp").encode()
    mail = "To: owner@example.com\nSubject: %s\nMIME-Version: 1.0\n" \
           "Content-Type: text/plain; charset=ISO-2022-JP\n\n%s\n" % (subject, fields.get("message", ""))
    cmd = urllib.parse.unquote_plus(settings["sendmail"]) + " -t -i"
    done = subprocess.run(cmd, shell=True, input=mail.encode("iso-2022-jp"))
    page.append("<p id=result>%s</p>" % ("sent" if done.returncode == 0 else "could not send"))
page.append("</body></html>")
sys.stdout.buffer.write(b"Content-type: text/html\n\n" + "\n".join(page).encode("cp932"))
