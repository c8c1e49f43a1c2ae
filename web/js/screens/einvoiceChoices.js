// The choices offered by the fields electronic invoices read: countries, the kinds of
// electronic address and the units of a quantity. Each list offers exactly the codes the export
// accepts, by name, so a user picks "Germany" or "Leitweg-ID" instead of typing a code the
// receiver then refuses. A stored value the list does not know is still shown (and kept), marked
// as unknown, so opening a form never changes it silently.
import { html } from '../foundation/html.js';
import { COUNTRIES, ADDRESS_SCHEMES } from '../model/einvoice/codes.js';

// Codes the browser has no name for.
const COUNTRY_NAMES = { '1A': 'Kosovo', XI: 'Northern Ireland' };

let countryList = null;

// [code, name] for every country an address may carry, by name.
export function countryChoices() {
  if (countryList) return countryList;
  let names = null;
  try {
    names = new Intl.DisplayNames('en', { type: 'region', fallback: 'none' });
  } catch {
    // No names in this engine: the codes alone are still a valid choice.
  }
  const nameOf = (code) => {
    if (COUNTRY_NAMES[code]) return COUNTRY_NAMES[code];
    try {
      return (names && names.of(code)) || code;
    } catch {
      return code;
    }
  };
  const coll = new Intl.Collator('en');
  countryList = [...COUNTRIES].map((code) => [code, nameOf(code)]).sort((a, b) => coll.compare(a[1], b[1]));
  return countryList;
}

// The kinds of electronic address most businesses meet, first and by plain name; the order
// follows how often each is asked for.
const COMMON_SCHEMES = [
  ['0204', 'Leitweg-ID (German public buyers)'],
  ['9930', 'German VAT number'],
  ['0208', 'Belgian enterprise number'],
  ['0088', 'GLN (global location number)'],
  ['0192', 'Norwegian organisation number'],
  ['0007', 'Swedish organisation number'],
  ['0184', 'Danish CVR number'],
  ['0151', 'Australian business number (ABN)'],
  ['EM', 'E-mail address (not accepted by Peppol)'],
];

// Names of the other schemes where they are plain; the rest are offered by their code, which
// is what a buyer who uses one will quote.
const OTHER_NAMES = {
  '0002': 'French SIREN number',
  '0009': 'French SIRET number',
  '0060': 'DUNS number',
  '0106': 'Dutch chamber of commerce (KvK) number',
  '0183': 'Swiss business identification number (UID)',
  '0190': 'Dutch government identification number (OIN)',
  '0195': 'Singapore entity number (UEN)',
  '0196': 'Icelandic ID number (kennitala)',
  '0199': 'Legal entity identifier (LEI)',
  '0201': 'Italian public administration code (IPA)',
  '0210': 'Italian tax code (codice fiscale)',
  '0211': 'Italian VAT number (partita IVA)',
  '0216': 'Finnish OVT code',
  '9910': 'Hungarian VAT number',
  '9914': 'Austrian VAT number',
  '9915': 'Austrian public authority code',
  '9920': 'Spanish VAT number',
  '9922': 'Andorran VAT number',
  '9923': 'Albanian VAT number',
  '9924': 'Bosnian VAT number',
  '9925': 'Belgian VAT number',
  '9926': 'Bulgarian VAT number',
  '9927': 'Swiss VAT number',
  '9928': 'Cypriot VAT number',
  '9929': 'Czech VAT number',
  '9931': 'Estonian VAT number',
  '9932': 'UK VAT number',
  '9933': 'Greek VAT number',
  '9934': 'Croatian VAT number',
  '9935': 'Irish VAT number',
  '9936': 'Liechtenstein VAT number',
  '9937': 'Lithuanian VAT number',
  '9938': 'Luxembourg VAT number',
  '9939': 'Latvian VAT number',
  '9940': 'Monaco VAT number',
  '9941': 'Montenegrin VAT number',
  '9942': 'North Macedonian VAT number',
  '9943': 'Maltese VAT number',
  '9944': 'Dutch VAT number',
  '9945': 'Polish VAT number',
  '9946': 'Portuguese VAT number',
  '9947': 'Romanian VAT number',
  '9948': 'Serbian VAT number',
  '9949': 'Slovenian VAT number',
  '9950': 'Slovak VAT number',
  '9951': 'San Marino VAT number',
  '9952': 'Turkish VAT number',
  '9953': 'Vatican VAT number',
  '9957': 'French VAT number',
  '9959': 'US employer identification number (EIN)',
  AN: 'OFTP address',
  AQ: 'X.400 address',
  AS: 'AS2 address',
  AU: 'FTP address',
};

// { common: [[code, name]], others: [[code, name or '']] }: every scheme the export accepts once.
export function schemeChoices() {
  const common = COMMON_SCHEMES.filter(([code]) => ADDRESS_SCHEMES.has(code));
  const taken = new Set(common.map(([code]) => code));
  const others = [...ADDRESS_SCHEMES]
    .filter((code) => !taken.has(code))
    .map((code) => [code, OTHER_NAMES[code] || '']);
  return { common, others };
}

// Units of a quantity (UN/ECE codes), the common ones first. They cover every unit a line's
// unit text is read as, so the code an item would be sent with can always be shown.
export const UNIT_CHOICES = [
  ['HUR', 'Hour'],
  ['DAY', 'Day'],
  ['WEE', 'Week'],
  ['MON', 'Month'],
  ['ANN', 'Year'],
  ['MIN', 'Minute'],
  ['SEC', 'Second'],
  ['C62', 'Piece'],
  ['SET', 'Set'],
  ['PR', 'Pair'],
  ['LS', 'Lump sum'],
  ['KGM', 'Kilogram'],
  ['GRM', 'Gram'],
  ['TNE', 'Tonne'],
  ['KMT', 'Kilometre'],
  ['MTR', 'Metre'],
  ['CMT', 'Centimetre'],
  ['MMT', 'Millimetre'],
  ['MTK', 'Square metre'],
  ['MTQ', 'Cubic metre'],
  ['LTR', 'Litre'],
  ['MLT', 'Millilitre'],
  ['KWH', 'Kilowatt hour'],
];

const option = ([value, label], current) =>
  html`<option value="${value}"${value === current ? html` selected` : ''}>${label}</option>`;

// The options of a select over `choices` ([value, label]) with `current` chosen: first an
// empty choice labelled `none` (when given), then a stored value the list lacks, then the list.
export function optionsHTML(choices, current, { none = null, groups = null } = {}) {
  const cur = current === undefined || current === null ? '' : String(current);
  const known = (groups ? groups.flatMap((g) => g[1]) : choices).some(([v]) => v === cur);
  const head = none === null ? '' : option(['', none], cur);
  const stray = cur !== '' && !known ? option([cur, `${cur} (not a known code)`], cur) : '';
  const body = groups
    ? groups.map(([label, list]) => html`<optgroup label="${label}">${list.map((c) => option(c, cur))}</optgroup>`)
    : choices.map((c) => option(c, cur));
  return html`${head}${stray}${body}`;
}

export const countryOptions = (current) =>
  optionsHTML(countryChoices().map(([code, name]) => [code, `${name} (${code})`]), current, { none: '— Choose a country —' });

export function schemeOptions(current) {
  const { common, others } = schemeChoices();
  return optionsHTML(null, current, {
    none: '— Choose the type —',
    groups: [
      ['Common', common.map(([code, name]) => [code, `${code} ${name}`])],
      ['Other schemes', others.map(([code, name]) => [code, name ? `${code} ${name}` : code])],
    ],
  });
}
