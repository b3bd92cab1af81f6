/*
 * Packs files into one block of bytes, each compressed on its own with Brotli. packContent
 * compresses file by file and passes the results to assembleContent, which sorts them and writes a
 * marker, the file count and then, per file, three sizes, the path and the packed bytes.
 */
#include <algorithm>

#include <brotli/encode.h>

#include "host/content_table.h"

namespace qb::host {

namespace {

void putU32(std::vector<std::uint8_t>& out, std::size_t v) {
  // Lowest byte first, whatever the machine: 258 becomes 02 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The mode only tunes the compression; unpacking does not need to know it.
BrotliEncoderMode modeFor(std::string_view path) {
  std::string_view type = mediaTypeFor(path);
  if (type.starts_with("text/") || type.starts_with("application/json") || type == "image/svg+xml")
    return BROTLI_MODE_TEXT;
  if (type.starts_with("font/")) return BROTLI_MODE_FONT;
  return BROTLI_MODE_GENERIC;
}

}  // namespace

std::optional<std::string> compressContent(const std::string& path, std::string_view bytes, int quality) {
  // An empty result is valid here; failure is nullopt.
  if (bytes.empty()) return std::string();
  std::string packed(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t packedSize = packed.size();
  if (!BrotliEncoderCompress(quality, BROTLI_MAX_WINDOW_BITS, modeFor(path), bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &packedSize,
                             reinterpret_cast<std::uint8_t*>(packed.data())))
    return std::nullopt;
  packed.resize(packedSize);
  return packed;
}

std::vector<std::uint8_t> assembleContent(std::vector<PackedFile> files) {
  // Sorted by path, so the order files are given in does not matter.
  std::sort(files.begin(), files.end(), [](const PackedFile& a, const PackedFile& b) { return a.path < b.path; });
  std::vector<std::uint8_t> out{'Q', 'B', 'C', 'T'};
  putU32(out, files.size());
  for (const PackedFile& f : files) {
    putU32(out, f.path.size());
    putU32(out, f.size);
    putU32(out, f.packed.size());
    out.insert(out.end(), f.path.begin(), f.path.end());
    out.insert(out.end(), f.packed.begin(), f.packed.end());
  }
  return out;
}

std::vector<std::uint8_t> packContent(std::vector<ContentFile> files, int quality) {
  std::vector<PackedFile> packed;
  for (ContentFile& f : files) {
    std::optional<std::string> p = compressContent(f.path, f.bytes, quality);
    // One failure drops the whole block. No files at all still gives the eight-byte header.
    if (!p) return {};
    packed.push_back({std::move(f.path), f.bytes.size(), std::move(*p)});
  }
  return assembleContent(std::move(packed));
}

}  // namespace qb::host
