#!/usr/bin/python3
"""Loopback SMTP sink for the end-to-end tests.

Every message received is stored as NNNN.eml (the DATA bytes as received) with
NNNN.json beside it (envelope sender and recipients).  The .json is written
first and the .eml renamed into place last, so a test can wait for the .eml.

Usage: /usr/bin/python3 smtp_sink.py SPOOLDIR PORT   (stop with SIGTERM)
"""
import itertools
import json
import os
import signal
import sys

from aiosmtpd.controller import Controller


class Sink:
    def __init__(self, spool):
        used = [int(n[:4]) for n in os.listdir(spool) if n[:4].isdigit()]
        self.spool = spool
        self.seq = itertools.count(max(used, default=0) + 1)

    async def handle_DATA(self, server, session, envelope):
        base = os.path.join(self.spool, "%04d" % next(self.seq))
        with open(base + ".json", "w") as f:
            json.dump({"mail_from": envelope.mail_from,
                       "rcpt_tos": envelope.rcpt_tos}, f)
        with open(base + ".tmp", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".tmp", base + ".eml")
        return "250 OK"


def main():
    spool, port = sys.argv[1], int(sys.argv[2])
    ctl = Controller(Sink(spool), hostname="127.0.0.1", port=port)
    ctl.start()
    print("listening on 127.0.0.1:%d" % port, flush=True)
    # SIGTERM must wake pause() so that the controller is stopped cleanly.
    signal.signal(signal.SIGTERM, lambda *a: None)
    signal.pause()
    ctl.stop()


if __name__ == "__main__":
    main()
