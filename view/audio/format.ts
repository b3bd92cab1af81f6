// The audio bar's time text: formatTime(65.27) === "1:05.2". The engine's notices write
// times by the same rule (core/editor/audio_state.cpp); the bar redraws every frame while
// playing, so it formats here rather than asking the engine each frame.

/** Minutes, colon, seconds with one decimal; cut (not rounded) to the tenth. */
export function formatTime(seconds: number): string {
  const s = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
  // The tiny addition keeps values such as 0.3 (0.29999…) from falling to the tenth below.
  const tenths = Math.floor(s * 10 + 0.000001);
  const minutes = Math.floor(tenths / 600);
  const rest = (tenths % 600) / 10;
  return `${minutes}:${rest < 10 ? '0' : ''}${rest.toFixed(1)}`;
}
