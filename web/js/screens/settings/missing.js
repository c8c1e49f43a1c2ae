// Placeholder until this screen is built.
import { placeholder } from '../placeholder.js';

// eslint-disable-next-line no-unused-vars
export function viewMissingFolder() {
  placeholder('Business folder not found');
}
