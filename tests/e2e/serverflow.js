'use strict';
// The tests every web server's guide must pass: the sample installation set up as the
// README's guide for that server says, driven by plain HTTP requests carrying UTF-8
// bytes as a browser on the sample form sends them, and checked at the end the way the
// guides end, with nel-form-admin selftest.
const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert');
const { Site, request, utf8, formBody } = require('./harness');
const S = require('./sample');

const CGI = '/cgi-bin/nel-form.cgi';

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

// Registers the tests for one server; start(site) brings it up and resolves to its base URL.
function serverTests(name, start) {
  let site, base;

  before(async () => {
    site = new Site({ docroot: 'www/html' });
    await site.startMail();
    S.installSample(site);
    base = await start(site);
  });
  after(() => site && site.close());
  beforeEach(() => site.clearMails());

  const post = (body, referer) => request(base, CGI, {
    method: 'POST', body,
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', Referer: referer },
  });

  test(`a Japanese submission through ${name}: confirmation, send, thanks, both mails`, async () => {
    const form = await request(base, '/');
    assert.strictEqual(form.status, 200);
    assert.match(form.text, /action="\/cgi-bin\/nel-form.cgi"/);

    const typed = [['userid', 'default'], ['formid', '0'],
      ...['name', 'mail', 'subject', 'kind', 'body', 'reply'].map(k => S.ENTRIES[k]), ['submit', '1']];
    // a browser sends a textarea's line ends as CR LF
    const check = await post(formBody(typed.map(([k, v]) => [k, v.replace(/\n/g, '\r\n')]), 'utf-8'), base + '/');
    assert.strictEqual(check.status, 200);
    assert.match(check.headers['content-type'], /^text\/html/);
    const hidden = hiddenFields(check);
    assert.match(check.headers['content-type'], /charset=UTF-8/);
    assert.deepStrictEqual(hidden.map(([k, v]) => [utf8(Buffer.from(k, 'latin1')), utf8(Buffer.from(v, 'latin1'))]), [
      ...S.ORDER.map(k => S.ENTRIES[k]),                 // the CGI takes CR LF as LF
      ['backurl', base + '/'], ['userid', 'default'], ['formid', '0'],
    ]);

    const thanks = await post(encodeBytes([...hidden, ['submit_send', '1']]), base + CGI);
    assert.strictEqual(thanks.status, 200);
    assert.strictEqual(thanks.text.match(/<title>([^<]*)<\/title>/)[1], S.templateTitle(site, 'templ_thanks.html'));
    assert.ok(thanks.text.includes(`href="${base}/"`), 'the thanks page links back to the form');
    S.checkDelivered(site, await site.mails(2));
  });

  test(`${name} runs the program on its bare URL and serves the skin`, async () => {
    const bare = await request(base, CGI);
    assert.strictEqual(bare.status, 200);
    assert.match(bare.headers['content-type'], /^text\/html/);
    assert.ok(bare.text.includes(S.messageText(site, 'msg10').slice(0, 20)), bare.text);
    for (const url of ['/', '/cgi-bin/skin/utf8/style.css', '/cgi-bin/skin/default/style.css']) {
      assert.strictEqual((await request(base, url)).status, 200, url);
    }
  });

  test(`${name} refuses every file of the CGI directory but the program and the skin`, async () => {
    await request(base, CGI);                   // the CGI writes its log and lock file
    for (const url of S.privateUrls(site)) {
      assert.strictEqual((await request(base, url)).status, 403, url);
    }
  });

  test(`the guides' last step passes on ${name}: nel-form-admin selftest --send`, async () => {
    const [status, out] = S.selftest(site, '--send', `${base}${CGI}`);
    assert.strictEqual(status, 0, out);
    assert.doesNotMatch(out, /^FAIL/m, out);
    assert.match(out, /\(send\): HTTP 200, the thanks page/);
    for (const file of ['dat-system.dat', 'nel-form.cgi.log', 'sys-signature', '.htaccess', 'htdocs/index.html']) {
      assert.ok(out.includes(`GET /cgi-bin/${file}: refused (HTTP 403)`), `${file}\n${out}`);
    }
    // the test submission: the owner's mail, and the visitor's copy, which also goes to the owner
    const mails = await site.mails(2);
    assert.deepStrictEqual(mails.map(m => m.envelope.rcpt_tos[0]), [S.OWNER, S.OWNER]);
  });
}

module.exports = { serverTests };
