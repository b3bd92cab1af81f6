// The three file dialogs: the browser's file pickers where it has the File System Access
// API, else a file input for opening and no dialog for saving (the file is downloaded
// under the proposed name). Each answers an opaque name, or null when cancelled.
import { handleOfFolder, keep } from './file_names';

interface PickerType {
  description: string;
  accept: Record<string, string[]>;
}
interface PickerWindow {
  showOpenFilePicker?(o: { types: PickerType[]; multiple: boolean }): Promise<FileSystemFileHandle[]>;
  showSaveFilePicker?(o: {
    suggestedName: string;
    types: PickerType[];
    startIn?: FileSystemFileHandle;
  }): Promise<FileSystemFileHandle>;
}
const pickers = (): PickerWindow => window as unknown as PickerWindow;

export const hasFileAccess = (): boolean => typeof pickers().showSaveFilePicker === 'function';

const DOCUMENT_TYPES: PickerType[] = [
  { description: 'Quillbar', accept: { 'application/x-quillbar': ['.quillbar'] } },
  {
    description: 'Scores',
    accept: {
      'application/octet-stream': ['.gp3', '.gp4', '.gp5', '.gpx', '.gp', '.musicxml', '.xml', '.mxl', '.capx'],
    },
  },
];
const AUDIO_TYPES: PickerType[] = [
  {
    description: 'Audio',
    accept: { 'audio/*': ['.mp3', '.m4a', '.aac', '.wav', '.aif', '.aiff', '.flac', '.caf', '.mp4'] },
  },
];

const cancelled = (e: unknown): boolean => e instanceof DOMException && e.name === 'AbortError';

async function openWith(types: PickerType[]): Promise<string | null> {
  const show = pickers().showOpenFilePicker;
  if (!show) return inputPick(types);
  let handles: FileSystemFileHandle[];
  try {
    handles = await show.call(window, { types, multiple: false });
  } catch (e) {
    if (cancelled(e)) return null;
    throw e;
  }
  return handles[0] ? keep({ kind: 'handle', handle: handles[0] }) : null;
}

export const pickOpen = (): Promise<string | null> => openWith(DOCUMENT_TYPES);
export const pickAudio = (): Promise<string | null> => openWith(AUDIO_TYPES);

/**
 * The picker starts beside the file whose "folder" `folder` is, when the browser gave its
 * handle (else where the browser last saved). It takes no title: the browser names it.
 */
export async function pickSave(
  suggested: string,
  kind: string,
  extension: string,
  folder: string,
): Promise<string | null> {
  const show = pickers().showSaveFilePicker;
  if (!show) return keep({ kind: 'download', name: suggested });
  const startIn = (await handleOfFolder(folder)) ?? undefined;
  let handle: FileSystemFileHandle;
  try {
    handle = await show.call(window, {
      suggestedName: suggested,
      types: [{ description: kind, accept: { 'application/octet-stream': [`.${extension}`] } }],
      ...(startIn ? { startIn } : {}),
    });
  } catch (e) {
    if (cancelled(e)) return null;
    throw e;
  }
  return keep({ kind: 'handle', handle });
}

/** A file input for one file; its "cancel" event answers null. */
function inputPick(types: PickerType[]): Promise<string | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = types.flatMap((t) => Object.values(t.accept).flat()).join(',');
    input.hidden = true;
    const finish = (file: File | null): void => {
      input.remove();
      resolve(file ? keep({ kind: 'file', file }) : null);
    };
    input.addEventListener('change', () => finish(input.files?.[0] ?? null), { once: true });
    input.addEventListener('cancel', () => finish(null), { once: true });
    document.body.append(input);
    input.click();
  });
}
