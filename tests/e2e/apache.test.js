'use strict';
// The sample installation under Apache httpd set up as the README's guide says (mod_cgi,
// AllowOverride for the CGI directory, the shipped .htaccess files), driven by plain
// HTTP requests carrying Shift_JIS bytes, as a browser on the sample form sends them.
const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert');
const { Site, request, sjis, sjisForm } = require('./harness');
const S = require('./sample');

const CGI = '/cgi-bin/nel-form.cgi';
let site, base;

before(async () => {
  site = new Site();
  await site.startMail();
  S.installSample(site);
  base = await site.startApache();
});
after(() => site && site.close());
beforeEach(() => site.clearMails());

function post(body, referer) {
  return request(base, CGI, {
    method: 'POST', body,
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', Referer: referer },
  });
}

// The hidden fields of a confirmation page as [name, bytes] (bytes held in a latin1 string).
function hiddenFields(res) {
  const entity = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#37;': '%' };
  const unescape = s => s.replace(/&(amp|lt|gt|quot|#37);/g, e => entity[e]);
  return [...res.bytes.toString('latin1').matchAll(/<input type=hidden name="([^"]*)" value="([^"]*)">/g)]
    .map(m => [unescape(m[1]), unescape(m[2])]);
}

// Sends [name, bytes] pairs back as a browser would: line ends as CR LF, every byte
// percent-encoded as needed.
function encodeBytes(pairs) {
  const enc = s => [...Buffer.from(s.replace(/\r?\n/g, '\r\n'), 'latin1')].map(b => {
    const ch = String.fromCharCode(b);
    if (/[A-Za-z0-9*\-._]/.test(ch)) return ch;
    return ch === ' ' ? '+' : '%' + b.toString(16).toUpperCase().padStart(2, '0');
  }).join('');
  return pairs.map(([k, v]) => `${enc(k)}=${enc(v)}`).join('&');
}

test('a Japanese submission through Apache: confirmation, send, thanks, both mails', async () => {
  const form = await request(base, '/');
  assert.strictEqual(form.status, 200);
  assert.match(form.text, /action="\/cgi-bin\/nel-form.cgi"/);

  const typed = [['userid', 'default'], ['formid', '0'],
    ...['name', 'mail', 'subject', 'kind', 'body', 'reply'].map(k => S.ENTRIES[k]), ['submit', '1']];
  // a browser sends a textarea's line ends as CR LF
  const check = await post(sjisForm(typed.map(([k, v]) => [k, v.replace(/\n/g, '\r\n')])), base + '/');
  assert.strictEqual(check.status, 200);
  assert.match(check.headers['content-type'], /^text\/html/);
  const hidden = hiddenFields(check);
  assert.deepStrictEqual(hidden.map(([k, v]) => [sjis(Buffer.from(k, 'latin1')), sjis(Buffer.from(v, 'latin1'))]), [
    ...S.ORDER.map(k => S.ENTRIES[k]),                 // the CGI takes CR LF as LF
    ['backurl', base + '/'], ['userid', 'default'], ['formid', '0'],
  ]);

  const thanks = await post(encodeBytes([...hidden, ['submit_send', '1']]), base + CGI);
  assert.strictEqual(thanks.status, 200);
  assert.strictEqual(thanks.text.match(/<title>([^<]*)<\/title>/)[1], S.templateTitle(site, 'templ_thanks.html'));
  assert.ok(thanks.text.includes(`href="${base}/"`), 'the thanks page links back to the form');
  S.checkDelivered(site, await site.mails(2));
});

test('Apache refuses data/, *.dat, the log, the lock file and the admin command', async () => {
  await request(base, CGI);                   // the CGI writes its log and lock file
  for (const url of S.privateUrls(site)) {
    assert.strictEqual((await request(base, url)).status, 403, url);
  }
  for (const url of ['/', '/cgi-bin/skin/default/style.css']) {
    assert.strictEqual((await request(base, url)).status, 200, url);
  }
});
