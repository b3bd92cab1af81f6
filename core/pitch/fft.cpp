/*
 * Computes a radix-2 FFT: the constructor tabulates bit-reversed indices and roots of unity for
 * one size, and run reorders the data by the first and combines ever longer blocks with the
 * second.
 */
#include "core/pitch/fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace qb {

std::size_t nextPowerOfTwo(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

Fft::Fft(std::size_t size) : size_(size), reversed_(size), twiddles_(size / 2) {
  int bits = 0;
  while ((std::size_t{1} << bits) < size) ++bits;
  // Mirrors the low bits of each index: for size 8, 1 (001) becomes 4 (100).
  for (std::size_t i = 0; i < size; ++i) {
    std::size_t r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (std::size_t{1} << b)) r |= std::size_t{1} << (bits - 1 - b);
    reversed_[i] = r;
  }
  for (std::size_t k = 0; k < size / 2; ++k) {
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
    twiddles_[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
  }
}

void Fft::run(std::vector<std::complex<float>>& data, bool inverse) const {
  // Swapping only when i is the smaller index keeps a pair from being swapped back.
  for (std::size_t i = 0; i < size_; ++i)
    if (i < reversed_[i]) std::swap(data[i], data[reversed_[i]]);
  for (std::size_t len = 2; len <= size_; len <<= 1) {
    // One table serves every length: at size 8, blocks of 4 take every second entry.
    const std::size_t half = len / 2, step = size_ / len;
    for (std::size_t start = 0; start < size_; start += len) {
      for (std::size_t k = 0; k < half; ++k) {
        std::complex<float> w = twiddles_[k * step];
        if (inverse) w = std::conj(w);
        const std::complex<float> odd = data[start + k + half] * w;
        data[start + k + half] = data[start + k] - odd;
        data[start + k] += odd;
      }
    }
  }
}

}  // namespace qb
