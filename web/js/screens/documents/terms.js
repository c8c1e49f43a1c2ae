// Payment terms and repeat frequencies as the editor offers them and the view names them.

// [value stored in termsDays, label]; "custom" means the due date was typed by hand.
export const TERMS = [
  [0, 'Due on receipt'],
  [7, 'Net 7'],
  [14, 'Net 14'],
  [15, 'Net 15'],
  [30, 'Net 30'],
  [45, 'Net 45'],
  [60, 'Net 60'],
  [90, 'Net 90'],
  ['custom', 'Custom date'],
];

// [value stored in recurring.freq, label]
export const FREQS = [
  ['weekly', 'Weekly'],
  ['biweekly', 'Every 2 weeks'],
  ['monthly', 'Monthly'],
  ['quarterly', 'Quarterly'],
  ['yearly', 'Yearly'],
];

