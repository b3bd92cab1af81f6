// Texts shared by the audio bar and the song routines.
//   formatTime(65.27) === "1:05.2"; fileNameOf("/music/riff.mp3") === "riff.mp3"

/** Minutes, colon, seconds with one decimal; cut (not rounded) to the tenth. */
export function formatTime(seconds: number): string {
  const s = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
  // The tiny addition keeps values such as 0.3 (0.29999…) from falling to the tenth below.
  const tenths = Math.floor(s * 10 + 0.000001);
  const minutes = Math.floor(tenths / 600);
  const rest = (tenths % 600) / 10;
  return `${minutes}:${rest < 10 ? "0" : ""}${rest.toFixed(1)}`;
}

/** The last component of a path, splitting at "/" and "\". */
export function fileNameOf(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(cut + 1);
}
