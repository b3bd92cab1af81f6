#include "core/pitch/pitch_tracker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>

#include "core/pitch/fft.h"

namespace qb {

namespace {

// ---- the analysis rate ----

// Fundamentals end at 1,300 Hz, so the tracker works near 11 kHz: a quarter of
// the work of CD rate, with room above the fundamentals for the first harmonics.
constexpr double kWorkRate = 11025;
constexpr double kLowestHz = 28;     // a little under low B, for basses tuned flat
constexpr double kHighestHz = 1400;  // a little over the highest fundamental

struct Signal {
  std::vector<float> x;
  double rate = 0;
};

// Low-pass (windowed sinc) and keep every `factor`-th sample.
Signal decimate(const float* samples, std::size_t count, double rate) {
  int factor = std::max(1, static_cast<int>(std::floor(rate / kWorkRate + 0.5)));
  while (factor > 1 && rate / factor < 3 * kHighestHz) --factor;
  Signal out;
  out.rate = rate / factor;
  if (factor == 1) {
    out.x.assign(samples, samples + count);
    return out;
  }
  const int half = 8 * factor;
  const double cutoff = 0.45 / factor;  // of the input rate
  std::vector<float> taps(static_cast<std::size_t>(2 * half + 1));
  double sum = 0;
  for (int k = -half; k <= half; ++k) {
    const double sinc = k == 0 ? 2 * cutoff : std::sin(2 * std::numbers::pi * cutoff * k) / (std::numbers::pi * k);
    const double w =
        0.42 + 0.5 * std::cos(std::numbers::pi * k / half) + 0.08 * std::cos(2 * std::numbers::pi * k / half);
    taps[static_cast<std::size_t>(k + half)] = static_cast<float>(sinc * w);
    sum += sinc * w;
  }
  for (float& t : taps) t = static_cast<float>(t / sum);
  const std::size_t n = count / static_cast<std::size_t>(factor);
  out.x.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    const long centre = static_cast<long>(j) * factor;
    float acc = 0;
    for (int k = -half; k <= half; ++k) {
      const long i = centre + k;
      if (i >= 0 && i < static_cast<long>(count)) acc += taps[static_cast<std::size_t>(k + half)] * samples[i];
    }
    out.x[j] = acc;
  }
  return out;
}

// ---- per-frame pitch candidates (probabilistic YIN) ----

struct Candidate {
  float pitch;  // fractional MIDI number
  float prob;
};

struct Frame {
  std::vector<Candidate> candidates;
  float voiced = 0;  // the candidates' total probability
  float level = 0;   // RMS of the frame
};

constexpr int kThresholds = 100;  // 0.01 .. 1.00
// Probability given to the global minimum when no dip lies under a threshold.
constexpr double kAbsoluteMinWeight = 0.01;

// The prior over YIN thresholds: Beta(2, 11.33), mean 0.15, as the paper's middle choice.
const std::array<double, kThresholds>& thresholdPrior() {
  static const std::array<double, kThresholds> prior = [] {
    std::array<double, kThresholds> p{};
    const double a = 2, b = 2 * 0.85 / 0.15;
    double total = 0;
    for (int i = 0; i < kThresholds; ++i) {
      const double s = (i + 1) / 100.0;
      p[static_cast<std::size_t>(i)] = s >= 1 ? 0 : std::pow(s, a - 1) * std::pow(1 - s, b - 1);
      total += p[static_cast<std::size_t>(i)];
    }
    for (double& v : p) v /= total;
    return p;
  }();
  return prior;
}

struct Geometry {
  double rate;
  int tauMin, tauMax;  // lag range
  int window;          // samples in the correlation window
  int length;          // samples a frame reads: window + tauMax + 1
  int hop;
  double frameTime(std::size_t t) const { return (static_cast<double>(t) * hop + window / 2.0) / rate; }
};

Geometry geometryFor(double rate) {
  Geometry g{};
  g.rate = rate;
  g.tauMin = std::max(2, static_cast<int>(std::floor(rate / kHighestHz)));
  g.tauMax = static_cast<int>(std::ceil(rate / kLowestHz));
  g.window = g.tauMax;
  g.length = g.window + g.tauMax + 1;
  g.hop = std::max(1, static_cast<int>(std::lround(rate * 0.01)));
  return g;
}

// A dip at two or three periods can be deeper than the one at the period itself
// when a plucked note changes from one period to the next: the sub-octave (or
// sub-twelfth) candidate hands its probability to the candidate a period above
// it, when that one is there with a fair share of its own.
void foldSubharmonics(std::vector<Candidate>& candidates) {
  constexpr float kIntervals[] = {12.0f, 19.02f};
  for (Candidate& low : candidates) {
    for (const Candidate& high : candidates) {
      if (&high == &low || low.prob == 0) continue;
      for (float interval : kIntervals) {
        if (std::abs(high.pitch - low.pitch - interval) < 0.3f && high.prob >= 0.15f * low.prob) {
          const_cast<Candidate&>(high).prob += low.prob;
          low.prob = 0;
        }
      }
    }
  }
  std::erase_if(candidates, [](const Candidate& c) { return c.prob == 0; });
}

class FrameAnalyser {
 public:
  explicit FrameAnalyser(const Geometry& g)
      : g_(g), fft_(nextPowerOfTwo(static_cast<std::size_t>(g.length))), a_(fft_.size()), b_(fft_.size()) {
    cumulative_.resize(static_cast<std::size_t>(g.length) + 1);
    diff_.resize(static_cast<std::size_t>(g.tauMax) + 2);
  }

