// Placeholder until this screen is built.
import { placeholder } from '../placeholder.js';

export function viewStatements() {
  placeholder('Statements');
}

// eslint-disable-next-line no-unused-vars
export function viewStatement(id) {
  placeholder('Statement');
}
