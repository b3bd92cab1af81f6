#pragma once
// A small in-place radix-2 complex FFT: enough for the pitch tracker's
// correlation and spectral-flux frames, with no library to carry into the
// WebAssembly build.
#include <complex>
#include <cstddef>
#include <vector>

namespace qb {

class Fft {
 public:
  explicit Fft(std::size_t size);  // a power of two
  std::size_t size() const { return size_; }
  // Forward transform in place; `inverse` gives the unscaled inverse.
  void run(std::vector<std::complex<float>>& data, bool inverse = false) const;

 private:
  std::size_t size_;
  std::vector<std::size_t> reversed_;
  std::vector<std::complex<float>> twiddles_;
};

std::size_t nextPowerOfTwo(std::size_t n);

}  // namespace qb
