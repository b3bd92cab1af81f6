// Notices: short messages at the foot of the window, four at most, each fading out on its own.

export const MAX_NOTICES = 4;
export const FADE_MS = 2200;
export const REMOVE_MS = 2700;

export function showNotices(list: HTMLElement, messages: readonly string[]): void {
  for (const message of messages) {
    const el = document.createElement('div');
    el.className = 'notice';
    el.textContent = message;
    list.append(el);
    while (list.children.length > MAX_NOTICES) list.firstElementChild?.remove();
    setTimeout(() => el.classList.add('fade'), FADE_MS);
    setTimeout(() => el.remove(), REMOVE_MS);
  }
}
