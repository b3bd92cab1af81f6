// The FLAC decoder module as the song analysis worker imports it: the npm package
// libflacjs (libFLAC as WebAssembly), built by tools/build-page.mjs into a file of its
// own beside the worker. Only what the worker calls is declared.

export interface FlacFrameInfo {
  blocksize: number;
  channels: number;
  bitsPerSample: number;
  /** The frame's first sample (or its frame number, as numberType says). */
  number: number;
  numberType: 'samples' | 'frames';
}

export interface FlacReadResult {
  buffer: Uint8Array;
  readDataLength: number;
  error: boolean;
}

export interface Flac {
  isReady(): boolean;
  on(event: 'ready', listener: () => void): void;
  /** The emscripten module inside: its onAbort hook tells a failed start. */
  _module: { onAbort?: (reason: unknown) => void };
  create_libflac_decoder(md5Check: boolean): number;
  init_decoder_stream(
    decoder: number,
    read: (bytes: number) => FlacReadResult,
    write: (channels: Uint8Array[], frame: FlacFrameInfo) => void,
    error: (code: number, message: string) => void,
  ): number;
  FLAC__stream_decoder_process_single(decoder: number): number;
  FLAC__stream_decoder_get_state(decoder: number): number;
  FLAC__stream_decoder_finish(decoder: number): number;
  FLAC__stream_decoder_delete(decoder: number): void;
}

declare const flac: Flac;
export default flac;
