// The browser host's one IndexedDB database: "files" keeps what each opaque file name
// stands for (a file handle, or only the name), "recovery" the tabs' recovery copies.

const DB_NAME = 'quillbar';
export const FILES = 'files';
export const RECOVERY = 'recovery';

let opening: Promise<IDBDatabase> | null = null;

export function openDatabase(): Promise<IDBDatabase> {
  opening ??= new Promise<IDBDatabase>((resolve, reject) => {
    if (typeof indexedDB === 'undefined') throw new Error('this browser keeps no IndexedDB');
    const request = indexedDB.open(DB_NAME, 1);
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(FILES)) db.createObjectStore(FILES, { autoIncrement: true });
      if (!db.objectStoreNames.contains(RECOVERY)) db.createObjectStore(RECOVERY);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
    request.onblocked = () => reject(new Error('the database is held by an older page'));
  }).catch((e) => {
    opening = null;
    throw e;
  });
  return opening;
}

/** An IndexedDB request as a promise; awaiting it keeps its transaction open. */
export function done<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

/** Runs `work` in one transaction over `store` and answers its result once the transaction has committed. */
export async function inStore<T>(
  store: string,
  mode: IDBTransactionMode,
  work: (s: IDBObjectStore) => Promise<T>,
): Promise<T> {
  const db = await openDatabase();
  const tx = db.transaction(store, mode);
  const committed = new Promise<void>((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error ?? new Error('the transaction was aborted'));
  });
  const result = await work(tx.objectStore(store));
  await committed;
  return result;
}
