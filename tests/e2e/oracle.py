#!/usr/bin/python3
"""Python's own codecs and mail parser as the oracle of the end-to-end tests.

  oracle.py decode FILE.eml...   print a JSON list, one object per message:
      envelope     the sink's record (mail_from, rcpt_tos)
      names        header field names in the order they arrived
      raw          [name, value] pairs as they arrived (unfolded, not decoded)
      headers      {name: value decoded by the email package}
      body         the body decoded by its declared charset, line ends as LF
      charset      the declared charset of the body
      wire         facts about the bytes: seven_bit, crlf_only, longest_line
  oracle.py form [ENCODING]      read [[name, value], ...] as JSON on stdin and
      print it as an application/x-www-form-urlencoded body in ENCODING (cp932,
      the default, or utf-8), the way a browser submits a page in it
"""
import email
import email.policy
import json
import os
import sys
import urllib.parse


def wire_facts(data):
    lines = data.split(b"\r\n")
    return {
        "seven_bit": all(b < 0x80 for b in data),
        "crlf_only": all(b"\r" not in l and b"\n" not in l for l in lines),
        "longest_line": max(len(l) for l in lines),
    }


def decode(path):
    with open(path, "rb") as f:
        data = f.read()
    with open(os.path.splitext(path)[0] + ".json") as f:
        envelope = json.load(f)
    raw = email.message_from_bytes(data, policy=email.policy.compat32)
    msg = email.message_from_bytes(data, policy=email.policy.default)
    body = msg.get_content() if msg.get_content_maintype() == "text" else None
    return {
        "file": os.path.basename(path),
        "envelope": envelope,
        "names": list(raw.keys()),
        "raw": [[k, v.replace("\r\n", "")] for k, v in raw.items()],
        "headers": {k: str(v) for k, v in msg.items()},
        "body": body.replace("\r\n", "\n") if body is not None else None,
        "charset": msg.get_content_charset(),
        "wire": wire_facts(data),
    }


def form(encoding):
    pairs = json.load(sys.stdin)
    sys.stdout.write(urllib.parse.urlencode(
        [(k.encode(encoding), v.encode(encoding)) for k, v in pairs]))


def main():
    if sys.argv[1:2] == ["decode"]:
        json.dump([decode(p) for p in sys.argv[2:]], sys.stdout, ensure_ascii=False)
    elif sys.argv[1:2] == ["form"]:
        form(sys.argv[2] if len(sys.argv) > 2 else "cp932")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
