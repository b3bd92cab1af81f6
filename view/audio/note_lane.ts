// The note lane above the audio bar: the notes the song's analysis heard around
// the playhead, as bars with their names, with the playhead line. Doubtful notes
// are dimmed. It shows the loop when a short one is set, else a few seconds
// around the playhead that shrink with the speed, so notes pass at one pace.
// Its looks are in note_lane.css.
//
// Usage (audio wiring):
//   const lane = createNoteLane(document.body);
//   lane.show(state, position, heard);     // on every refresh and player tick; null state hides it
import type { AudioState } from '../../base/records';
import { CONFIDENT_NOTE, pitchName, type HeardNote } from './heard_notes';
import type { Span } from './spans';

export interface Heard {
  notes: HeardNote[];
  /** The spans of the song analysed so far, in seconds. */
  spans: Span[];
  done: boolean;
}

export interface NoteLane {
  show(state: AudioState | null, position: number, heard: Heard): void;
}

/** Seconds the lane spans at full speed when it does not show the loop. */
const SPAN = 6;
/** The longest loop the lane shows whole. */
const LONGEST_LOOP = 12;

/** The stretch of the song the lane shows, [from, to] in seconds. */
export function laneWindow(state: AudioState, position: number): [number, number] {
  const start = state.loopStart ?? null;
  const end = state.loopEnd ?? null;
  if (start !== null && end !== null && end - start <= LONGEST_LOOP) {
    const pad = (end - start) * 0.05;
    return [start - pad, end + pad];
  }
  const span = (SPAN * Math.min(100, Math.max(50, state.speed))) / 100;
  const from = position - span / 3;
  return [from, from + span];
}

export function createNoteLane(parent: HTMLElement): NoteLane {
  const root = document.createElement('div');
  root.id = 'note-lane';
  root.hidden = true;
  const loop = document.createElement('div');
  loop.id = 'nl-loop';
  const head = document.createElement('div');
  head.id = 'nl-head';
  root.append(loop, head);
  parent.appendChild(root);
  const bars: HTMLElement[] = [];

  return {
    show(state, position, heard) {
      if (!state) {
        root.hidden = true;
        document.body.classList.remove('has-notes');
        return;
      }
      root.hidden = false;
      document.body.classList.add('has-notes');
      const [from, to] = laneWindow(state, position);
      const at = (t: number): number => ((t - from) / (to - from)) * 100;
      head.style.left = `${at(position)}%`;
      const active = state.loopStart != null && state.loopEnd != null;
      loop.hidden = !active;
      if (active) {
        loop.style.left = `${at(state.loopStart as number)}%`;
        loop.style.width = `${at(state.loopEnd as number) - at(state.loopStart as number)}%`;
      }
      const visible = heard.notes.filter((n) => n.end > from && n.start < to);
      while (bars.length < visible.length) {
        const bar = document.createElement('div');
        bar.className = 'nl-note';
        root.insertBefore(bar, head);
        bars.push(bar);
      }
      bars.forEach((bar, i) => {
        const n = visible[i];
        bar.hidden = !n;
        if (!n) return;
        bar.style.left = `${at(n.start)}%`;
        bar.style.width = `${at(n.end) - at(n.start)}%`;
        bar.textContent = pitchName(n.pitch);
        bar.classList.toggle('doubtful', n.confidence < CONFIDENT_NOTE);
        bar.classList.toggle('sounding', n.start <= position && position < n.end);
      });
      const seconds = heard.spans.reduce((sum, [from, to]) => sum + to - from, 0);
      root.title = heard.done ? '' : `Listening to the song: ${Math.floor(seconds)} s heard so far`;
    },
  };
}
