'use strict';
// A visitor in Chromium on the sample entry form, served by lighttpd, mailing through
// msmtp into a loopback SMTP server: what the visitor sees, and what arrives.
const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert');
const { chromium } = require('playwright-core');
const { Site, chromiumPath, request } = require('./harness');
const S = require('./sample');

let site, base, browser;

before(async () => {
  site = new Site();
  await site.startMail();
  S.installSample(site);
  S.installSjisForm(site);
  base = await site.startLighttpd();
  browser = await chromium.launch({ executablePath: chromiumPath(), headless: true });
});
after(async () => {
  if (browser) await browser.close();
  if (site) await site.close();
});
beforeEach(() => site.clearMails());

const templateTitle = name => S.templateTitle(site, name);

async function fillForm(page, entries, url = '/') {
  await page.goto(base + url);
  for (const [key, [name, value]] of Object.entries(entries)) {
    const field = page.locator(`[name="${name}"]`);
    if (key === 'kind') await field.selectOption(value);
    else if (key === 'reply') await field.check();
    else await field.fill(value);
  }
}

// Presses a button and waits for the page it leads to; returns that page's HTTP status.
async function press(page, selector) {
  const [response] = await Promise.all([page.waitForNavigation(), page.click(selector)]);
  return response.status();
}

async function goesBackToForm(page) {
  await Promise.all([page.waitForNavigation(), page.click('a.back')]);
  assert.strictEqual(page.url(), base + '/');
  assert.strictEqual(await page.locator('form [name="submit"]').count(), 1, 'the entry form is shown');
}

test('Japanese entries: confirmation shows all, send, thanks, and both mails decode to them', async () => {
  const page = await browser.newPage();
  await fillForm(page, S.ENTRIES);
  assert.strictEqual(await press(page, 'button[name="submit"]'), 200);
  assert.strictEqual(await page.title(), templateTitle('templ_check.html'));

  // every entry, in the configured order, carried in hidden fields and shown as text
  const hidden = await page.$$eval('form input[type=hidden]', els => els.map(e => [e.name, e.value]));
  assert.deepStrictEqual(hidden, [
    ...S.ORDER.map(k => S.ENTRIES[k]), ['backurl', base + '/'], ['userid', 'default'], ['formid', '0'],
  ]);
  const shown = S.squash(await page.locator('form').innerText());
  for (const k of S.ORDER) {
    const [name, value] = S.ENTRIES[k];
    assert.ok(shown.includes(S.squash(`${name} = ${value}`)), `the page shows ${name} = ${value}`);
  }
  const note = S.messageText(site, 'msg21').split('%USERTO%').join(S.ENTRIES.mail[1]);
  assert.ok(shown.includes(note), 'the page says where the copy goes');

  assert.strictEqual(await press(page, 'button[name="submit_send"]'), 200);
  assert.strictEqual(await page.title(), templateTitle('templ_thanks.html'));
  S.checkDelivered(site, await site.mails(2));

  assert.strictEqual(await page.getAttribute('a.back', 'href'), base + '/');
  await goesBackToForm(page);
  await page.close();
});

// What a visitor types that Shift_JIS cannot carry (😀 𠮷), Windows' extensions (髙 ①),
// ～ and ¥, and names and words with blanks between them.
const EXACT = {
  name: ['お名前', '髙橋 一郎'],
  mail: ['メールアドレス', 'taro.yamada@example.jp'],
  subject: ['件名', '😀 𠮷野家の① について  ～¥500'],
  kind: ['お問い合わせの種類', 'その他'],
  body: ['お問い合わせ内容', '髙橋です。 𠮷野家 ①②  ～ ¥1,000\n二行目 😀'],
};

