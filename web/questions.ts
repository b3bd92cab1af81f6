// The window's two questions as modal <dialog>s, worded and ordered as the window asks
// them: "Unsaved changes" (keep or discard) and closing with unsaved changes ("Close
// without saving", "Cancel", "Save"). While one is open it has the keyboard to itself
// (the page's key handler must not see the keys meant for it). Enter and Space press the
// focused button, which is the safe answer at first (keep; Save when closing), so a stray
// Enter throws nothing away; Esc answers as Cancel does.

interface Button {
  label: string;
  value: string;
  destructive?: boolean;
}

interface Question {
  heading: string;
  text: string;
  buttons: Button[];
  /** The button focused at first: what Enter answers. */
  initial: string;
  /** What Esc (or the browser closing the dialog) answers. */
  escape: string;
}

let openDialog: HTMLDialogElement | null = null;

/** Installed ahead of the page's own key handler, so it sees every key first. */
export function installDialogKeys(): void {
  const guard = (e: KeyboardEvent): void => {
    const dialog = openDialog;
    if (!dialog) return;
    e.stopImmediatePropagation();
    if (e.type !== 'keydown') return;
    const buttons = [...dialog.querySelectorAll('button')];
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const step = (by: number): void => buttons[(Math.max(at, 0) + by + buttons.length) % buttons.length].focus();
    switch (e.code) {
      case 'Escape':
        e.preventDefault();
        dialog.close(dialog.dataset.escape);
        break;
      case 'Enter':
      case 'NumpadEnter':
      case 'Space':
        e.preventDefault();
        (buttons[at] ?? buttons[0]).click();
        break;
      case 'Tab':
        e.preventDefault();
        step(e.shiftKey ? -1 : 1);
        break;
      case 'ArrowLeft':
        e.preventDefault();
        step(-1);
        break;
      case 'ArrowRight':
        e.preventDefault();
        step(1);
        break;
    }
  };
  window.addEventListener('keydown', guard, { capture: true });
  window.addEventListener('keyup', guard, { capture: true });
}

function ask(q: Question): Promise<string> {
  return new Promise((resolve) => {
    const dialog = document.createElement('dialog');
    dialog.className = 'web-question';
    dialog.dataset.escape = q.escape;
    const heading = document.createElement('h2');
    heading.textContent = q.heading;
    const text = document.createElement('p');
    text.textContent = q.text;
    const row = document.createElement('div');
    row.className = 'buttons';
    let initial: HTMLButtonElement | null = null;
    for (const b of q.buttons) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = b.label;
      button.value = b.value;
      if (b.destructive) button.className = 'destructive';
      button.addEventListener('click', () => dialog.close(b.value));
      if (b.value === q.initial) initial = button;
      row.append(button);
    }
    dialog.append(heading, text, row);
    dialog.addEventListener('close', () => {
      openDialog = null;
      dialog.remove();
      resolve(dialog.returnValue || q.escape);
    });
    document.body.append(dialog);
    openDialog = dialog;
    dialog.showModal();
    initial?.focus();
  });
}

/** Answers true for the discarding answer; `keep` and `discard` name the buttons ("" for "Cancel" and "Discard"). */
export async function confirmDiscard(message: string, keep: string, discard: string): Promise<boolean> {
  const answer = await ask({
    heading: 'Unsaved changes',
    text: message,
    buttons: [
      { label: keep || 'Cancel', value: 'keep' },
      { label: discard || 'Discard', value: 'discard', destructive: true },
    ],
    initial: 'keep',
    escape: 'keep',
  });
  return answer === 'discard';
}

/** Answers "save", "discard" or "cancel". */
export function confirmClose(message: string): Promise<string> {
  return ask({
    heading: message,
    text: "If you don't save, the changes will be lost.",
    buttons: [
      { label: 'Close without saving', value: 'discard', destructive: true },
      { label: 'Cancel', value: 'cancel' },
      { label: 'Save', value: 'save' },
    ],
    initial: 'save',
    escape: 'cancel',
  });
}