  Frame analyse(const float* x, float floorLevel) {
    Frame f;
    const std::size_t n = fft_.size(), w = static_cast<std::size_t>(g_.window);
    cumulative_[0] = 0;
    for (int i = 0; i < g_.length; ++i)
      cumulative_[static_cast<std::size_t>(i) + 1] = cumulative_[i] + double(x[i]) * x[i];
    const double e1 = cumulative_[w];
    f.level = static_cast<float>(std::sqrt(e1 / static_cast<double>(w)));
    if (f.level < floorLevel) return f;

    // The lagged product sum of the window with the frame, through one correlation.
    for (std::size_t i = 0; i < n; ++i) {
      a_[i] = {i < static_cast<std::size_t>(g_.length) ? x[i] : 0.0f, 0.0f};
      b_[i] = {i < w ? x[i] : 0.0f, 0.0f};
    }
    fft_.run(a_);
    fft_.run(b_);
    for (std::size_t i = 0; i < n; ++i) a_[i] *= std::conj(b_[i]);
    fft_.run(a_, true);

    // Cumulative mean normalised difference.
    const int tauMax = g_.tauMax;
    diff_[0] = 1;
    double running = 0;
    for (int tau = 1; tau <= tauMax + 1 && tau + static_cast<int>(w) <= g_.length; ++tau) {
      const double e2 = cumulative_[static_cast<std::size_t>(tau) + w] - cumulative_[static_cast<std::size_t>(tau)];
      const double d = std::max(0.0, e1 + e2 - 2.0 * a_[static_cast<std::size_t>(tau)].real() / static_cast<double>(n));
      running += d;
      diff_[static_cast<std::size_t>(tau)] = running > 0 ? d * tau / running : 1;
    }

    // The dips, in order of lag.
    struct Dip {
      int tau;
      double value;
    };
    std::vector<Dip> dips;
    for (int tau = g_.tauMin; tau < tauMax; ++tau) {
      const double v = diff_[static_cast<std::size_t>(tau)];
      if (v < diff_[static_cast<std::size_t>(tau) - 1] && v <= diff_[static_cast<std::size_t>(tau) + 1])
        dips.push_back({tau, v});
    }
    if (dips.empty()) return f;

    // YIN at threshold s takes the first dip under s; a dip is taken for every
    // threshold between its value and the lowest value of the dips before it.
    const auto& prior = thresholdPrior();
    std::vector<double> prob(dips.size(), 0.0);
    double earlierLowest = 2;
    std::size_t globalMin = 0;
    for (std::size_t k = 0; k < dips.size(); ++k) {
      for (int i = 0; i < kThresholds; ++i) {
        const double s = (i + 1) / 100.0;
        if (s > dips[k].value && s <= earlierLowest) prob[k] += prior[static_cast<std::size_t>(i)];
      }
      earlierLowest = std::min(earlierLowest, dips[k].value);
      if (dips[k].value < dips[globalMin].value) globalMin = k;
    }
    // Thresholds under every dip: YIN falls back on the global minimum.
    for (int i = 0; i < kThresholds; ++i)
      if ((i + 1) / 100.0 <= earlierLowest) prob[globalMin] += kAbsoluteMinWeight * prior[static_cast<std::size_t>(i)];

    for (std::size_t k = 0; k < dips.size(); ++k) {
      if (prob[k] < 1e-3) continue;
      const int tau = dips[k].tau;
      const double l = diff_[static_cast<std::size_t>(tau) - 1], c = diff_[static_cast<std::size_t>(tau)],
                   r = diff_[static_cast<std::size_t>(tau) + 1];
      const double curve = l - 2 * c + r;
      const double shift = curve > 0 ? std::clamp(0.5 * (l - r) / curve, -0.5, 0.5) : 0.0;
      const double hz = g_.rate / (tau + shift);
      f.candidates.push_back({static_cast<float>(69 + 12 * std::log2(hz / 440.0)), static_cast<float>(prob[k])});
      f.voiced += static_cast<float>(prob[k]);
    }
    f.voiced = std::min(f.voiced, 1.0f);
    foldSubharmonics(f.candidates);
    return f;
  }

