// Runs a measurement several times and keeps the median of each figure: single runs on
// these machines move by a third or so.
//   const figures = await medianOfRuns(3, measure);   // measure(): Promise<{[name]: ms}>

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

export async function medianOfRuns(runs, measure) {
  const all = [];
  for (let i = 0; i < runs; i++) all.push(await measure());
  const out = { runs };
  for (const key of Object.keys(all[0])) out[key] = Math.round(median(all.map((f) => f[key])));
  return out;
}
