// The backdrop a floating panel (palette, help viewer) sits in, covering the score.

/** A backdrop of this class, hidden until shown. */
export function createBackdrop(doc: Document, className: string): HTMLDivElement {
  const backdrop = doc.createElement('div');
  backdrop.className = className;
  showBackdrop(backdrop, false);
  return backdrop;
}

// The display mode is also set inline, so that it reads the same from the element
// and from its computed style.
export function showBackdrop(backdrop: HTMLElement, on: boolean): void {
  backdrop.hidden = !on;
  backdrop.style.display = on ? 'flex' : 'none';
}
