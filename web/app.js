// The page's entry module: registers the page-wide listeners, loads every data file together
// with the device information, makes the recurring invoices that fell due, and draws the first
// screen. When loading fails the failure card stays and nothing else starts.
import { state } from './js/foundation/state.js';
import { startPing } from './js/foundation/storage.js';
import { syncInfo } from './js/foundation/host.js';
import { route, setRouter, startShell } from './js/foundation/shell.js';
import { toast } from './js/foundation/browser.js';
import { DEFAULT_DEVICE } from './js/foundation/store.js';
import { load, readyBases, save, setSaveState, startSaveListeners } from './js/sync/files.js';
import { mergeConflicts } from './js/sync/conflicts.js';
import { processRecurring } from './js/model/recurring.js';
import { today } from './js/foundation/util.js';
import { routeScreen, startBizSwitcher } from './js/router.js';

const NOTICE_DELAY_MS = 300;

async function deviceInformation() {
  try {
    const info = await syncInfo();
    if (info && typeof info === 'object' && !Array.isArray(info)) state.syncInfo = info;
  } catch {
    // The default stays: this computer, no cloud drives.
  }
}

async function start() {
  if (!state.syncInfo) state.syncInfo = { device: DEFAULT_DEVICE };
  startPing(); // only when served by the host
  startShell();
  setRouter(routeScreen);
  startBizSwitcher();
  startSaveListeners();

  try {
    // Both requests go out at once; business folders are resolved once the device is known.
    const device = deviceInformation();
    await Promise.all([load(device), device]);
    // Copies a cloud client left beside the data files are merged in before anything shows.
    if (await mergeConflicts()) await load();
  } catch {
    return; // load has put up the failure card
  }

  const made = processRecurring(state.store, today());
  if (made > 0) {
    save();
    setTimeout(() => toast(`Created ${made} recurring invoice${made === 1 ? '' : 's'} as draft`), NOTICE_DELAY_MS);
  }
  route();
  // Only now that the first screen is drawn: readying the bases for the first write takes the
  // page's thread for a while.
  readyBases();
  // With copies made a write is pending: say so until it has run.
  if (made === 0) setSaveState('All changes saved');
}

// Resolves once start-up is over, loaded or failed: nothing of the start-up runs after it.
globalThis.appStarted = start();
