#!/bin/sh
# make demo: lays out a demo site in the build tree and serves it with lighttpd
# on 127.0.0.1 until Ctrl-C. Mails go to the demo's outbox, not to anybody.
#   usage: demo/demo.sh BUILD_DIR [--layout-only]      (PORT=8080 by default)
set -eu

src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
port=${PORT:-8080}
demo="$build/demo"
site="$demo/site"
cgi="$site/cgi-bin"

find_lighttpd() {
    command -v lighttpd 2>/dev/null || { [ -x /usr/sbin/lighttpd ] && echo /usr/sbin/lighttpd; } || true
}

need_lighttpd() {
    lighttpd=$(find_lighttpd)
    [ -n "$lighttpd" ] && return 0
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        echo "demo: lighttpd is missing; installing it with apt-get"
        DEBIAN_FRONTEND=noninteractive apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends lighttpd
        lighttpd=$(find_lighttpd)
    fi
    if [ -z "$lighttpd" ]; then
        echo "demo: the demo needs the web server lighttpd. Install it, then run make demo again:" >&2
        echo "      sudo apt-get install lighttpd     (Debian, Ubuntu)" >&2
        echo "      sudo dnf install lighttpd         (Fedora)" >&2
        exit 1
    fi
}

# The CGI directory: the program, the sample installation and the skin; the
# mail command is the outbox script, named relative to the CGI's directory.
lay_out() {
    [ -x "$build/nel-form.cgi" ] || { echo "demo: $build/nel-form.cgi is not built" >&2; exit 1; }
    rm -rf "$site" "$demo/bin"
    mkdir -p "$cgi" "$demo/bin" "$demo/outbox"
    cp "$build/nel-form.cgi" "$cgi/"
    [ -x "$build/nel-form-admin" ] && cp "$build/nel-form-admin" "$cgi/"
    cp -R "$src/skin" "$cgi/skin"
    cp -R "$src/sample/data" "$cgi/data"
    cp "$src/sample/dat-message.dat" "$src/demo/sys-signature" "$cgi/"
    sed -e 's|^sendmail=.*|sendmail=../../bin/outbox-sendmail|' \
        -e 's|^opt_trace=.*|opt_trace=1|' "$src/sample/dat-system.dat" > "$cgi/dat-system.dat"
    cp "$src/demo/outbox-sendmail" "$demo/bin/"
    # The viewer runs as a CGI without PATH: name the interpreter in full.
    python=/usr/bin/python3
    [ -x "$python" ] || python=$(command -v python3 || echo /usr/bin/python3)
    sed -e "1s|.*|#!$python|" "$src/demo/outbox.py" > "$site/outbox.cgi"
    chmod 755 "$demo/bin/outbox-sendmail" "$site/outbox.cgi"
    sed -e "/<\/form>/r $src/demo/demo-note.html" "$src/sample/htdocs/index.html" > "$site/index.html"
}

lay_out
[ "${2:-}" = "--layout-only" ] && exit 0
need_lighttpd

cat <<MSG

  nel-form demo   http://127.0.0.1:$port/
  its mail        lands in $demo/outbox/, nothing is delivered:
                  read it at http://127.0.0.1:$port/outbox.cgi or with make demo-mail
  logs            $demo/lighttpd.log, $cgi/nel-form.cgi.log
  Ctrl-C stops the demo (another port: PORT=8081 make demo)

MSG
# A handler, not an ignore: lighttpd must still get Ctrl-C itself.
trap 'echo "demo: stopped"' INT
status=0
SITE="$site" PORT="$port" "$lighttpd" -D -f "$src/demo/lighttpd.conf" 2>>"$demo/lighttpd.log" || status=$?
case $status in
    0|130) exit 0 ;;
    *) tail -n 5 "$demo/lighttpd.log" >&2
       echo "demo: lighttpd ended with status $status (is port $port in use? try PORT=8081 make demo)" >&2
       exit "$status" ;;
esac
