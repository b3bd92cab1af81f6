// File names taken from paths, which may use "/" or "\".
//   fileNameOf("/music/riff.mp3") === "riff.mp3"; stemOf("/music/riff.gp") === "riff"

/** The last component of a path. */
export function fileNameOf(path: string): string {
  return path.slice(folderEnd(path));
}

/** A file's name without its extension. */
export function stemOf(path: string): string {
  const name = fileNameOf(path);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

/** The folder holding a file, without the separator after it ("/" for a file at the root). */
export function folderOf(path: string): string {
  const end = folderEnd(path);
  if (end === 0) return '';
  return end === 1 ? path.slice(0, 1) : path.slice(0, end - 1);
}

/** The path of a file of this name in the folder of `besidePath`. */
export function siblingPath(name: string, besidePath: string): string {
  return besidePath.slice(0, folderEnd(besidePath)) + name;
}

function folderEnd(path: string): number {
  return Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1;
}
