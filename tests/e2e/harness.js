'use strict';
// Harness of the end-to-end tests: a CGI site laid out in a temporary directory,
// served by a real web server, mailing through msmtp into a loopback SMTP sink.
// Everything started here is stopped by its own process id; every wait is bounded.
const cp = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const HERE = __dirname;
const SRC = process.env.NEL_SOURCE_DIR || path.resolve(HERE, '..', '..');
const BIN = process.env.NEL_BINARY_DIR || path.join(SRC, 'build');
// Debian's interpreter: python3-aiosmtpd belongs to it, whatever python3 comes first on PATH.
const PY = '/usr/bin/python3';
const LIGHTTPD = '/usr/sbin/lighttpd';
const APACHE = '/usr/sbin/apache2';
const SANITIZER_REPORT = /ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: \w+Sanitizer/;

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// Resolves to true when `promise` settles within `ms`, else to false; leaves no timer behind.
function within(promise, ms) {
  let timer;
  const expired = new Promise(resolve => { timer = setTimeout(() => resolve(false), ms); });
  return Promise.race([promise.then(() => true), expired]).finally(() => clearTimeout(timer));
}

async function waitUntil(what, probe, timeoutMs = 15000, stepMs = 50) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await sleep(stepMs);
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function canConnect(port) {
  return new Promise(resolve => {
    const sock = net.connect(port, '127.0.0.1');
    sock.setTimeout(1000, () => { sock.destroy(); resolve(false); });
    sock.on('connect', () => { sock.destroy(); resolve(true); });
    sock.on('error', () => resolve(false));
  });
}

function groupAlive(pgid) {
  try { process.kill(-pgid, 0); return true; } catch (e) { return e.code === 'EPERM'; }
}

// Processes still running; killed by their own ids should this process end abruptly.
const live = new Set();
function killLive() {
  for (const p of live) {
    try { process.kill(p.group ? -p.pid : p.pid, 'SIGKILL'); } catch (e) { /* gone already */ }
  }
}
process.on('exit', killLive);
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(sig, () => { killLive(); process.exit(128 + os.constants.signals[sig]); });
}

// One background process with its output in a log file. With `group` it runs in a
// session of its own (setsid): Apache signals its whole process group when it stops.
class Proc {
  constructor(name, cmd, args, { log, env, cwd, group = false }) {
    this.name = name;
    this.log = log;
    this.group = group;
    const fd = fs.openSync(log, 'a');
    this.child = cp.spawn(cmd, args, { env, cwd, stdio: ['ignore', fd, fd], detached: group });
    fs.closeSync(fd);
    this.pid = this.child.pid;
    this.status = null;
    this.exited = new Promise(resolve => {
      this.child.on('exit', (code, signal) => { this.status = { code, signal }; resolve(); });
      this.child.on('error', error => { this.status = { error }; resolve(); });
    });
    if (this.pid) live.add(this);
  }

  get running() { return this.status === null; }

  output() { return fs.existsSync(this.log) ? fs.readFileSync(this.log, 'utf8') : ''; }

  async stop() {
    if (this.running) {
      process.kill(this.pid, 'SIGTERM');
      if (!await within(this.exited, 10000)) {
        process.kill(this.group ? -this.pid : this.pid, 'SIGKILL');
        await within(this.exited, 5000);
      }
    }
    if (this.group && this.pid) {
      await waitUntil(`the processes of ${this.name} to end`, () => !groupAlive(this.pid), 10000);
    }
    live.delete(this);
  }
}

// A plain HTTP request; the path goes out exactly as given (no dot-segment removal).
function request(base, urlPath, { method = 'GET', body = null, headers = {} } = {}) {
  const url = new URL(base);
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: url.hostname, port: url.port, method, path: urlPath,
      headers: body === null ? headers : { 'Content-Length': Buffer.byteLength(body), ...headers },
    }, res => {
      const chunks = [];
      res.on('data', c => chunks.push(c));
      res.on('end', () => {
        const bytes = Buffer.concat(chunks);
        resolve({ status: res.statusCode, headers: res.headers, bytes, text: sjis(bytes) });
      });
    });
    req.setTimeout(30000, () => req.destroy(new Error(`no answer to ${method} ${urlPath}`)));
    req.on('error', reject);
    if (body !== null) req.write(body);
    req.end();
  });
}

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const exe = path.join(dir || '.', name);
    try { fs.accessSync(exe, fs.constants.X_OK); return exe; } catch (e) { /* next */ }
  }
  throw new Error(`${name} is not on PATH`);
}

// The chromium found on PATH (Debian's package), for playwright-core's executablePath.
function chromiumPath() { return onPath('chromium'); }

function sjis(bytes) { return new TextDecoder('shift_jis').decode(bytes); }

// Shift_JIS urlencoded form body of [[name, value], ...], as a browser sends it.
function sjisForm(pairs) {
  return cp.execFileSync(PY, [path.join(HERE, 'oracle.py'), 'form'],
    { input: JSON.stringify(pairs) }).toString('latin1');
}

