// "Unsaved changes": the question the window asks in a message dialog, as a modal
// <dialog> with "Discard" and "Cancel". While it is open it has the keyboard to itself
// (the page's key handler must not see the keys meant for it); Enter and Space press the
// focused button, which is Cancel at first, so a stray Enter throws nothing away.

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
    switch (e.code) {
      case 'Escape':
        e.preventDefault();
        dialog.close('cancel');
        break;
      case 'Enter':
      case 'NumpadEnter':
      case 'Space':
        e.preventDefault();
        (buttons[at] ?? buttons[0]).click();
        break;
      case 'Tab':
      case 'ArrowLeft':
      case 'ArrowRight':
        e.preventDefault();
        buttons[(Math.max(at, 0) + 1) % buttons.length].focus();
        break;
    }
  };
  window.addEventListener('keydown', guard, { capture: true });
  window.addEventListener('keyup', guard, { capture: true });
}

export function confirmDiscard(message: string): Promise<boolean> {
  return new Promise((resolve) => {
    const dialog = document.createElement('dialog');
    dialog.className = 'web-discard';
    const title = document.createElement('h2');
    title.textContent = 'Unsaved changes';
    const text = document.createElement('p');
    text.textContent = message;
    const cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.textContent = 'Cancel';
    cancel.value = 'cancel';
    const discard = document.createElement('button');
    discard.type = 'button';
    discard.textContent = 'Discard';
    discard.value = 'discard';
    discard.className = 'destructive';
    const row = document.createElement('div');
    row.className = 'buttons';
    row.append(cancel, discard);
    dialog.append(title, text, row);
    for (const b of [cancel, discard]) b.addEventListener('click', () => dialog.close(b.value));
    dialog.addEventListener('close', () => {
      openDialog = null;
      dialog.remove();
      resolve(dialog.returnValue === 'discard');
    });
    document.body.append(dialog);
    openDialog = dialog;
    dialog.showModal();
    cancel.focus();
  });
}
