// Browser entry for the audio tests: the song player and the audio bar on a bare page,
// with the elements the player creates and the sources it releases kept for inspection.
import { browserMediaPlatform, createAudioPlayer, type Media } from '../../../view/audio/audio_player';
import { createAudioBar } from '../../../view/audio/audio_bar';
import { formatTime } from '../../../view/audio/format';

const base = browserMediaPlatform();
const elements: Media[] = [];
const sources: string[] = [];
const player = createAudioPlayer({
  ...base,
  createMedia: () => {
    const m = base.createMedia();
    elements.push(m);
    return m;
  },
  createSource: (blob) => {
    const url = base.createSource(blob);
    sources.push(url);
    return url;
  },
});
const ticks: number[] = [];
player.onTick(() => ticks.push(player.position()));
let ended = 0;
player.onEnded(() => ended++);
const bar = createAudioBar(document.getElementById('audiobar')!);
const seeks: number[] = [];
bar.onSeek((t) => seeks.push(t));

function fromBase64(text: string): Uint8Array {
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

Object.assign(window, {
  audio: {
    player,
    bar,
    elements,
    sources,
    ticks,
    seeks,
    ended: () => ended,
    formatTime,
    load: (base64: string, path: string) => player.load(fromBase64(base64), path),
    current: () => elements[elements.length - 1],
  },
});