 private:
  Geometry g_;
  Fft fft_;
  std::vector<std::complex<float>> a_, b_;
  std::vector<double> cumulative_, diff_;
};

// ---- onsets (spectral flux) ----

// Onset strength per frame: the rise of log magnitude across the spectrum,
// on a short Hann window that ends a quarter window after the frame time.
std::vector<float> onsetStrength(const Signal& s, const Geometry& g, std::size_t frames) {
  const std::size_t size = nextPowerOfTwo(static_cast<std::size_t>(s.rate * 0.04));
  Fft fft(size);
  std::vector<float> hann(size);
  for (std::size_t i = 0; i < size; ++i)
    hann[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / size));
  std::vector<std::complex<float>> buf(size);
  std::vector<float> previous(size / 2, 0.0f), current(size / 2);
  std::vector<float> strength(frames, 0.0f);
  for (std::size_t t = 0; t < frames; ++t) {
    const long centre = static_cast<long>(t) * g.hop + g.window / 2;
    const long first = centre - static_cast<long>(size / 2);
    for (std::size_t i = 0; i < size; ++i) {
      const long at = first + static_cast<long>(i);
      const float v = at >= 0 && at < static_cast<long>(s.x.size()) ? s.x[static_cast<std::size_t>(at)] : 0.0f;
      buf[i] = {v * hann[i], 0.0f};
    }
    fft.run(buf);
    float flux = 0;
    for (std::size_t k = 1; k < size / 2; ++k) {
      current[k] = std::log1p(1000.0f * std::abs(buf[k]));
      flux += std::max(0.0f, current[k] - previous[k]);
    }
    if (t > 0) strength[t] = flux;
    std::swap(previous, current);
  }
  return strength;
}

