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
const NGINX = '/usr/sbin/nginx';
const FCGIWRAP = '/usr/sbin/fcgiwrap';
// The user Debian's web servers run CGI programs as; the tests take it when run as root.
const CGI_USER = 'www-data';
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
// With `stopGroup` the stop signal goes to the whole group: fcgiwrap leaves its
// children running when only it is stopped.
class Proc {
  constructor(name, cmd, args, { log, env, cwd, group = false, stopGroup = false, uid, gid }) {
    this.name = name;
    this.log = log;
    this.group = group;
    this.stopGroup = group && stopGroup;
    const fd = fs.openSync(log, 'a');
    this.child = cp.spawn(cmd, args, { env, cwd, uid, gid, stdio: ['ignore', fd, fd], detached: group });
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
      process.kill(this.stopGroup ? -this.pid : this.pid, 'SIGTERM');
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
        resolve({ status: res.statusCode, headers: res.headers, bytes, text: pageText(res.headers, bytes) });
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
function utf8(bytes) { return new TextDecoder('utf-8').decode(bytes); }

// A page as a browser reads it: in the charset of its Content-Type, else (a form
// without charset, or a page before the form is known) in Shift_JIS.
function pageText(headers, bytes) {
  const m = /charset=([\w-]+)/i.exec(headers['content-type'] || '');
  return new TextDecoder(m ? m[1] : 'shift_jis').decode(bytes);
}

// Urlencoded form body of [[name, value], ...] as a browser on a page in `encoding`
// (cp932: Shift_JIS, utf-8) sends it.
function formBody(pairs, encoding = 'cp932') {
  return cp.execFileSync(PY, [path.join(HERE, 'oracle.py'), 'form', encoding],
    { input: JSON.stringify(pairs) }).toString('latin1');
}
const sjisForm = pairs => formBody(pairs, 'cp932');

// uid and gid of the CGI's user when this process is root (the servers then run the CGI
// as that user, as on Debian); null otherwise, when everything runs as this process's user.
function cgiUser() {
  if (process.getuid() !== 0) return null;
  const id = flag => Number(cp.execFileSync('id', [flag, CGI_USER]).toString().trim());
  return { uid: id('-u'), gid: id('-g') };
}

// Runs a command as the CGI's user (when root), as the README has the owner do with sudo -u.
function runAsCgiUser(cmd, args, opts = {}) {
  return cp.execFileSync(cmd, args, { stdio: 'pipe', ...opts, ...(cgiUser() || {}) });
}

// A shell block of the README, marked "<!-- e2e: NAME -->", as a test runs it: sudo dropped
// (the tests run as root or as the site's owner), the lines that install packages or
// start services left out (the test starts its servers itself, on its own ports), and the
// system's paths replaced by the test's, [from, to] in the order given.
function guideScript(name, paths) {
  const readme = fs.readFileSync(path.join(SRC, 'README.md'), 'utf8');
  const marker = readme.indexOf(`<!-- e2e: ${name} -->\n\`\`\`sh\n`);
  if (marker < 0) throw new Error(`README.md has no shell block marked e2e: ${name}`);
  const start = readme.indexOf('\n', readme.indexOf('```sh', marker)) + 1;
  const block = readme.slice(start, readme.indexOf('\n```\n', start) + 1);
  let script = block.split('\n')
    .map(line => line.replace(/^sudo /, ''))
    .filter(line => !/^(apt-get|systemctl|service) /.test(line))
    .join('\n');
  for (const [from, to] of paths) script = script.split(from).join(to);
  return script;
}

// The text a shell block of the README writes with "tee FILE <<'EOF'", as it stands there.
function guideFile(name, file) {
  const script = guideScript(name, []);
  const head = script.indexOf(`tee ${file} >/dev/null <<'EOF'\n`);
  if (head < 0) throw new Error(`the README's ${name} block writes no ${file}`);
  const start = script.indexOf('\n', head) + 1;
  return script.slice(start, script.indexOf('\nEOF\n', start) + 1);
}

// Replaces texts in every regular file below dir (a copy of a server's configuration).
function rewriteTree(dir, pairs) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const file = path.join(dir, entry.name);
    if (entry.isDirectory()) { rewriteTree(file, pairs); continue; }
    if (!entry.isFile()) continue;
    const text = fs.readFileSync(file, 'latin1');
    let out = text;
    for (const [from, to] of pairs) out = typeof from === 'string' ? out.split(from).join(to) : out.replace(from, to);
    if (out !== text) fs.writeFileSync(file, out, 'latin1');
  }
}

