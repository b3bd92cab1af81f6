// Notices: short messages at the foot of the window, four at most. Most fade out on their
// own; a failure ("Couldn't …", or a fault in the editor) stays until the person clicks it
// away or acts (the next key the editor takes), so it is not missed while looking away.

export const MAX_NOTICES = 4;
export const FADE_MS = 2200;
export const REMOVE_MS = 2700;

// Every notice shown since the page loaded, for the self-test's results (they fade too soon to read).
const shown: string[] = [];
export const shownNotices = (): string[] => shown.slice();

/** A failure the person must see: it stays until dismissed. */
export function isErrorNotice(message: string): boolean {
  return message.startsWith("Couldn't ") || message.startsWith('Something went wrong');
}

export function showNotices(list: HTMLElement, messages: readonly string[]): void {
  for (const message of messages) {
    if (shown.length < 200) shown.push(message);
    const el = document.createElement('div');
    el.className = 'notice';
    el.textContent = message;
    list.append(el);
    if (isErrorNotice(message)) {
      el.classList.add('error');
      el.title = 'Click to dismiss';
      el.addEventListener('click', () => el.remove());
    } else {
      setTimeout(() => el.classList.add('fade'), FADE_MS);
      setTimeout(() => el.remove(), REMOVE_MS);
    }
    // Over the limit, the oldest passing notice goes first, then the oldest failure.
    while (list.children.length > MAX_NOTICES) {
      const passing = [...list.children].find((c) => !c.classList.contains('error'));
      (passing ?? list.firstElementChild)?.remove();
    }
  }
}

/**
 * Notices sit at the bottom of the window unless the caret's system is in the lower half
 * of the score area: then they go to the top, so they never cover the lines being typed.
 */
export function placeNotices(scoreEl: HTMLElement, caret: { y: number; h: number } | null): void {
  const low = caret !== null && caret.y + caret.h / 2 - scoreEl.scrollTop > scoreEl.clientHeight / 2;
  document.body.classList.toggle('notices-top', low);
}

/** The person acted: failures shown so far have been seen. */
export function dismissErrorNotices(list: HTMLElement): void {
  for (const el of [...list.querySelectorAll('.notice.error')]) el.remove();
}