// Frames where an attack peaks: a local maximum well above its surroundings.
std::vector<double> pickOnsets(const std::vector<float>& strength, const Geometry& g, double lead) {
  std::vector<double> onsets;
  if (strength.empty()) return onsets;
  double mean = 0;
  for (float v : strength) mean += v;
  mean /= static_cast<double>(strength.size());
  const long n = static_cast<long>(strength.size());
  const long near = 3, around = 12, wide = static_cast<long>(1.5 / (g.hop / g.rate));
  double lastTime = -1;
  float lastStrength = 0;
  for (long t = 1; t < n; ++t) {
    const float v = strength[static_cast<std::size_t>(t)];
    bool peak = true;
    for (long k = std::max(0L, t - near); k <= std::min(n - 1, t + near) && peak; ++k)
      if (strength[static_cast<std::size_t>(k)] > v) peak = false;
    if (!peak || v <= 0) continue;
    double local = 0;
    long count = 0;
    for (long k = std::max(0L, t - around); k <= std::min(n - 1, t + around); ++k, ++count)
      local += strength[static_cast<std::size_t>(k)];
    local /= static_cast<double>(count);
    if (v < 1.5 * local + 0.5 * mean) continue;
    // Beside the attacks around it, a ripple of a low note's beating is small.
    float regional = 0;
    for (long k = std::max(0L, t - wide); k <= std::min(n - 1, t + wide); ++k)
      regional = std::max(regional, strength[static_cast<std::size_t>(k)]);
    if (v < 0.2f * regional) continue;
    const double time = g.frameTime(static_cast<std::size_t>(t)) + lead;
    // Two attacks this close are one: the stronger counts.
    if (time - lastTime < 0.05) {
      if (v <= lastStrength) continue;
      onsets.pop_back();
    }
    onsets.push_back(time);
    lastTime = time;
    lastStrength = v;
  }
  return onsets;
}

// ---- notes (hidden Markov model over semitones, Viterbi) ----

constexpr int kNotes = kHighestHeardPitch - kLowestHeardPitch + 1;
constexpr int kStates = kNotes + 1;  // state 0 is silence
constexpr double kSpreadCents = 35;
constexpr double kSilenceWeight = 0.25;  // how far a candidate may stray from its semitone

// The candidates' probability that lies near semitone `pitch`.
double massNear(const Frame& f, int pitch) {
  double mass = 0;
  for (const Candidate& c : f.candidates) {
    const double cents = (c.pitch - pitch) * 100.0;
    if (std::abs(cents) < 4 * kSpreadCents)
      mass += c.prob * std::exp(-0.5 * cents * cents / (kSpreadCents * kSpreadCents));
  }
  return mass;
}

std::vector<std::uint8_t> decodeStates(const std::vector<Frame>& frames) {
  const std::size_t count = frames.size();
  std::vector<std::uint8_t> path(count, 0);
  if (count == 0) return path;
  const double stay = std::log(0.99), leave = std::log(0.01);
  const double start = std::log(0.01 / kNotes), change = std::log(0.01 / (kNotes - 1));
  std::vector<std::uint8_t> back(count * kStates);
  std::vector<double> delta(kStates), next(kStates), obs(kStates);
  auto observe = [&](const Frame& f) {
    // Plucked notes change shape from period to period, so even clean ones leave
    // much of the threshold prior unvoiced: silence needs more than that to win.
    obs[0] = f.level == 0 ? 0.0 : std::log(kSilenceWeight * (1.0 - f.voiced) + 1e-3);
    for (int n = 1; n < kStates; ++n)
      obs[static_cast<std::size_t>(n)] = std::log(massNear(f, kLowestHeardPitch + n - 1) + 1e-4);
  };
  observe(frames[0]);
  delta[0] = obs[0];
  for (int n = 1; n < kStates; ++n) delta[static_cast<std::size_t>(n)] = start + obs[static_cast<std::size_t>(n)];
  for (std::size_t t = 1; t < count; ++t) {
    observe(frames[t]);
    // The best and second-best note states, for "from any other note".
    int best = 1, second = 2;
    if (delta[2] > delta[1]) std::swap(best, second);
    for (int n = 3; n < kStates; ++n) {
      if (delta[static_cast<std::size_t>(n)] > delta[static_cast<std::size_t>(best)]) {
        second = best;
        best = n;
      } else if (delta[static_cast<std::size_t>(n)] > delta[static_cast<std::size_t>(second)]) {
        second = n;
      }
    }
    std::uint8_t* b = &back[t * kStates];
    // Silence: from itself or from the best note.
    if (delta[0] + stay >= delta[static_cast<std::size_t>(best)] + leave) {
      next[0] = delta[0] + stay;
      b[0] = 0;
    } else {
      next[0] = delta[static_cast<std::size_t>(best)] + leave;
      b[0] = static_cast<std::uint8_t>(best);
    }
    next[0] += obs[0];
    for (int n = 1; n < kStates; ++n) {
      const std::size_t i = static_cast<std::size_t>(n);
      const int other = n == best ? second : best;
      double score = delta[i] + stay;
      int from = n;
      if (delta[static_cast<std::size_t>(other)] + change > score) {
        score = delta[static_cast<std::size_t>(other)] + change;
        from = other;
      }
      if (delta[0] + start > score) {
        score = delta[0] + start;
        from = 0;
      }
      next[i] = score + obs[i];
      b[i] = static_cast<std::uint8_t>(from);
    }
    std::swap(delta, next);
  }
  int state = static_cast<int>(std::max_element(delta.begin(), delta.end()) - delta.begin());
  for (std::size_t t = count; t-- > 0;) {
    path[t] = static_cast<std::uint8_t>(state);
    state = back[t * kStates + static_cast<std::size_t>(state)];
  }
  return path;
}

