// A page holding only the tab player over a scrolling stand-in for the drawn score:
// bars lie four to a row, 300 px apart, so that following playback has to scroll.
import type * as AlphaTab from '@coderline/alphatab';
import { createTabPlayer } from '../../../view/tab_player';

const w = window as unknown as Record<string, unknown>;

// Every audio context the page makes, to see when audio comes to exist and how it rests.
const contexts: AudioContext[] = [];
const Original = window.AudioContext;
window.AudioContext = class extends Original {
  constructor(options?: AudioContextOptions) {
    super(options);
    contexts.push(this);
  }
};
w.__contexts = contexts;

function barRect(bar: number): { x: number; y: number; w: number; h: number } {
  return { x: 20 + (bar % 4) * 200, y: 20 + Math.floor(bar / 4) * 300, w: 200, h: 120 };
}

const scoreEl = document.getElementById('score') as HTMLElement;
Object.assign(scoreEl.style, { height: '400px', overflowY: 'auto', position: 'relative' });
const overlay = document.createElement('div');
overlay.className = 'overlay';
Object.assign(overlay.style, { position: 'relative', height: '3000px' });
const cursorLayer = document.createElement('div');
cursorLayer.className = 'at-cursors';
overlay.append(cursorLayer);
scoreEl.append(overlay);

const highlights: [number, number, boolean][] = [];
w.__highlights = highlights;
const base = `${location.origin}/`;

import(/* @vite-ignore */ `${base}alphatab/alphaTab.mjs`)
  .then((at: typeof AlphaTab) => {
    w.__player = createTabPlayer({
      at,
      base,
      fontDirectory: `${base}alphatab/font/`,
      scoreEl,
      cursorLayer,
      locate(bar, beat) {
        const b = barRect(bar);
        return { bar: b, beat: beat === null ? null : { x: b.x + 20 + beat * 40, y: b.y, w: 30, h: b.h } };
      },
      highlight(bar, beat, on) {
        highlights.push([bar, beat, on]);
      },
    });
  })
  .catch((e) => console.error('tab player harness failed', e));
