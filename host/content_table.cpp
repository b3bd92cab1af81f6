/*
 * Turns the packed blob into an index sorted by path and answers page requests from it.
 * parseContentTable checks the lengths in a record against the bytes left before it takes views of
 * them, then sorts; the binary search in findExact depends on that order. lookupContent tries its
 * fallbacks through findExact, and unpack and mediaTypeFor supply the body and type. Entries point
 * into the blob, so it must outlive the table.
 */
#include "host/content_table.h"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

namespace qb::host {

namespace {

// Built byte by byte, so neither the machine's byte order nor the alignment of p matters: 01 02 00
// 00 gives 513. Four bytes must be readable at p.
std::uint32_t readU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

ContentTableResult parseContentTable(std::span<const std::uint8_t> blob) {
  ContentTableResult r;
  // Returns a copy of r with ok still false. Entries read before the failure stay in its table, so
  // check ok first.
  auto fail = [&](std::string why) {
    r.error = "The packed page is damaged: " + std::move(why);
    return r;
  };
  if (blob.size() < 8 || !std::equal(blob.begin(), blob.begin() + 4, "QBCT")) return fail("no table header");
  std::size_t count = readU32(blob.data() + 4);
  std::size_t at = 8;
  r.table.entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (blob.size() - at < 12) return fail("entry " + std::to_string(i) + " is cut short");
    std::size_t pathLen = readU32(blob.data() + at);
    std::size_t size = readU32(blob.data() + at + 4);
    std::size_t packed = readU32(blob.data() + at + 8);
    at += 12;
    // Subtracting from what is left avoids a sum that could wrap around. With 20 bytes left, a
    // path of 11 leaves 9, so a packed size of 10 fails.
    if (blob.size() - at < pathLen || blob.size() - at - pathLen < packed)
      return fail("entry " + std::to_string(i) + " is cut short");
    ContentEntry e;
    e.path = std::string_view(reinterpret_cast<const char*>(blob.data() + at), pathLen);
    e.packed = blob.subspan(at + pathLen, packed);
    e.size = size;
    at += pathLen + packed;
    if (e.path.empty() || e.path[0] != '/') return fail("a path does not start with /");
    r.table.packedBytes += packed;
    r.table.entries.push_back(e);
  }
  std::sort(r.table.entries.begin(), r.table.entries.end(),
            [](const ContentEntry& a, const ContentEntry& b) { return a.path < b.path; });
  r.ok = true;
  return r;
}

const ContentEntry* findExact(const ContentTable& table, std::string_view path) {
  auto it = std::lower_bound(table.entries.begin(), table.entries.end(), path,
                             [](const ContentEntry& e, std::string_view p) { return e.path < p; });
  return it != table.entries.end() && it->path == path ? &*it : nullptr;
}

const ContentEntry* lookupContent(const ContentTable& table, std::string_view path) {
  std::string p(path);
  // From here on p is not empty, which p[0] and p.back() below need.
  if (p.empty() || p == "/") p = "/index.html";
  if (p[0] != '/') p.insert(p.begin(), '/');
  // "/docs" tries "/docs", "/docs.html", "/docs/index.html" and "/index.html"; "/docs/" gets no
  // second slash before index.html.
  std::string folderIndex = p.back() == '/' ? p + "index.html" : p + "/index.html";
  for (const std::string& candidate : {p, p + ".html", folderIndex, std::string("/index.html")})
    if (const ContentEntry* e = findExact(table, candidate)) return e;
  return nullptr;
}

std::optional<std::vector<std::uint8_t>> unpack(const ContentEntry& entry) {
  std::vector<std::uint8_t> out(entry.size);
  std::size_t outSize = out.size();
  // An empty file may be stored with no packed bytes at all, which is not a valid Brotli stream.
  if (entry.size == 0 && entry.packed.empty()) return out;
  // outSize goes in as the buffer's capacity and comes back as the bytes written, so a stream
  // shorter than the recorded size is refused too.
  if (BrotliDecoderDecompress(entry.packed.size(), entry.packed.data(), &outSize, out.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      outSize != entry.size)
    return std::nullopt;
  return out;
}

std::string_view mediaTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> types{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/markdown; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".otf", "font/otf"},
      {".ttf", "font/ttf"},
      {".eot", "application/vnd.ms-fontobject"},
      {".sf2", "audio/x-soundfont"},
      {".sf3", "audio/x-soundfont"},
      {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},
  }};
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Only the last dot of the last path segment counts: "/x.min.JS" gives ".js", while
  // "/a.b/readme" has no extension and gets the fallback type.
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext;
    for (char c : name.substr(dot)) ext.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    for (const auto& [e, type] : types)
      if (e == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace qb::host
