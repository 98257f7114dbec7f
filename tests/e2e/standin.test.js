'use strict';
// Proves the harness with a stand-in CGI: real lighttpd, Apache, Chromium, msmtp and
// SMTP sink around a small script, until the form program itself is built.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { Site, chromiumPath, request, sjisForm, setConfig } = require('./harness');

const STANDIN = path.join(__dirname, 'standin');
const NAME = '山田 太郎 表示ソ';
const MESSAGE = 'お問い合わせ：ひらがな、カタカナ、漢字。「記号」★※';

async function layout() {
  const site = new Site();
  site.copy(path.join(STANDIN, 'index.html'), 'index.html');
  fs.chmodSync(site.copy(path.join(STANDIN, 'standin.cgi'), 'cgi-bin/nel-form.cgi'), 0o755);
  site.copy(path.join(STANDIN, 'htaccess'), 'cgi-bin/.htaccess');
  site.copy(path.join(STANDIN, 'data-htaccess'), 'cgi-bin/data/.htaccess');
  site.write('cgi-bin/data/default/default0.dat', 'mailto=owner%40example.com\n');
  site.write('cgi-bin/nel-form.cgi.log', 'trace\n');
  setConfig(path.join(site.cgidir, 'dat-system.dat'), { sendmail: await site.startMail() });
  return site;
}

async function refusesPrivateFiles(base) {
  for (const p of ['/cgi-bin/dat-system.dat', '/cgi-bin/nel-form.cgi.log',
    '/cgi-bin/data/default/default0.dat', '/cgi-bin/skin/../data/default/default0.dat']) {
    assert.strictEqual((await request(base, p)).status, 403, p);
  }
}

test('browser through lighttpd: Japanese text reaches the page and the mail', async t => {
  const site = await layout();
  const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true });
  t.after(async () => { await browser.close(); await site.close(); });
  const base = await site.startLighttpd();
  const page = await browser.newPage();

  const submit = async () => {
    await page.goto(base + '/');
    await page.fill('#name', NAME);
    await page.fill('#message', MESSAGE);
    await Promise.all([page.waitForNavigation(), page.click('#f input[type=submit]')]);
    return page.textContent('#result');
  };
  assert.strictEqual(await submit(), 'sent');
  const fields = await page.$$eval('p.field', ps => ps.map(p => p.textContent));
  assert.deepStrictEqual(fields, [`name = ${NAME}`, `message = ${MESSAGE}`, 'send = 1', 'submit = OK']);
  const [mail, ...more] = await site.mails(1);
  assert.strictEqual(more.length, 0);
  assert.deepStrictEqual(mail.envelope.rcpt_tos, ['owner@example.com']);
  assert.strictEqual(mail.headers.Subject, NAME);
  assert.strictEqual(mail.body, MESSAGE + '\n');

  site.clearMails();
  await site.stopSink();
  assert.strictEqual(await submit(), 'could not send');
  await refusesPrivateFiles(base);
});

test('plain HTTP through Apache with the .htaccess files', async t => {
  const site = await layout();
  t.after(() => site.close());
  const base = await site.startApache();
  const res = await request(base, '/cgi-bin/nel-form.cgi', {
    method: 'POST', body: sjisForm([['name', NAME], ['message', MESSAGE], ['send', '1']]),
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
  });
  assert.strictEqual(res.status, 200);
  assert.match(res.text, /<p id=result>sent</);
  const mails = await site.mails(1);
  assert.strictEqual(mails.length, 1);
  assert.strictEqual(mails[0].headers.Subject, NAME);
  await refusesPrivateFiles(base);
});
