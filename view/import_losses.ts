// What an import leaves out, tallied so that the notice can name each kind with a count,
// and the marks of a foreign score that a Document has no place for.
import type * as AlphaTab from '@coderline/alphatab';

type AT = typeof AlphaTab;

/** Tallies what is left out, in the order first met, and how many notes went with it. */
export class Losses {
  private counts = new Map<string, { n: number; one: string; many: string }>();
  /** Notes (not beats, rests or marks) that the Document does not hold. */
  notesLost = 0;
  /** `k` more of a counted kind of mark: "1 trill", "3 trills". */
  add(key: string, one: string, many = `${one}s`, k = 1): void {
    if (k <= 0) return;
    const c = this.counts.get(key);
    if (c) c.n += k;
    else this.counts.set(key, { n: k, one, many });
  }
  /** `k` notes gone: "1 grace note", "20 grace notes". */
  notes(key: string, one: string, many: string, k: number): void {
    this.add(key, one, many, k);
    if (k > 0) this.notesLost += k;
  }
  /** One more of a kind whose members are listed by name: "2 directions (Segno, D.S.)". */
  named(key: string, one: string, many: string, name: string, changed = false): void {
    if (changed) this.changed(key, one, many);
    else this.add(key, one, many);
    key = changed ? `changed ${key}` : key;
    const names = this.names.get(key) ?? new Set<string>();
    this.names.set(key, names.add(name));
  }
  private names = new Map<string, Set<string>>();
  /** A loss named without a count ("a capo at fret 30"). */
  once(text: string): void {
    this.counts.set(text, { n: 0, one: text, many: text });
  }
  /** What is kept, but not as the file has it ("1 overfull bar given a time signature of its own"). */
  changed(key: string, one: string, many = `${one}s`, k = 1): void {
    if (k === 0) this.counts.set(`changed ${key}`, { n: 0, one, many });
    else this.add(`changed ${key}`, one, many, k);
    this.changedKeys.add(`changed ${key}`);
  }
  private changedKeys = new Set<string>();
  private textsOf(changed: boolean): string[] {
    return [...this.counts]
      .filter(([key]) => this.changedKeys.has(key) === changed)
      .map(([key, c]) => {
        const names = this.names.get(key);
        const listed = names ? ` (${[...names].join(', ')})` : '';
        return c.n === 0 ? c.one : `${c.n} ${c.n === 1 ? c.one : c.many}${listed}`;
      });
  }
  texts(): string[] {
    return this.textsOf(false);
  }
  changes(): string[] {
    return this.textsOf(true);
  }
}

const DIRECTIONS = [
  'Fine',
  'Segno',
  'Segno Segno',
  'Coda',
  'Double Coda',
  'D.C.',
  'D.C. al Coda',
  'D.C. al Double Coda',
  'D.C. al Fine',
  'D.S.',
  'D.S. al Coda',
  'D.S. al Double Coda',
  'D.S. al Fine',
  'D.S.S.',
  'D.S.S. al Coda',
  'D.S.S. al Double Coda',
  'D.S.S. al Fine',
  'To Coda',
  'To Double Coda',
];

/** A bar's directions by the names scores print (Segno, D.S. al Coda, Fine). */
export const directionNames = (mb: AlphaTab.model.MasterBar): string[] =>
  [...(mb.directions ?? [])].map((d) => DIRECTIONS[d] ?? 'a jump');

/** The marks of a bar that a Document cannot hold: triplet feel, free time, fermatas. */
export function countBarMarks(
  at: AT,
  mb: AlphaTab.model.MasterBar,
  previous: AlphaTab.model.MasterBar | null,
  losses: Losses,
): void {
  // A triplet feel holds until the next bar that names another.
  if (mb.tripletFeel !== at.model.TripletFeel.NoTripletFeel && mb.tripletFeel !== previous?.tripletFeel)
    losses.add('triplet feel', 'change to a triplet feel', 'changes to a triplet feel');
  if (mb.isFreeTime) losses.add('free time', 'bar in free time', 'bars in free time');
  if (mb.fermata?.size) losses.add('fermata', 'fermata', 'fermatas', mb.fermata.size);
}

/** The playing marks of a beat and its notes that a Document cannot hold. */
export function countBeatMarks(at: AT, beat: AlphaTab.model.Beat, losses: Losses): void {
  const m = at.model;
  const notes = beat.notes.length;
  if (beat.text?.trim()) losses.add('text', 'text annotation');
  for (const line of beat.lyrics ?? []) if (line.trim()) losses.add('lyric', 'lyric syllable');
  const chord = beat.chord;
  if (chord && chord.strings.some((fret) => fret >= 0)) losses.add('chord diagram', 'chord diagram');
  else if (chord) losses.add('chord name', 'chord name');
  if (beat.isRest) return;
  if (beat.isTremolo) losses.add('tremolo', 'note with tremolo picking', 'notes with tremolo picking', notes);
  if (beat.pickStroke !== m.PickStroke.None) losses.add('pick stroke', 'pick stroke');
  if (beat.fade !== m.FadeType.None) losses.add('fade', 'volume swell or fade', 'volume swells and fades');
  if (beat.wahPedal !== m.WahPedal.None) losses.add('wah', 'wah pedal mark');
  if (beat.ottava !== m.Ottavia.Regular) losses.add('ottava', 'note under an ottava', 'notes under an ottava', notes);
  if (beat.crescendo !== m.CrescendoType.None)
    losses.add('crescendo', 'crescendo or diminuendo', 'crescendos and diminuendos');
  if (beat.golpe !== m.GolpeType.None) losses.add('golpe', 'golpe');
  if (beat.deadSlapped) losses.add('dead slap', 'dead slap');
  if (beat.tap) losses.add('tap', 'tapped note', 'tapped notes', notes);
  if (beat.hasWhammyBar) losses.add('whammy', 'whammy bar');
  if (beat.brushType !== m.BrushType.None) losses.add('brush', 'strum');
  if (beat.vibrato !== m.VibratoType.None) losses.add('beat vibrato', 'whammy vibrato');
  for (const n of beat.notes) {
    if (n.ornament !== m.NoteOrnament.None) losses.add('ornament', 'turn or mordent', 'turns and mordents');
    if (n.isStaccato) losses.add('staccato', 'staccato');
    if (n.isTrill) losses.add('trill', 'trill');
    if (n.isLeftHandTapped) losses.add('tap', 'tapped note');
  }
}
