// Recovery copies in the browser: one record per tab in IndexedDB, named by a tab id
// ("<tab>.recovery"), as the window keeps one file per process. The tab holds a Web Lock
// named after its id for as long as it is open, so a copy whose lock nobody holds was
// left by a tab that closed or crashed. The id lives in session storage, so a reload of
// the same tab finds its own copy again; a duplicated tab, which inherits the id while
// the first still holds its lock, takes a new one.
import { RECOVERY, done, inStore } from './idb';

const TAB_KEY = 'quillbar-tab';
const LOCK_PREFIX = 'quillbar-tab:';
const SUFFIX = '.recovery';

interface Copy {
  contents: unknown;
  modified: number;
}

const newTabId = (): string => Math.random().toString(36).slice(2, 10);

function storedTabId(): string | null {
  try {
    return sessionStorage.getItem(TAB_KEY);
  } catch {
    return null;
  }
}

/** Claims a tab id whose lock this page holds until it goes; answers the id. */
async function claimTab(): Promise<string> {
  let id = storedTabId() ?? newTabId();
  const locks = navigator.locks;
  for (let tries = 0; locks && tries < 5; tries++) {
    const got = await new Promise<boolean>((answer) => {
      void locks.request(LOCK_PREFIX + id, { ifAvailable: true }, (lock) => {
        answer(lock !== null);
        // Held until the page goes away.
        return lock ? new Promise<void>(() => undefined) : undefined;
      });
    });
    if (got) break;
    id = newTabId();
  }
  try {
    sessionStorage.setItem(TAB_KEY, id);
  } catch {
    // Without session storage a reload counts as another tab.
  }
  return id;
}

let claiming: Promise<string> | null = null;
export const tabId = (): Promise<string> => (claiming ??= claimTab());

export async function writeRecovery(contents: string): Promise<void> {
  const own = (await tabId()) + SUFFIX;
  await inStore(RECOVERY, 'readwrite', (s) => done(s.put({ contents, modified: Date.now() } satisfies Copy, own)));
}

/** Set-aside copies go this long after they were set aside. */
export const SET_ASIDE_DAYS = 7;

const asideName = (tab: string, reason: string): string => `${tab}-${Math.floor(Date.now() / 1000)}.${reason}`;

/**
 * Removes this tab's copy; with `setAside` it is renamed "<tab>-<seconds>.<reason>"
 * instead ("damaged", or "discarded" for work the person threw away), so it is never
 * offered again but nothing is lost at once, and that name answered.
 */
export async function removeRecovery(setAside: boolean, reason = 'damaged'): Promise<string | null> {
  const tab = await tabId();
  const own = tab + SUFFIX;
  return inStore(RECOVERY, 'readwrite', async (s) => {
    const copy = (await done(s.get(own))) as Copy | undefined;
    if (!setAside) {
      await done(s.delete(own));
      return null;
    }
    if (copy === undefined) throw 'No such file or directory';
    const aside = asideName(tab, reason);
    await done(s.put(copy, aside));
    await done(s.delete(own));
    return `recovery/${aside}`;
  });
}

/** The seconds in a set-aside copy's name ("<tab>-<seconds>.damaged"), or null. */
export function setAsideTime(key: string): number | null {
  const m = /^[^-]+-(\d{1,15})\.(damaged|discarded)$/.exec(key);
  return m ? Number(m[1]) : null;
}

/** Tabs whose lock is held now: they are open. Without Web Locks every other tab counts as open. */
async function openTabs(): Promise<Set<string> | null> {
  if (!navigator.locks) return null;
  const state = await navigator.locks.query();
  const ids = new Set<string>();
  for (const l of [...(state.held ?? []), ...(state.pending ?? [])])
    if (l.name?.startsWith(LOCK_PREFIX)) ids.add(l.name.slice(LOCK_PREFIX.length));
  return ids;
}

interface Found {
  key: string;
  copy: Copy;
}

/**
 * The copies this tab may take, in one transaction: gone tabs' and its own (an earlier
 * page's, after a reload), own first, then the newest.
 */
async function candidates(s: IDBObjectStore, own: string, open: Set<string> | null): Promise<Found[]> {
  const gone = (key: string): boolean => {
    if (key === own) return true;
    if (!key.endsWith(SUFFIX)) return false;
    return open !== null && !open.has(key.slice(0, -SUFFIX.length));
  };
  const found: Found[] = [];
  for (const key of ((await done(s.getAllKeys())) as IDBValidKey[]).map(String).filter(gone)) {
    const copy = (await done(s.get(key))) as Copy | undefined;
    if (copy) found.push({ key, copy });
  }
  return found.sort((a, b) =>
    (a.key === own) !== (b.key === own) ? (a.key === own ? -1 : 1) : b.copy.modified - a.copy.modified,
  );
}

/** Removes the set-aside copies older than SET_ASIDE_DAYS. */
async function purgeSetAside(s: IDBObjectStore): Promise<void> {
  const now = Date.now() / 1000;
  for (const key of ((await done(s.getAllKeys())) as IDBValidKey[]).map(String)) {
    const at = setAsideTime(key);
    if (at !== null && now - at > SET_ASIDE_DAYS * 24 * 3600) await done(s.delete(key));
  }
}

export interface TakenRecovery {
  contents: string;
  modified: number;
  /** Copies of other gone tabs still waiting. */
  others: number;
}

/**
 * The newest copy left by a tab that is gone (or by an earlier page of this tab), moved
 * under this tab's name in the same transaction, so two tabs starting at once never take
 * the same copy. `name` ("<tab>.recovery", as listRecovery names it) takes that copy
 * instead, and only while this tab keeps no copy of its own. Null when there is none.
 */
export async function takeRecovery(name = ''): Promise<TakenRecovery | null> {
  const tab = await tabId();
  const own = tab + SUFFIX;
  const open = await openTabs();
  return inStore(RECOVERY, 'readwrite', async (s) => {
    await purgeSetAside(s);
    let found = await candidates(s, own, open);
    if (name) {
      if (found.some((f) => f.key === own)) return null;
      found = found.filter((f) => f.key === name);
    }
    for (const { key, copy } of found) {
      if (key !== own) {
        await done(s.put(copy, own));
        await done(s.delete(key));
      }
      if (typeof copy.contents === 'string') {
        const others = (await candidates(s, own, open)).filter((f) => f.key !== own).length;
        return { contents: copy.contents, modified: copy.modified, others };
      }
      // Unreadable: kept aside, never offered again.
      await done(s.put(copy, asideName(tab, 'damaged')));
      await done(s.delete(own));
    }
    return null;
  });
}

/** The copies gone tabs left (not this tab's own), newest first. */
export async function listRecovery(): Promise<{ name: string; contents: string; modified: number }[]> {
  const own = (await tabId()) + SUFFIX;
  const open = await openTabs();
  const found = await inStore(RECOVERY, 'readonly', (s) => candidates(s, own, open));
  return found
    .filter((f) => f.key !== own && typeof f.copy.contents === 'string')
    .map((f) => ({ name: f.key, contents: f.copy.contents as string, modified: f.copy.modified }));
}
