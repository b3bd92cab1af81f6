// The score text written out by the notation engine: a Guitar Pro 7 file, and a
// Standard MIDI File from the engine's MIDI generator (repeats, endings and bar
// repeats played out, tempo changes and the track's program), as the player hears it.
import type * as AlphaTab from '@coderline/alphatab';
import { readScore } from './read_score';
import type { ScoreViewInput } from '../base/records';

type AT = typeof AlphaTab;

export function gpBytes(at: AT, input: Pick<ScoreViewInput, 'tex' | 'lineBreaks'>, title: string): Uint8Array {
  const s = new at.Settings();
  const score = readScore(at, input.tex, input.lineBreaks, s);
  score.title = title;
  return stampZipDates(new at.exporter.Gp7Exporter().export(score, s), new Date());
}

/**
 * Gives every entry of a zip archive this time as its date: the engine's writer leaves
 * the date fields zero, which archive tools show as 1980-00-00. Local headers and the
 * central directory both carry it; the checksums cover only the contents.
 */
export function stampZipDates(zip: Uint8Array, when: Date): Uint8Array {
  const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
  const time = (when.getHours() << 11) | (when.getMinutes() << 5) | (when.getSeconds() >> 1);
  const date = ((Math.max(when.getFullYear(), 1980) - 1980) << 9) | ((when.getMonth() + 1) << 5) | when.getDate();
  const u16 = (at: number) => view.getUint16(at, true);
  const u32 = (at: number) => view.getUint32(at, true);
  const stamp = (at: number) => {
    view.setUint16(at, time, true);
    view.setUint16(at + 2, date, true);
  };
  let at = 0;
  while (at + 30 <= zip.length && u32(at) === 0x04034b50) {
    stamp(at + 10);
    at += 30 + u16(at + 26) + u16(at + 28) + u32(at + 18);
  }
  while (at + 46 <= zip.length && u32(at) === 0x02014b50) {
    stamp(at + 12);
    at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
  }
  return zip;
}

export function midiBytes(at: AT, input: Pick<ScoreViewInput, 'tex' | 'lineBreaks'>): Uint8Array {
  const s = new at.Settings();
  const score = readScore(at, input.tex, input.lineBreaks, s);
  const file = new at.midi.MidiFile();
  // Format 1 with one track per instrument, as other programs expect of a .mid file.
  file.format = at.midi.MidiFileFormat.MultiTrack;
  const handler = new at.midi.AlphaSynthMidiFileHandler(file, true);
  new at.midi.MidiFileGenerator(score, s, handler).generate();
  return file.toBinary();
}