// The UTF-8 sample, and the Shift_JIS form an installation from before UTF-8 has: the
// mails decode to what was typed in both readers. A Shift_JIS page sends ¥ as 0x5C,
// which reads back as "\" (the two share that code); the rest it cannot encode it
// sends as numeric references, which come back as the characters.
for (const [label, url, form, skin, yen] of [['UTF-8 sample', '/', 'default0', 'utf8', '¥'],
  ['Shift_JIS form', '/sjis.html', 'default1', 'default', '\\']]) {
  test(`${label}: every character and blank typed arrives in both mails`, async () => {
    const page = await browser.newPage();
    await fillForm(page, EXACT, url);
    assert.strictEqual(await press(page, 'button[name="submit"]'), 200);
    assert.strictEqual(await page.title(), S.templateTitle(site, 'templ_check.html', skin));
    // The page shows each entry and carries it exactly in its hidden field.
    const typed = text => text.split('¥').join(yen);
    const shown = S.squash(await page.locator('form').innerText());
    const hidden = Object.fromEntries(await page.$$eval('form input[type=hidden]', els => els.map(e => [e.name, e.value])));
    for (const k of ['name', 'subject', 'body']) {
      assert.ok(shown.includes(S.squash(typed(`${EXACT[k][0]} = ${EXACT[k][1]}`))), `${k}: ${shown}`);
      assert.strictEqual(hidden[EXACT[k][0]], typed(EXACT[k][1]));
    }
    assert.strictEqual(await press(page, 'button[name="submit_send"]'), 200);
    assert.strictEqual(await page.title(), S.templateTitle(site, 'templ_thanks.html', skin));

    const mails = await site.mails(2);
    assert.strictEqual(mails.length, 2);
    const subject = typed(`${S.formSetting(site, 'mailtitle', form)}：${EXACT.subject[1]}`);
    const lines = ['subject', 'name', 'mail', 'kind', 'body'].map(k => `${EXACT[k][0]} = ${EXACT[k][1]}`);
    const body = typed(`${S.formSetting(site, 'mailhead', form)}\n\n${lines.join('\n')}\n\n` +
      `${S.formSetting(site, 'mailfoot', form)}\n`);
    for (const mail of mails) {
      assert.strictEqual(mail.charset, 'utf-8');
      assert.strictEqual(mail.headers.Subject, subject);
      assert.strictEqual(mail.body, body);
      assert.deepStrictEqual(mail.perl, { subject, body });
      assert.ok(mail.wire.seven_bit && mail.wire.longest_line <= 78, JSON.stringify(mail.wire));
    }
    await page.close();
  });
}

test('the back link of the confirmation page returns to the form', async () => {
  const page = await browser.newPage();
  await fillForm(page, S.ENTRIES);
  await press(page, 'button[name="submit"]');
  await goesBackToForm(page);
  assert.deepStrictEqual(await site.mails(0), []);
  await page.close();
});

test('blank required fields give the error page that lists them, and nothing is sent', async () => {
  const page = await browser.newPage();
  const { name, body, ...rest } = S.ENTRIES;
  await fillForm(page, { ...rest, name: [name[0], '   '], body: [body[0], ''] });
  assert.strictEqual(await press(page, 'button[name="submit"]'), 200);
  assert.strictEqual(await page.title(), templateTitle('templ_error.html'));
  const message = S.squash(await page.locator('.message').innerText());
  assert.strictEqual(message, `${S.messageText(site, 'msg20')} ${name[0]} ${body[0]}`);
  assert.deepStrictEqual(await site.mails(0), []);
  await goesBackToForm(page);
  await page.close();
});

test('a mail server that is down gives the could-not-send page, not the thanks page', async () => {
  const page = await browser.newPage();
  await site.stopSink();
  try {
    await fillForm(page, S.ENTRIES);
    await press(page, 'button[name="submit"]');
    assert.strictEqual(await press(page, 'button[name="submit_send"]'), 200);
    assert.strictEqual(await page.title(), templateTitle('templ_error.html'));
    assert.strictEqual(S.squash(await page.locator('.message').innerText()), S.messageText(site, 'msg17'));
  } finally {
    await site.startSink();
  }
  assert.deepStrictEqual(await site.mails(0), []);
  await page.close();
});

test('lighttpd refuses every file of the CGI directory but the program and the skin', async () => {
  await request(base, '/cgi-bin/nel-form.cgi');   // the CGI writes its log and lock file
  for (const url of S.privateUrls(site)) {
    assert.strictEqual((await request(base, url)).status, 403, url);
  }
  for (const url of ['/', '/cgi-bin/skin/utf8/style.css', '/cgi-bin/skin/default/style.css']) {
    assert.strictEqual((await request(base, url)).status, 200, url);
  }
});
