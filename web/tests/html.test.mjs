// The markup template: values are escaped unless they are markup built the same way.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { html, raw, isMarkup } from '../js/foundation/html.js';

test('interpolated text is escaped, in content and in attributes', () => {
  const name = `<img src=x onerror="alert(1)">'&`;
  const out = html`<td title="${name}">${name}</td>`;
  assert.ok(isMarkup(out));
  const escaped = '&lt;img src=x onerror=&quot;alert(1)&quot;&gt;&#39;&amp;';
  assert.equal(String(out), `<td title="${escaped}">${escaped}</td>`);
});

test('markup built by html is placed as it is, never escaped twice', () => {
  const cell = html`<b>${'A & B'}</b>`;
  assert.equal(`${html`<td>${cell}</td>`}`, '<td><b>A &amp; B</b></td>');
});

test('arrays are joined, each element escaped unless it is markup', () => {
  const rows = ['x<y', 'z'].map((t) => html`<li>${t}</li>`);
  assert.equal(String(html`<ul>${rows}</ul>`), '<ul><li>x&lt;y</li><li>z</li></ul>');
  assert.equal(String(html`${['<a>', html`<b>`, [html`<i>`, '&']]}`), '&lt;a&gt;<b><i>&amp;');
  assert.equal(String(html`<ul>${[]}</ul>`), '<ul></ul>');
});

test('null, undefined and false give nothing; 0 and true are text', () => {
  assert.equal(String(html`[${null}|${undefined}|${false}|${0}|${true}|${''}]`), '[|||0|true|]');
  const show = false;
  assert.equal(String(html`<p>${show && html`<em>hidden</em>`}</p>`), '<p></p>');
});

test('raw passes known-safe markup through', () => {
  assert.equal(String(html`<div>${raw('<svg><path d="M0 0"/></svg>')}</div>`), '<div><svg><path d="M0 0"/></svg></div>');
  assert.equal(String(raw(null)), '');
  assert.ok(isMarkup(raw('x')));
  assert.equal(isMarkup('<b>plain string</b>'), false);
});
