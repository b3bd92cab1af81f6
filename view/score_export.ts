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
  return new at.exporter.Gp7Exporter().export(score, s);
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
