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

/** The path of a file of this name in the folder of `besidePath`. */
export function siblingPath(name: string, besidePath: string): string {
  return besidePath.slice(0, folderEnd(besidePath)) + name;
}

function folderEnd(path: string): number {
  return Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1;
}
