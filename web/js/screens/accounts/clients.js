// Placeholder until this screen is built.
import { placeholder } from '../placeholder.js';

export function viewClients() {
  placeholder('Clients');
}

// eslint-disable-next-line no-unused-vars
export function viewClient(id) {
  placeholder('Client');
}
