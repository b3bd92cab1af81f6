// Stand-ins for the audio element, object URLs and timers, so the player's rules run
// in node with a clock the test moves by hand.
import type { Media, MediaPlatform } from '../../view/audio/audio_player';

export class FakeMedia implements Media {
  preload = '';
  preservesPitch = false;
  src = '';
  currentTime = 0;
  duration = Number.NaN;
  paused = true;
  playbackRate = 1;
  defaultPlaybackRate = 1;
  playCalls = 0;
  private listeners = new Map<string, Set<() => void>>();

  play(): Promise<void> {
    this.playCalls++;
    this.paused = false;
    return Promise.resolve();
  }
  pause(): void {
    this.paused = true;
  }
  load(): void {}
  removeAttribute(name: string): void {
    if (name === 'src') this.src = '';
  }
  addEventListener(type: string, listener: () => void): void {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(listener);
  }
  removeEventListener(type: string, listener: () => void): void {
    this.listeners.get(type)?.delete(listener);
  }
  listening(type: string): number {
    return this.listeners.get(type)?.size ?? 0;
  }
  fire(type: string): void {
    for (const f of [...(this.listeners.get(type) ?? [])]) f();
  }
  /** The platform read the metadata of a song this long. */
  meta(duration: number): void {
    this.duration = duration;
    this.fire('loadedmetadata');
  }
  end(): void {
    this.currentTime = this.duration;
    this.paused = true;
    this.fire('ended');
  }
}

export class FakePlatform implements MediaPlatform {
  media: FakeMedia[] = [];
  live = new Set<string>();
  blobs = new Map<string, Blob>();
  timers = new Map<number, { ms: number; fn: () => void }>();
  private next = 1;

  createMedia(): FakeMedia {
    const m = new FakeMedia();
    this.media.push(m);
    return m;
  }
  createSource(bytes: Blob): string {
    const url = `blob:${this.next++}`;
    this.live.add(url);
    this.blobs.set(url, bytes);
    return url;
  }
  releaseSource(url: string): void {
    this.live.delete(url);
  }
  every(ms: number, fn: () => void): unknown {
    const id = this.next++;
    this.timers.set(id, { ms, fn });
    return id;
  }
  cancel(timer: unknown): void {
    this.timers.delete(timer as number);
  }
  /** Runs every repeating timer once, as if its period had passed. */
  tick(): void {
    for (const t of [...this.timers.values()]) t.fn();
  }
  get last(): FakeMedia {
    return this.media[this.media.length - 1]!;
  }
}

/** Lets pending promise callbacks run. */
export const settle = (): Promise<void> => new Promise((r) => setTimeout(r, 0));
