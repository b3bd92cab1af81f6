// The WebAssembly engine module as the song analysis worker imports it (built by
// scripts/build-wasm.sh into the page's engine/ folder, beside the worker).
declare const createEngine: (options?: object) => Promise<{
  trackNotes(samples: Float32Array, rate: number, offset: number): string;
}>;
export default createEngine;
