#pragma once
// The page's files, packed into the program at build time.
//
// Blob layout (little-endian): "QBCT", u32 entry count, then per entry
// u32 path length, u32 original size, u32 packed size, the path bytes and the
// Brotli-compressed file. Paths start with "/" and mirror the page build's
// folder: assets/index.html is "/index.html", assets/alphatab/x.mjs is
// "/alphatab/x.mjs". The table points into the blob; nothing is copied.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qb::host {

struct ContentEntry {
  std::string_view path;
  std::span<const std::uint8_t> packed;
  std::size_t size = 0;  // before compression
};

struct ContentTable {
  std::vector<ContentEntry> entries;  // sorted by path
  std::size_t packedBytes = 0;
};

struct ContentTableResult {
  bool ok = false;
  ContentTable table;
  std::string error;
};

ContentTableResult parseContentTable(std::span<const std::uint8_t> blob);

// The entry a request path is answered with: the path itself ("/" meaning the
// start page), then with ".html", then with "/index.html", then the start page.
// Null only when the table has no start page either.
const ContentEntry* lookupContent(const ContentTable& table, std::string_view path);
const ContentEntry* findExact(const ContentTable& table, std::string_view path);

std::optional<std::vector<std::uint8_t>> unpack(const ContentEntry& entry);

// The media type answered for a path, chosen by its extension.
std::string_view mediaTypeFor(std::string_view path);

// --- build side (the packer and the tests) ---

struct ContentFile {
  std::string path;
  std::string bytes;
};
struct PackedFile {
  std::string path;
  std::size_t size = 0;
  std::string packed;
};
inline constexpr int kPackQuality = 11;

std::optional<std::string> compressContent(const std::string& path, std::string_view bytes, int quality = kPackQuality);
std::vector<std::uint8_t> assembleContent(std::vector<PackedFile> files);
// Both steps at once; empty when compression fails.
std::vector<std::uint8_t> packContent(std::vector<ContentFile> files, int quality = kPackQuality);

}  // namespace qb::host
