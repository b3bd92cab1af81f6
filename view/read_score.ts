// Score text into the notation engine's model, with the bars that start a new system.
import type * as AlphaTab from '@coderline/alphatab';

export function readScore(
  at: typeof AlphaTab,
  tex: string,
  lineBreaks: number[],
  settings: AlphaTab.Settings,
): AlphaTab.model.Score {
  const importer = new at.importer.AlphaTexImporter();
  importer.initFromString(tex, settings);
  const score = importer.readScore();
  for (const bar of lineBreaks) score.tracks[0]?.addLineBreaks(bar);
  return score;
}