constexpr double kShortestNote = 0.04;  // seconds

// A slide passes through the semitones between its notes. A run of short notes
// joined to each other and to the notes on both sides, the first with no attack
// of its own, all between the pitches of those two notes, is such a passage: it
// becomes the end of the note before it.
std::vector<HeardNote> withoutGlides(std::vector<HeardNote> notes, const std::vector<bool>& struck) {
  constexpr double kGlide = 0.15, kJoined = 0.02;
  std::vector<HeardNote> out;
  for (std::size_t i = 0; i < notes.size();) {
    std::size_t j = i;
    while (j < notes.size() && notes[j].end - notes[j].start < kGlide &&
           (j == i || notes[j].start - notes[j - 1].end < kJoined))
      ++j;
    // notes[i, j) are short and joined; notes[j] is the slide's goal.
    if (j > i && j < notes.size() && !struck[i] && !out.empty() && notes[i].start - out.back().end < kJoined &&
        notes[j].start - notes[j - 1].end < kJoined) {
      const int low = std::min(out.back().pitch, notes[j].pitch), high = std::max(out.back().pitch, notes[j].pitch);
      const bool between = std::all_of(notes.begin() + static_cast<long>(i), notes.begin() + static_cast<long>(j),
                                       [&](const HeardNote& n) { return low < n.pitch && n.pitch < high; });
      if (between) {
        out.back().end = notes[j - 1].end;
        i = j;
        continue;
      }
    }
    out.push_back(notes[i]);
    ++i;
  }
  return out;
}

}  // namespace

