// A run that begins on the far end of a tie, slur or slide also draws the bar before it
// (the run's context): the engine cannot draw a far end whose near end it does not draw.
// That bar gets a system of its own, which the run never shows. The engine lays the
// run's first bar into that system and then moves it on when the system is full, as it
// does in one drawing of the whole score, where the bar that begins a system was always
// laid out in the system before first: a bar it began a system with would come out
// otherwise (a tied note would show its accidental again).
import type * as AlphaTab from '@coderline/alphatab';

interface PageLayout {
  getBarsPerSystem(system: number): number;
}
interface LayoutFactory {
  createLayout(renderer: { settings: object }): PageLayout;
}

/** The settings of the runs drawing a lead system now. */
const leading = new WeakSet<object>();
const wrapped = new WeakSet<LayoutFactory>();

/** Makes the engine's page layout give a lead system one bar; once per engine module. */
function allowLeadSystems(at: typeof AlphaTab): void {
  const engines = (at.Environment as unknown as { layoutEngines?: Map<unknown, LayoutFactory> }).layoutEngines;
  const page = engines?.get(at.LayoutMode.Page);
  if (!page || wrapped.has(page)) return;
  wrapped.add(page);
  const create = page.createLayout.bind(page);
  page.createLayout = (renderer) => {
    const layout = create(renderer);
    const perSystem = layout.getBarsPerSystem.bind(layout);
    layout.getBarsPerSystem = (system) => (system === 0 && leading.has(renderer.settings) ? 1 : perSystem(system));
    return layout;
  };
}

/**
 * Sets whether the next drawing with these settings begins with the lead bar `start - 1`
 * of `score` as a system of its own.
 */
export function leadWith(
  at: typeof AlphaTab,
  settings: AlphaTab.Settings,
  score: AlphaTab.model.Score,
  start: number,
  lead: boolean,
): void {
  allowLeadSystems(at);
  if (!lead) {
    leading.delete(settings);
    return;
  }
  leading.add(settings);
  // The engine draws a bar's changes against the bar before it, and the lead bar has
  // none in this score: it compares with a copy of itself.
  const context = score.masterBars[start - 1];
  if (context && !context.previousMasterBar) {
    const before = Object.assign(Object.create(Object.getPrototypeOf(context)), context) as typeof context;
    before.index = start - 2;
    context.previousMasterBar = before;
  }
}
