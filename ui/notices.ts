// Notices: short messages at the foot of the window, four at most, each fading out on its own.

export const MAX_NOTICES = 4;
export const FADE_MS = 2200;
export const REMOVE_MS = 2700;

// Every notice shown since the page loaded, for the self-test's results (they fade too soon to read).
const shown: string[] = [];
export const shownNotices = (): string[] => shown.slice();

export function showNotices(list: HTMLElement, messages: readonly string[]): void {
  for (const message of messages) {
    if (shown.length < 200) shown.push(message);
    const el = document.createElement('div');
    el.className = 'notice';
    el.textContent = message;
    list.append(el);
    while (list.children.length > MAX_NOTICES) list.firstElementChild?.remove();
    setTimeout(() => el.classList.add('fade'), FADE_MS);
    setTimeout(() => el.remove(), REMOVE_MS);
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
