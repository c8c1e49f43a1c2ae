// Bank account numbers: an IBAN checked as the user types it (country, the length for that
// country, the mod-97 check digits), and a BIC's shape. Each answers the reason a person can act
// on when the number cannot be right.

// The length of an IBAN in each country that issues them.
const LENGTHS = {
  AD: 24, AE: 23, AL: 28, AT: 20, AZ: 28, BA: 20, BE: 16, BG: 22, BH: 22, BR: 29, BY: 28, CH: 21,
  CR: 22, CY: 28, CZ: 24, DE: 22, DK: 18, DO: 28, EE: 20, EG: 29, ES: 24, FI: 18, FO: 18, FR: 27,
  GB: 22, GE: 22, GI: 23, GL: 18, GR: 27, GT: 28, HR: 21, HU: 28, IE: 22, IL: 23, IQ: 23, IS: 26,
  IT: 27, JO: 30, KW: 30, KZ: 20, LB: 28, LC: 32, LI: 21, LT: 20, LU: 20, LV: 21, MC: 27, MD: 24,
  ME: 22, MK: 19, MR: 27, MT: 31, MU: 30, NL: 18, NO: 15, PK: 24, PL: 28, PS: 29, PT: 25, QA: 29,
  RO: 24, RS: 22, SA: 24, SC: 31, SE: 24, SI: 19, SK: 24, SM: 27, ST: 25, SV: 28, TL: 23, TN: 24,
  TR: 26, UA: 29, VA: 22, VG: 24, XK: 20,
};

// A text of digits and capital letters: its remainder modulo 97 after letters become numbers
// (A = 10 … Z = 35, two digits each), taken a character at a time so no number grows past what
// a double holds exactly. Every e-invoice export checks the business's IBAN with it, so it
// makes no string per character.
export function mod97(s) {
  let r = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    r = c >= 65 && c <= 90 ? (r * 100 + (c - 55)) % 97 : (r * 10 + (c - 48)) % 97;
  }
  return r;
}

// { iban } the number without spaces in capitals, or { error } saying what is wrong with it.
// An empty field is no IBAN at all: { iban: '' }.
export function checkIban(text) {
  const iban = String(text ?? '').replace(/[\s-]+/g, '').toUpperCase();
  if (iban === '') return { iban: '' };
  if (!/^[A-Z0-9]+$/.test(iban)) return { error: 'An IBAN holds only letters and digits.' };
  const country = iban.slice(0, 2);
  if (!/^[A-Z]{2}$/.test(country)) return { error: 'An IBAN starts with the two letters of its country.' };
  const length = LENGTHS[country];
  if (!length) return { error: `${country} is not a country that issues IBANs.` };
  if (!/^[0-9]{2}$/.test(iban.slice(2, 4))) return { error: 'The third and fourth characters of an IBAN are its check digits.' };
  if (iban.length !== length) {
    return { error: `An IBAN from ${country} has ${length} characters; this one has ${iban.length}.` };
  }
  if (mod97(iban.slice(4) + iban.slice(0, 4)) !== 1) {
    return { error: 'The check digits do not match: a character may be mistyped.' };
  }
  return { iban };
}

// { bic } in capitals, '' for none, or { error }: 8 or 11 characters, bank, country, place and an
// optional branch.
export function checkBic(text) {
  const bic = String(text ?? '').replace(/\s+/g, '').toUpperCase();
  if (bic === '') return { bic: '' };
  if (!/^[A-Z]{4}[A-Z]{2}[A-Z0-9]{2}([A-Z0-9]{3})?$/.test(bic)) {
    return { error: 'A BIC has 8 or 11 characters: four letters for the bank, two for the country, then letters or digits.' };
  }
  return { bic };
}

// An IBAN in groups of four, as people read and type it.
export function groupedIban(iban) {
  return String(iban).replace(/(.{4})(?=.)/g, '$1 ');
}
