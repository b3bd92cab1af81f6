// Songs the tests make: a mono 16-bit PCM WAV of a quiet tone, and an MP3 as lame tags it;
// and hearing one on the page.

import type { Page } from 'playwright-core';
import { mp3Frames } from '../../../view/audio/mp3_frames';
import { pcm16Wav } from '../../support/wav.mjs';

export { pluckedWav } from '../../support/wav.mjs';

/** `seconds` of a sine tone (0 gives a file with no audio). */
export function wav(seconds: number, { rate = 8000, hz = 220 } = {}): Buffer {
  const samples = Math.round(seconds * rate);
  return pcm16Wav(
    Array.from({ length: samples }, (_, i) => 3000 * Math.sin((2 * Math.PI * hz * i) / rate)),
    rate,
  );
}

/** The same as byte values, for the fake host's files. */
export const wavBytes = (seconds: number, options?: { rate?: number; hz?: number }): number[] => [
  ...wav(seconds, options),
];

/** The MP3 with the Info frame and LAME tag LAME writes first: a delay of 576 samples, no padding. */
export function withLameTag(mp3: Buffer): Buffer {
  const frame = Buffer.alloc(313); // 96 kbit/s at 44.1 kHz, no padding bit
  mp3.copy(frame, 0, 0, 4);
  frame[2] &= ~0x02;
  const tag = 4 + 32; // after a stereo MPEG-1 frame's side information
  frame.write('Info', tag);
  frame.writeUInt32BE(3, tag + 4); // frame and byte counts follow
  frame.writeUInt32BE(mp3Frames(mp3)!.frames.length, tag + 8);
  frame.writeUInt32BE(frame.length + mp3.length, tag + 12);
  frame.write('LAME3.100', tag + 16);
  frame.writeUIntBE(576 << 12, tag + 16 + 21, 3);
  return Buffer.concat([frame, mp3]);
}

/** Loads the song the fake host's picker answers next, and waits until it is all heard. */
export async function hearSong(page: Page): Promise<{ start: number; pitch: number }[]> {
  return page.evaluate(async () => {
    const app = window.__quillbarPage!.app;
    const notes: { start: number; pitch: number }[] = [];
    const songNotes = app.engine.songNotes.bind(app.engine);
    app.engine.songNotes = (heard) => {
      notes.push(...heard.notes.map((n) => ({ start: n.start, pitch: n.pitch })));
      songNotes(heard);
    };
    app.input({ command: { id: 'loadAudio', args: {} } });
    const done = () => (document.getElementById('ab-heard') as HTMLElement | null)?.hidden && notes.length > 0;
    for (let t = 0; t < 600 && !done(); t++) await new Promise((resolve) => setTimeout(resolve, 50));
    app.engine.songNotes = songNotes;
    return notes.sort((a, b) => a.start - b.start);
  });
}

/** Counts the page's own decodings in `window.decoded`, from the next load of the page on. */
export async function countPageDecodes(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const decode = BaseAudioContext.prototype.decodeAudioData;
    BaseAudioContext.prototype.decodeAudioData = function (...args: Parameters<typeof decode>) {
      (window as unknown as { decoded: number }).decoded =
        ((window as unknown as { decoded?: number }).decoded ?? 0) + 1;
      return decode.apply(this, args);
    };
  });
}
