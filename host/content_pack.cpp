#include <algorithm>

#include <brotli/encode.h>

#include "host/content_table.h"

namespace qb::host {

namespace {

void putU32(std::vector<std::uint8_t>& out, std::size_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

BrotliEncoderMode modeFor(std::string_view path) {
  std::string_view type = mediaTypeFor(path);
  if (type.starts_with("text/") || type.starts_with("application/json") || type == "image/svg+xml")
    return BROTLI_MODE_TEXT;
  if (type.starts_with("font/")) return BROTLI_MODE_FONT;
  return BROTLI_MODE_GENERIC;
}

}  // namespace

std::vector<std::uint8_t> packContent(std::vector<ContentFile> files, int quality) {
  std::sort(files.begin(), files.end(), [](const ContentFile& a, const ContentFile& b) { return a.path < b.path; });
  std::vector<std::uint8_t> out{'Q', 'B', 'C', 'T'};
  putU32(out, files.size());
  for (const ContentFile& f : files) {
    std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(f.bytes.size()) + 16);
    std::size_t packedSize = packed.size();
    bool ok = f.bytes.empty() ||
              BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, modeFor(f.path), f.bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(f.bytes.data()), &packedSize,
                                    packed.data());
    if (f.bytes.empty()) packedSize = 0;
    if (!ok) return {};
    putU32(out, f.path.size());
    putU32(out, f.bytes.size());
    putU32(out, packedSize);
    out.insert(out.end(), f.path.begin(), f.path.end());
    out.insert(out.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packedSize));
  }
  return out;
}

}  // namespace qb::host
