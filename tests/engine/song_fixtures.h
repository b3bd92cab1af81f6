#pragma once
// Short recordings made in the test, with known notes: a plucked string
// (Karplus-Strong) or a harmonic tone whose fundamental is weaker than its
// second harmonic, as a bass often sounds through small speakers.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace qb::test {

struct KnownNote {
  double start;   // seconds
  double length;  // seconds
  int pitch;      // MIDI
  double cents = 0;
  // Slides up or down to the next note over the last 300 ms, which then sounds
  // without an attack of its own (the harmonic voice only).
  bool slide = false;
};

enum class Voice { Plucked, WeakFundamental };

inline std::vector<float> renderLine(const std::vector<KnownNote>& notes, Voice voice, double rate) {
  double end = 0;
  for (const KnownNote& n : notes) end = std::max(end, n.start + n.length);
  std::vector<float> out(static_cast<std::size_t>((end + 0.3) * rate), 0.0f);
  std::uint32_t seed = 12345;
  auto noise = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f * 2.0f - 1.0f;
  };
  double glidePhase = 0, glideAge = 0;  // where a slide leaves off
  for (const KnownNote& n : notes) {
    const double hz = 440.0 * std::pow(2.0, (n.pitch - 69 + n.cents / 100.0) / 12.0);
    const auto first = static_cast<std::size_t>(n.start * rate);
    const auto count = static_cast<std::size_t>(n.length * rate);
    if (voice == Voice::Plucked) {
      // y[n] = average of the two samples one period back; the average delays by half a
      // sample, and a linearly interpolated read keeps high notes in tune.
      const double delay = rate / hz - 0.5;
      const auto whole = static_cast<std::size_t>(delay);
      const double frac = delay - static_cast<double>(whole);
      std::vector<float> y(count);
      auto back = [&](std::size_t i, std::size_t d) { return i >= d ? y[i - d] : 0.0f; };
      for (std::size_t i = 0; i < count; ++i) {
        if (i <= whole + 1) {
          y[i] = noise() * 0.5f;
          continue;
        }
        const double now = (1 - frac) * back(i, whole) + frac * back(i, whole + 1);
        const double before = (1 - frac) * back(i, whole + 1) + frac * back(i, whole + 2);
        y[i] = static_cast<float>(0.996 * 0.5 * (now + before));
      }
      for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
        const double fade = i + 200 > count ? static_cast<double>(count - i) / 200.0 : 1.0;  // damped at the end
        out[first + i] += static_cast<float>(y[i] * fade);
      }
    } else {
      const double amp[] = {0.35, 1.0, 0.6, 0.3, 0.15};
      for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double envelope =
            std::min(1.0, t / 0.005) * std::exp(-t * 2.0) * std::min(1.0, (count - i) / (0.005 * rate));
        double v = 0;
        for (int h = 0; h < 5; ++h) v += amp[h] * std::sin(2 * std::numbers::pi * hz * (h + 1) * t);
        out[first + i] += static_cast<float>(0.25 * envelope * v);
      }
    }
  }
  return out;
}

}  // namespace qb::test
