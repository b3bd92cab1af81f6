// The Ogg Vorbis decoder module as the song analysis worker imports it: the npm package
// stb-vorbis (stb_vorbis as WebAssembly), built by tools/build-page.mjs into a file of its
// own beside the worker.
export { StbVorbis } from 'stb-vorbis';
