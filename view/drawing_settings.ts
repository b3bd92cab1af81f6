// The notation engine's settings for the instances that draw the score: laid out on the
// page's thread, no player, dynamics, words or fingering of the engine's own (the
// fingering rows are ours), and the page's fonts.
import type * as AlphaTab from '@coderline/alphatab';

export function drawingSettings(at: typeof AlphaTab, fontDirectory: string): AlphaTab.Settings {
  const s = new at.Settings();
  s.core.enableLazyLoading = false;
  // A run is small: laying it out here costs less than copying the score to a worker.
  s.core.useWorkers = false;
  s.core.fontDirectory = fontDirectory;
  s.display.layoutMode = at.LayoutMode.Page;
  s.player.playerMode = at.PlayerMode.Disabled;
  s.player.enableCursor = false;
  s.notation.elements.set(at.NotationElement.EffectDynamics, false);
  s.notation.elements.set(at.NotationElement.ScoreWordsAndMusic, false);
  s.notation.elements.set(at.NotationElement.EffectFingering, false);
  s.notation.fingeringMode = at.FingeringMode.SingleNoteEffectBand;

  const { Font, Color } = at.model;
  const plain = at.model.FontStyle.Plain;
  const { Regular, Bold } = at.model.FontWeight;
  const barlow = (size: number, weight: AlphaTab.model.FontWeight) =>
    Font.withFamilyList(['Barlow', 'Arial', 'sans-serif'], size, plain, weight);
  const res = s.display.resources as AlphaTab.RenderingResources & { elementFonts: Map<number, AlphaTab.model.Font> };
  for (const [element, font] of at.RenderingResources.defaultFonts) {
    res.elementFonts.set(element, barlow(font.size, font.weight));
  }
  res.elementFonts.set(
    at.NotationElement.ScoreTitle,
    Font.withFamilyList(['Anton', 'Impact', 'sans-serif'], 30, plain, Regular),
  );
  res.effectFont = barlow(12, Regular);
  res.fingeringFont = barlow(12, Regular);
  res.tablatureFont = barlow(14, Bold);
  res.graceFont = barlow(11, Bold);
  res.barNumberColor = new Color(85, 85, 85, 255);
  return s;
}
