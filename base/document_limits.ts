// What a Document can hold: the highest fret and capo, the tempo range, the letters of
// the plucking fingers. The engine holds them; whoever starts the engine keeps its answer
// here once, and the readers of other programs' scores read it from here.
import type { DocumentLimits } from './records';

let kept: DocumentLimits | null = null;

export function keepDocumentLimits(limits: DocumentLimits): void {
  kept = limits;
}

export function documentLimits(): DocumentLimits {
  if (!kept) throw new Error('the engine has not been asked what a document can hold');
  return kept;
}