std::vector<HeardNote> trackNotes(const float* samples, std::size_t count, double sampleRate, double offset) {
  std::vector<HeardNote> notes;
  if (!samples || count == 0 || !(sampleRate >= 2000)) return notes;
  const Signal s = decimate(samples, count, sampleRate);
  const Geometry g = geometryFor(s.rate);
  if (s.x.empty()) return notes;

  // Frames run to the end of the song: the tail is read with silence after it.
  const std::size_t frameCount = s.x.size() / static_cast<std::size_t>(g.hop) + 1;
  std::vector<float> padded(s.x);
  padded.resize(frameCount * static_cast<std::size_t>(g.hop) + static_cast<std::size_t>(g.length), 0.0f);

  // Frames far below the loudest are silence, whatever periodicity they show.
  float loudest = 0;
  for (std::size_t t = 0; t < frameCount; t += 1) {
    const float* x = padded.data() + t * static_cast<std::size_t>(g.hop);
    double e = 0;
    for (int i = 0; i < g.window; ++i) e += double(x[i]) * x[i];
    loudest = std::max(loudest, static_cast<float>(std::sqrt(e / g.window)));
  }
  const float floorLevel = std::max(1e-4f, loudest * 0.006f);  // about 45 dB down

  FrameAnalyser analyser(g);
  std::vector<Frame> frames(frameCount);
  for (std::size_t t = 0; t < frameCount; ++t)
    frames[t] = analyser.analyse(padded.data() + t * static_cast<std::size_t>(g.hop), floorLevel);

  const std::vector<std::uint8_t> path = decodeStates(frames);
  const double lead = nextPowerOfTwo(static_cast<std::size_t>(s.rate * 0.04)) / 6.0 / s.rate;
  const std::vector<double> onsets = pickOnsets(onsetStrength(s, g, frameCount), g, lead);

  const double frameSpan = g.hop / s.rate;
  std::vector<bool> struck;  // per note: it starts on an attack
  std::size_t nextOnset = 0;
  for (std::size_t a = 0; a < frameCount;) {
    std::size_t b = a;
    while (b + 1 < frameCount && path[b + 1] == path[a]) ++b;
    const int state = path[a];
    if (state != 0) {
      const int pitch = kLowestHeardPitch + state - 1;
      double start = g.frameTime(a), end = g.frameTime(b) + frameSpan;
      // The attack, when one lies just before (or a little after) the pitch settled.
      while (nextOnset < onsets.size() && onsets[nextOnset] < start - 0.08) ++nextOnset;
      std::vector<double> cuts;
      for (std::size_t k = nextOnset; k < onsets.size() && onsets[k] < end - kShortestNote; ++k)
        cuts.push_back(onsets[k]);
      // Of several, the last: an earlier one is the click of the note before stopping.
      auto attack = std::find_if(cuts.begin(), cuts.end(), [&](double c) { return c > start + 0.03; });
      const bool attacked = attack != cuts.begin();
      if (attacked) {
        start = std::max(*(attack - 1), notes.empty() ? 0.0 : notes.back().end - offset);
        cuts.erase(cuts.begin(), attack);
      } else if (!notes.empty() && start - (notes.back().end - offset) < 0.02) {
        // Reached without an attack from the note before (a slide, a hammer-on): it
        // starts where its pitch settles, and the note before lasts until then.
        for (std::size_t t = a; t <= b; ++t) {
          const bool settled =
              std::any_of(frames[t].candidates.begin(), frames[t].candidates.end(),
                          [&](const Candidate& c) { return std::abs(c.pitch - pitch) < 0.2 && c.prob > 0.3; });
          if (settled) {
            start = std::min(g.frameTime(t), end - kShortestNote);
            break;
          }
        }
        notes.back().end = std::max(notes.back().end, start + offset);
      }
      // Later attacks inside the segment start new notes of the same pitch.
      std::vector<double> bounds{start};
      for (double c : cuts)
        if (c > bounds.back() + 0.06) bounds.push_back(c);
      bounds.push_back(end);
      for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        const double from = bounds[k], to = bounds[k + 1];
        if (to - from < kShortestNote) continue;
        // Confidence: how much of each frame's pitch evidence points at this note
        // (frames with little evidence at all count as if they had some).
        double support = 0;
        int frameTotal = 0;
        std::vector<double> offsets;
        for (std::size_t t = a; t <= b; ++t) {
          const double time = g.frameTime(t);
          if (time < from - frameSpan || time >= to) continue;
          support += std::min(1.0, massNear(frames[t], pitch) / std::max<double>(frames[t].voiced, 0.3));
          ++frameTotal;
          const Candidate* nearest = nullptr;
          for (const Candidate& c : frames[t].candidates)
            if (std::abs(c.pitch - pitch) < 0.5 && (!nearest || c.prob > nearest->prob)) nearest = &c;
          if (nearest) offsets.push_back((nearest->pitch - pitch) * 100.0);
        }
        double cents = 0;
        if (!offsets.empty()) {
          std::nth_element(offsets.begin(), offsets.begin() + static_cast<long>(offsets.size() / 2), offsets.end());
          cents = offsets[offsets.size() / 2];
        }
        const double confidence = frameTotal ? std::clamp(support / frameTotal, 0.0, 1.0) : 0.0;
        notes.push_back(
            {from + offset, to + offset, pitch, std::round(cents * 10) / 10, std::round(confidence * 1000) / 1000});
        struck.push_back(attacked || k > 0);
      }
    }
    a = b + 1;
  }
  return withoutGlides(std::move(notes), struck);
}

}  // namespace qb