// A copied sites-enabled/ that holds Debian's default site alone: the sites this
// machine serves itself stay out of the test's server.
function onlyDefaultSite(dir, name, target) {
  for (const entry of fs.readdirSync(dir)) fs.rmSync(path.join(dir, entry), { recursive: true });
  fs.symlinkSync(target, path.join(dir, name));
}

class Site {
  // docroot: the document root below the site's temporary directory; "www/html" mirrors
  // Debian's /var/www/html for the servers set up from a copy of Debian's configuration.
  constructor({ docroot = 'site' } = {}) {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'nel-e2e-'));
    fs.chmodSync(this.root, 0o755);           // the CGI may run as www-data
    this.docroot = path.join(this.root, docroot);
    this.cgidir = path.join(this.docroot, 'cgi-bin');
    this.run = path.join(this.root, 'run');
    this.spool = path.join(this.root, 'mail');
    this.logs = path.join(this.root, 'log');
    for (const d of [this.docroot, this.cgidir, this.run, this.spool, this.logs]) fs.mkdirSync(d, { recursive: true });
    this.procs = [];
    this.serverLogs = [];   // log files a server writes the CGI's standard error into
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

  // Debian's Apache as the README's guide sets it up, in a copy of /etc/apache2 that
  // listens on a port of its own: the guide's commands run on that copy as they stand.
  async startApacheGuide() {
    const port = await freePort();
    const conf = path.join(this.root, 'apache2');
    cp.execFileSync('cp', ['-a', '/etc/apache2', conf]);
    onlyDefaultSite(path.join(conf, 'sites-enabled'), '000-default.conf', '../sites-available/000-default.conf');
    rewriteTree(conf, [['/var/www', this.www()], [/^Listen 80$/m, `Listen 127.0.0.1:${port}`],
      [/^\s*Listen 443$/gm, ''], ['*:80>', `*:${port}>`]]);
    const state = path.join(this.root, 'apache2-state');
    fs.mkdirSync(state);
    const tools = { ...process.env, APACHE_CONFDIR: conf, APACHE_STATE_DIRECTORY: state };
    cp.execFileSync('sh', ['-ec', guideScript('apache', [['/etc/apache2', conf], ['/var/www', this.www()]])],
      { env: tools, stdio: 'pipe' });
    // what /etc/apache2/envvars and apache2ctl provide on a real system
    const env = {
      PATH: process.env.PATH, LANG: 'C', APACHE_RUN_USER: CGI_USER, APACHE_RUN_GROUP: CGI_USER,
      APACHE_PID_FILE: path.join(this.run, 'apache2.pid'), APACHE_RUN_DIR: this.run,
      APACHE_LOCK_DIR: path.join(this.run, 'lock'), APACHE_LOG_DIR: this.logs,
    };
    for (const d of ['socks', 'lock']) {
      fs.mkdirSync(path.join(this.run, d));
      if (cgiUser()) fs.chownSync(path.join(this.run, d), cgiUser().uid, cgiUser().gid);
    }
    this.serverLogs.push(path.join(this.logs, 'error.log'));
    const proc = this.spawn('apache2', APACHE, ['-d', conf, '-f', path.join(conf, 'apache2.conf'), '-DFOREGROUND'],
      { log: path.join(this.run, 'apache.err'), group: true, env });
    await this.ready(proc, port);
    return `http://127.0.0.1:${port}`;
  }

  // Debian's nginx and fcgiwrap as the README's guide sets them up, in a copy of /etc/nginx
  // that listens on a port of its own. fcgiwrap starts as Debian's fcgiwrap.socket unit
  // starts it (as www-data, stderr to nginx), on a socket in the test's directory.
  async startNginxGuide() {
    const port = await freePort();
    const conf = path.join(this.root, 'nginx');
    const socketDir = path.join(this.run, 'fcgiwrap');   // where fcgiwrap's user may make it
    const socket = path.join(socketDir, 'fcgiwrap.socket');
    fs.mkdirSync(socketDir);
    if (cgiUser()) fs.chownSync(socketDir, cgiUser().uid, cgiUser().gid);
    cp.execFileSync('cp', ['-a', '/etc/nginx', conf]);
    onlyDefaultSite(path.join(conf, 'sites-enabled'), 'default', path.join(conf, 'sites-available', 'default'));
    rewriteTree(conf, [['/etc/nginx', conf], ['/run/nginx.pid', path.join(this.run, 'nginx.pid')],
      ['/var/log/nginx', this.logs], ['/var/www', this.www()],
      [/^\s*listen 80 default_server;$/m, `\tlisten 127.0.0.1:${port} default_server;`],
      [/^\s*listen \[::\]:80 default_server;\n/m, '']]);
    cp.execFileSync('sh', ['-ec', guideScript('nginx', [['/etc/nginx', conf], ['unix:/run/fcgiwrap.socket', `unix:${socket}`]])],
      { stdio: 'pipe' });
    const user = cgiUser() || {};
    this.spawn('fcgiwrap', '/bin/sh', ['-c', `umask 007; exec ${FCGIWRAP} -f -c 4 -s unix:${socket}`],
      { log: path.join(this.run, 'fcgiwrap.err'), group: true, stopGroup: true, env: { PATH: process.env.PATH }, ...user });
    await waitUntil('the fcgiwrap socket', () => fs.existsSync(socket));
    this.serverLogs.push(path.join(this.logs, 'error.log'));
    const proc = this.spawn('nginx', NGINX, ['-c', path.join(conf, 'nginx.conf'), '-g', 'daemon off;', '-e', 'stderr'],
      { log: path.join(this.run, 'nginx.err'), env: { PATH: process.env.PATH } });
    await this.ready(proc, port);
    return `http://127.0.0.1:${port}`;
  }

  // The site's counterpart of /var/www.
  www() { return path.dirname(this.docroot); }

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

  // The delivered messages, decoded by Python's email package and Perl's Encode. The CGI has handed its
  // mail to msmtp, and msmtp to the sink, before the page arrives; the wait is a margin.
  async mails(count) {
    await waitUntil(`${count} delivered mails`, () => this.mailFiles().length >= count, 5000).catch(() => {});
    const files = this.mailFiles();
    if (files.length === 0) return [];
    const mails = JSON.parse(cp.execFileSync(PY, [path.join(HERE, 'oracle.py'), 'decode', ...files]).toString('utf8'));
    // Perl's Encode reads each one too (mail.perl: subject, body).
    const perl = JSON.parse(cp.execFileSync('perl', [path.join(HERE, 'encode_oracle.pl'), ...files]).toString('utf8'));
    mails.forEach((mail, i) => { mail.perl = perl[i]; });
    return mails;
  }

  // What the CGI's sanitizers reported into the servers' logs.
  sanitizerReports() {
    const logs = this.serverLogs.filter(f => fs.existsSync(f)).map(f => fs.readFileSync(f, 'utf8'));
    return [...this.procs.map(p => p.output()), ...logs].filter(t => SANITIZER_REPORT.test(t));
  }

  async close() {
    for (const p of [...this.procs].reverse()) await p.stop();
    const reports = this.sanitizerReports();
    if (process.env.NEL_E2E_KEEP) console.log(`# kept ${this.root}`);
    else fs.rmSync(this.root, { recursive: true, force: true });
    if (reports.length) throw new Error(`sanitizer report from the CGI:\n${reports.join('\n')}`);
  }
}

module.exports = {
  BIN, SRC, PY, Site, request, chromiumPath, sjis, utf8, formBody, sjisForm, cgiUser, runAsCgiUser, guideFile,
};
