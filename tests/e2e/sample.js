'use strict';
// The sample installation as the README deploys it, and what a visitor types into its
// entry form: the site layout and the expectations shared by the browser and HTTP tests.
const assert = require('node:assert');
const cp = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { BIN, PY, sjis, utf8, cgiUser, runAsCgiUser } = require('./harness');

// Field names of sample/htdocs/index.html and what is typed into them. The text runs
// through kanji, hiragana, katakana, half-width katakana (voiced ones too), symbols,
// the Shift_JIS bytes whose second byte is "\" (表, ソ, 能), HTML's special characters,
// a placeholder look-alike and a line holding a lone ".".
const ENTRIES = {
  name: ['お名前', '山田 太郎 ﾔﾏﾀﾞ ﾀﾛｳ'],
  mail: ['メールアドレス', 'taro.yamada@example.jp'],
  subject: ['件名', 'ｶﾞｲﾄﾞﾌﾞｯｸ「表示ソフト」の機能について★'],
  kind: ['お問い合わせの種類', '料金について'],
  body: ['お問い合わせ内容', [
    'お世話になっております。山田です。',
    'ひらがな・カタカナ・漢字、ﾊﾝｶｸｶﾀｶﾅ｡｢ﾃｽﾄ｣､ﾊﾟｿｺﾝ･ｰ',
    '記号：＃＆＠§☆♪→〒※ "quote" <tag> & 100% %DATA% 能力',
    '.',
    '以上、よろしくお願いいたします。',
  ].join('\n')],
  reply: ['ご返信', '希望する'],
};

// Half-width katakana as the mail carries them: their full-width forms.
const FULL_WIDTH = {
  'ﾔﾏﾀﾞ ﾀﾛｳ': 'ヤマダ タロウ', 'ｶﾞｲﾄﾞﾌﾞｯｸ': 'ガイドブック', 'ﾊﾝｶｸｶﾀｶﾅ｡｢ﾃｽﾄ｣､ﾊﾟｿｺﾝ･ｰ': 'ハンカクカタカナ。「テスト」、パソコン・ー',
};
function fullWidth(text) {
  let out = text;
  for (const [half, full] of Object.entries(FULL_WIDTH)) out = out.split(half).join(full);
  assert.doesNotMatch(out, /[\uff61-\uff9f]/, 'a half-width katakana run lacks its full-width form');
  return out;
}

// Field order of the confirmation page and the mail: the subject field first, then orderby.
const ORDER = ['subject', 'name', 'mail', 'kind', 'body', 'reply'];
const OWNER = 'webmaster@example.com';
const OWNER_CC = 'support@example.com';

// Installs the sample as the README's "Installing" says: cmake --install into the CGI
// directory, the directory given to the CGI's user (when root), the entry form copied
// into the document root, the settings changed with nel-form-admin run as that user (the
// mail command; the trace log on, so that it exists), then checked.
function installSample(site) {
  cp.execFileSync('cmake', ['--install', BIN, '--prefix', site.cgidir], { stdio: 'pipe' });
  if (cgiUser()) cp.execFileSync('chown', ['-R', `${cgiUser().uid}:${cgiUser().gid}`, site.cgidir]);
  fs.copyFileSync(path.join(site.cgidir, 'htdocs', 'index.html'), path.join(site.docroot, 'index.html'));
  const admin = (...args) => runAsCgiUser('./nel-form-admin', args, { cwd: site.cgidir });
  admin('set', '--system', 'sendmail', site.sendmail);
  admin('set', '--system', 'opt_trace', '1');
  admin('check');
}

// nel-form-admin selftest against a deployed URL, run in the CGI directory as the README's
// guides end: [exit status, output].
function selftest(site, ...args) {
  const run = cp.spawnSync('./nel-form-admin', ['selftest', ...args],
    { cwd: site.cgidir, encoding: 'utf8', timeout: 120000, ...(cgiUser() || {}) });
  return [run.status, run.stdout + run.stderr];
}

// Installation text as it reads: UTF-8 when valid, else Shift_JIS.
function installText(bytes) {
  try { return new TextDecoder('utf-8', { fatal: true }).decode(bytes); } catch (e) { return sjis(bytes); }
}

// A form setting as text: percent-decoded (form 0, the sample, unless named).
function formSetting(site, key, form = 'default0') {
  const file = path.join(site.cgidir, 'data', 'default', `${form}.dat`);
  for (const line of fs.readFileSync(file, 'latin1').split('\n')) {
    if (line.startsWith(key + '=')) {
      const bytes = Buffer.from(line.slice(key.length + 1).replace(/\+/g, ' ')
        .replace(/%([0-9A-Fa-f]{2})/g, (_, h) => String.fromCharCode(parseInt(h, 16))), 'latin1');
      return installText(bytes);
    }
  }
  return '';
}

// A message of dat-message.dat as the visitor reads it (markup removed).
function messageText(site, key) {
  const line = fs.readFileSync(path.join(site.cgidir, 'dat-message.dat'), 'latin1').split('\n')
    .find(l => l.startsWith(key + '='));
  assert.ok(line, `dat-message.dat has ${key}`);
  return squash(installText(Buffer.from(line.slice(key.length + 1), 'latin1')).replace(/<[^>]*>/g, ' '));
}

// The <title> of a skin template (the sample's UTF-8 skin unless named): tells
// which page a response is.
function templateTitle(site, name, skin = 'utf8') {
  const html = installText(fs.readFileSync(path.join(site.cgidir, 'skin', skin, name)));
  return html.match(/<title>([^<]*)<\/title>/)[1];
}

