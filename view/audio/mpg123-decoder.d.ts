// The MP3 decoder module as the song analysis worker imports it: the npm package
// mpg123-decoder, built by tools/build-page.mjs into a file of its own beside the worker.
export { MPEGDecoder } from 'mpg123-decoder';