class Site {
  constructor() {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'nel-e2e-'));
    fs.chmodSync(this.root, 0o755);           // the CGI may run as www-data under Apache
    this.docroot = path.join(this.root, 'site');
    this.cgidir = path.join(this.docroot, 'cgi-bin');
    this.run = path.join(this.root, 'run');
    this.spool = path.join(this.root, 'mail');
    for (const d of [this.docroot, this.cgidir, this.run, this.spool]) fs.mkdirSync(d, { recursive: true });
    this.procs = [];
    this.smtpPort = null;
  }

  // The mail command: msmtp with its own config, relaying to the sink. Date and
  // Message-ID are left off so that the header arrives exactly as the CGI wrote it.
  async startMail() {
    this.smtpPort = await freePort();
    const rc = path.join(this.run, 'msmtprc');
    fs.writeFileSync(rc, [
      '# msmtp for the form program: relays to the loopback sink',
      'defaults', 'auth off', 'tls off', 'timeout 10',
      'set_date_header off', 'set_msgid_header off',
      'account default', 'host 127.0.0.1', `port ${this.smtpPort}`, 'from form-sender@localhost', '',
    ].join('\n'));
    fs.chmodSync(rc, 0o644);
    this.sendmail = `${onPath('msmtp')} -C ${rc}`;
    await this.startSink();
    return this.sendmail;
  }

  async startSink() {
    const sink = this.spawn('smtp sink', PY, [path.join(HERE, 'smtp_sink.py'), this.spool, String(this.smtpPort)],
      { log: path.join(this.run, 'smtp_sink.log') });
    await this.ready(sink, this.smtpPort);
    this.sink = sink;
  }

  async stopSink() {
    await this.sink.stop();
    this.procs = this.procs.filter(p => p !== this.sink);
  }

  // The demo's configuration: the one the README's quick start serves.
  async startLighttpd(conf = path.join(SRC, 'demo', 'lighttpd.conf')) {
    const port = await freePort();
    const proc = this.spawn('lighttpd', LIGHTTPD, ['-D', '-f', conf],
      { log: path.join(this.run, 'lighttpd.err'), env: { PATH: process.env.PATH, SITE: this.docroot, PORT: String(port) } });
    await this.ready(proc, port);
    return `http://127.0.0.1:${port}`;
  }

  async startApache(conf = path.join(HERE, 'conf', 'apache2.conf')) {
    if (process.getuid() === 0) {
      // the children, and so the CGI, run as www-data: it writes its log and lock file here
      cp.execFileSync('chown', ['-R', 'www-data:www-data', this.cgidir]);
    }
    const port = await freePort();
    const proc = this.spawn('apache2', APACHE, ['-f', conf, '-DFOREGROUND'], {
      log: path.join(this.run, 'apache.err'), group: true,
      env: { PATH: process.env.PATH, SITE: this.docroot, RUN: this.run, PORT: String(port) },
    });
    await this.ready(proc, port);
    return `http://127.0.0.1:${port}`;
  }

  spawn(name, cmd, args, opts) {
    const proc = new Proc(name, cmd, args, opts);
    this.procs.push(proc);
    return proc;
  }

  async ready(proc, port) {
    await waitUntil(`${proc.name} on port ${port}`, async () => {
      if (!proc.running) throw new Error(`${proc.name} ended at start: ${JSON.stringify(proc.status)}\n${proc.output()}`);
      return canConnect(port);
    });
  }

  mailFiles() {
    return fs.readdirSync(this.spool).filter(n => n.endsWith('.eml')).sort().map(n => path.join(this.spool, n));
  }

  clearMails() {
    for (const n of fs.readdirSync(this.spool)) fs.rmSync(path.join(this.spool, n));
  }

  // The delivered messages, decoded by Python's email package. The CGI has handed its
  // mail to msmtp, and msmtp to the sink, before the page arrives; the wait is a margin.
  async mails(count) {
    await waitUntil(`${count} delivered mails`, () => this.mailFiles().length >= count, 5000).catch(() => {});
    const files = this.mailFiles();
    if (files.length === 0) return [];
    return JSON.parse(cp.execFileSync(PY, [path.join(HERE, 'oracle.py'), 'decode', ...files]).toString('utf8'));
  }

  // What the CGI's sanitizers reported into the servers' logs.
  sanitizerReports() {
    return this.procs.map(p => p.output()).filter(t => SANITIZER_REPORT.test(t));
  }

  async close() {
    for (const p of [...this.procs].reverse()) await p.stop();
    const reports = this.sanitizerReports();
    if (process.env.NEL_E2E_KEEP) console.log(`# kept ${this.root}`);
    else fs.rmSync(this.root, { recursive: true, force: true });
    if (reports.length) throw new Error(`sanitizer report from the CGI:\n${reports.join('\n')}`);
  }
}

module.exports = { BIN, Site, request, chromiumPath, sjis, sjisForm };