// A Shift_JIS form beside the sample, as an installation made before UTF-8 has
// it: form 1 with the sample's settings in Shift_JIS and no charset, the
// Shift_JIS skin, and its entry page /sjis.html in Shift_JIS. The settings are
// made with nel-form-admin, which writes a form's texts in its charset.
function installSjisForm(site) {
  const admin = (args, input = '') => runAsCgiUser('./nel-form-admin', args,
    { cwd: site.cgidir, input, env: { ...process.env, LC_ALL: 'C.UTF-8' } });
  admin(['create', 'default/1']);
  admin(['set', 'default/1', 'charset', 'shift_jis']);
  for (const key of ['orderby', 'subject', 'essential', 'mailtag', 'mailtitle', 'mailhead', 'mailfoot',
    'mailto', 'mailcc', 'mailfrom']) {
    admin(['set', 'default/1', key, '-f', '-'], formSetting(site, key) + '\n');
  }
  admin(['set', 'default/1', 'skindir', 'skin/default/']);
  admin(['set', 'default/1', 'charset', '']);
  const page = fs.readFileSync(path.join(site.cgidir, 'htdocs', 'index.html'), 'utf8')
    .replace('<meta charset="utf-8">', '<meta charset="Shift_JIS">')
    .replace('accept-charset="UTF-8"', 'accept-charset="Shift_JIS"')
    .replace('name="formid" value="0"', 'name="formid" value="1"')
    .replace('/cgi-bin/skin/utf8/style.css', '/cgi-bin/skin/default/style.css');
  fs.writeFileSync(path.join(site.docroot, 'sjis.html'), cp.execFileSync(PY, ['-c',
    'import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode("utf-8").encode("cp932"))'],
  { input: page }));
}

function squash(text) { return text.replace(/\s+/g, ' ').trim(); }

// The two delivered mails of one submission of ENTRIES, checked against what was typed.
function checkDelivered(site, mails) {
  assert.strictEqual(mails.length, 2, 'the owner\'s mail and the visitor\'s copy');
  const visitor = ENTRIES.mail[1];
  const [owner, copy] = mails;

  assert.deepStrictEqual(owner.envelope.rcpt_tos, [OWNER, OWNER_CC]);
  assert.deepStrictEqual(copy.envelope.rcpt_tos, [visitor]);
  // Header lines as documented: Return-Path, Sender, From, To, [Cc], Subject, MIME lines.
  const mime = ['MIME-Version', 'Content-Type', 'Content-Transfer-Encoding'];
  assert.deepStrictEqual(owner.names, ['Return-Path', 'Sender', 'From', 'To', 'Cc', 'Subject', ...mime]);
  assert.deepStrictEqual(copy.names, ['Return-Path', 'Sender', 'From', 'To', 'Subject', ...mime]);
  for (const [mail, from, to] of [[owner, visitor, OWNER], [copy, OWNER, visitor]]) {
    assert.strictEqual(mail.headers['Return-Path'], from);
    assert.strictEqual(mail.headers.Sender, from);
    assert.strictEqual(mail.headers.From, from);
    assert.strictEqual(mail.headers.To, to);
  }
  assert.strictEqual(owner.headers.Cc, OWNER_CC);

  const subject = `${formSetting(site, 'mailtitle')}：${fullWidth(ENTRIES.subject[1])}`;
  const lines = ORDER.map(k => `${ENTRIES[k][0]} = ${fullWidth(ENTRIES[k][1])}`);
  const body = `${formSetting(site, 'mailhead')}\n\n${lines.join('\n')}\n\n${formSetting(site, 'mailfoot')}\n`;
  for (const mail of mails) {
    assert.match(mail.raw.find(([k]) => k === 'Subject')[1], /^=\?ISO-2022-JP\?B\?/i);
    assert.strictEqual(mail.headers.Subject, subject);
    assert.strictEqual(mail.charset, 'iso-2022-jp');
    assert.strictEqual(mail.body, body);
    assert.deepStrictEqual(mail.perl, { subject, body });
    assert.deepStrictEqual(mail.wire, { seven_bit: true, crlf_only: true, longest_line: mail.wire.longest_line });
    assert.ok(mail.wire.longest_line <= 998, `line of ${mail.wire.longest_line} octets`);
  }
}

// Requests that must be refused: data/, every *.dat, the trace log, the lock file, the
// signature, the .htaccess files, the copy of the entry form and the admin command, also
// when the URL is written in a roundabout way.
const PRIVATE_URLS = [
  '/cgi-bin/dat-system.dat', '/cgi-bin/dat-message.dat', '/cgi-bin/nel-form.cgi.log', '/cgi-bin/lockfile.lock',
  '/cgi-bin/sys-signature', '/cgi-bin/.htaccess', '/cgi-bin/data/.htaccess', '/cgi-bin/htdocs/index.html',
  '/cgi-bin/data/', '/cgi-bin/data/default/', '/cgi-bin/data/default/default0.dat',
  '/cgi-bin/skin/../data/default/default0.dat', '/cgi-bin//data/default/default0.dat',
  '/cgi-bin/%64ata/default/default0.dat', '/cgi-bin/dat-system.%64at', '/cgi-bin/dat-system.dat?x=1',
];

function privateUrls(site) {
  const urls = [...PRIVATE_URLS];
  if (fs.existsSync(path.join(site.cgidir, 'nel-form-admin'))) urls.push('/cgi-bin/nel-form-admin');
  for (const u of ['nel-form.cgi.log', 'lockfile.lock']) {
    assert.ok(fs.existsSync(path.join(site.cgidir, u)), `${u} exists, so its refusal means something`);
  }
  return urls;
}

module.exports = {
  ENTRIES, ORDER, OWNER, installSample, installSjisForm, selftest, formSetting, messageText, templateTitle, squash,
  checkDelivered, privateUrls,
};
