// A QR code drawn as SVG, so that it prints sharp at any size. The encoding is a small, well-kept
// library's; the page's build serves its module under the name imported here.
import qrcodegen from 'nayuki-qr-code-generator';

const { QrCode } = qrcodegen;

// The SVG of a QR code holding `text` as UTF-8 bytes, error correction level M, with the quiet
// zone of four modules the standard asks for. `label` names it for screen readers.
export function qrSvg(text, label) {
  const data = Array.from(new TextEncoder().encode(text));
  const qr = QrCode.encodeBinary(data, QrCode.Ecc.MEDIUM);
  const quiet = 4;
  const size = qr.size + quiet * 2;
  let path = '';
  // One rectangle per run of dark modules in a row keeps the drawing small.
  for (let y = 0; y < qr.size; y++) {
    for (let x = 0; x < qr.size; ) {
      if (!qr.getModule(x, y)) {
        x++;
        continue;
      }
      let run = 1;
      while (x + run < qr.size && qr.getModule(x + run, y)) run++;
      path += `M${x + quiet},${y + quiet}h${run}v1h-${run}z`;
      x += run;
    }
  }
  const name = String(label ?? '').replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${size} ${size}" role="img" aria-label="${name}" shape-rendering="crispEdges"><rect width="${size}" height="${size}" fill="#fff"/><path d="${path}" fill="#000"/></svg>`;
}
