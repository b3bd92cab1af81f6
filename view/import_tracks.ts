// Which track of a foreign score becomes the Document's track, and on which of its staves
// the strings are; a file with none says what tracks it has.
import type * as AlphaTab from '@coderline/alphatab';
import { documentLimits } from '../base/document_limits';
import type { TuningRecord } from './score_import';

/** The preset with these pitches (lowest first), else a custom tuning; null when none fits. */
export type TuningFor = (instrument: 'bass' | 'guitar', pitches: number[]) => TuningRecord | null;

export interface ChosenTrack {
  index: number;
  staff: number;
  tuning: TuningRecord;
  /** The engine's string numbers (1 = lowest) that have no tuning, left out of ours. */
  untuned: number[];
  /** Octaves added to the tuning to bring it where the notation text can write it. */
  octaves: number;
}

// The notation text writes pitches from C0 (12); every fret of the highest string must stay a MIDI pitch.
const LOWEST_PITCH = 12;
const HIGHEST_TOP = 127;

const FAMILIES = [
  'piano',
  'chromatic percussion',
  'organ',
  'guitar',
  'bass',
  'strings',
  'ensemble',
  'brass',
  'reed',
  'pipe',
  'synth lead',
  'synth pad',
  'synth effects',
  'ethnic',
  'percussive',
  'sound effects',
];

const byName = (name: string): 'bass' | 'guitar' | null =>
  /\bbass/i.test(name) ? 'bass' : /\b(guitar|gtr)/i.test(name) ? 'guitar' : null;

/** A staff that shows tablature and no notation: what the file's author wrote as strings. */
const tabOnly = (s: AlphaTab.model.Staff) => s.showTablature && !s.showStandardNotation && !s.isPercussion;

/**
 * Bass or guitar by the track's General MIDI program. A file that names no program (the
 * engine then reports 0, a piano) is judged by the part's name, then by a staff written
 * only as tablature, which its lowest string tells apart. Guitar Pro files store a tuning
 * on every track, keyboards and voices too, so a tuning alone is not enough.
 */
function instrumentOf(track: AlphaTab.model.Track): 'bass' | 'guitar' | null {
  if (track.staves.every((s) => s.isPercussion)) return null;
  const program = track.playbackInfo.program;
  if (program >= 32 && program <= 39) return 'bass';
  if (program >= 24 && program <= 31) return 'guitar';
  const tab = track.staves.find((s) => tabOnly(s) && s.tuning.some((p) => p > 0));
  if (program === 0 || tab) {
    const named = byName(track.name);
    if (named) return named;
  }
  if (!tab) return null;
  return Math.max(...tab.tuning) < 55 ? 'bass' : 'guitar';
}

/** The strings a staff has a tuning for, and those it lacks (the engine gives them pitch 0). */
function stringsOf(staff: AlphaTab.model.Staff): { pitches: number[]; untuned: number[] } {
  // The engine lists strings highest first and numbers them from the lowest (1).
  const low = [...staff.tuning].reverse();
  const untuned = low.flatMap((p, i) => (p > 0 ? [] : [i + 1]));
  return { pitches: low.filter((p) => p > 0), untuned };
}

/** Octaves (up or down) that bring every fret of these strings, over the capo, where the notation text writes it; null if none do. */
function octavesInto(pitches: number[], capo: number): number | null {
  const lo = Math.min(...pitches),
    hi = Math.max(...pitches) + capo + documentLimits().maxFret;
  for (let k = 0; k <= 10; k++)
    for (const o of k ? [k, -k] : [0]) if (lo + 12 * o >= LOWEST_PITCH && hi + 12 * o <= HIGHEST_TOP) return o;
  return null;
}

/** The first bass or guitar track with a staff of 4 to 8 tuned strings that our tunings can hold. */
export function chooseTrack(score: AlphaTab.model.Score, tuningFor: TuningFor): ChosenTrack | null {
  for (const [index, track] of score.tracks.entries()) {
    const instrument = instrumentOf(track);
    if (!instrument) continue;
    // The tablature staff first: a notation staff above it is the same music drawn again.
    const order = [...track.staves.keys()].sort(
      (a, b) => +track.staves[b].showTablature - +track.staves[a].showTablature,
    );
    for (const staff of order) {
      if (track.staves[staff].isPercussion) continue;
      const { pitches, untuned } = stringsOf(track.staves[staff]);
      if (pitches.length < 4 || pitches.length > 8) continue;
      // A capo the Document cannot hold is left out, so it raises no string here.
      const capo = track.staves[staff].capo;
      const octaves = octavesInto(pitches, capo >= 0 && capo <= documentLimits().maxCapo ? capo : 0);
      if (octaves === null) continue;
      const tuning = tuningFor(
        instrument,
        pitches.map((p) => p + 12 * octaves),
      );
      if (tuning) return { index, staff, tuning, untuned, octaves };
    }
  }
  return null;
}

const PITCH_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
export const pitchName = (p: number) => `${PITCH_NAMES[((p % 12) + 12) % 12]}${Math.floor(p / 12) - 1}`;

/** "Keys (piano, 6 strings)", "Drums (percussion)": a track as the refusal lists it. */
function trackLabel(track: AlphaTab.model.Track, i: number): string {
  const name = track.name.replace(/\s+/g, ' ').trim() || `Track ${i + 1}`;
  if (track.staves.every((s) => s.isPercussion)) return `${name} (percussion)`;
  // Program 0 is also what the engine reports for a file that names none: no family is said then.
  const program = track.playbackInfo.program;
  const family = program > 0 ? FAMILIES[Math.floor(program / 8)] : undefined;
  const tuned = track.staves.map((s) => stringsOf(s).pitches).sort((a, b) => b.length - a.length)[0] ?? [];
  const n = tuned.length;
  // A bass or guitar passed over for its tuning shows the tuning.
  const pitches = instrumentOf(track) && n >= 4 && n <= 8 ? ` tuned ${tuned.map(pitchName).join(' ')}` : '';
  const said = [family, n ? `${n} string${n === 1 ? '' : 's'}${pitches}` : undefined].filter(Boolean);
  return said.length ? `${name} (${said.join(', ')})` : name;
}

/** "its tracks are Keys (piano, 6 strings), Drums (percussion); none is a bass or guitar with 4 to 8 strings". */
export function noTrackMessage(score: AlphaTab.model.Score): string {
  const labels = score.tracks.map(trackLabel);
  const seen = labels.length
    ? `its ${labels.length === 1 ? 'track is' : 'tracks are'} ${labels.join(', ')}`
    : 'it has no tracks';
  return `${seen}; none is a bass or guitar with 4 to 8 strings`;
}
