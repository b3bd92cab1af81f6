/*
 * Packs a small set of pages into one blob, parses it back into a table and checks which entry
 * each request path is served from, that damaged data is refused, and which media type an
 * extension gets. The last test checks the JSON text in which command answers travel to the page.
 */
#include <gtest/gtest.h>

#include "host/bridge.h"
#include "host/content_table.h"

using namespace qb::host;

namespace {

std::vector<std::uint8_t> samplePage() {
  return packContent({
      {"/index.html", "<!doctype html><title>Quillbar</title>"},
      {"/assets/main-3f9a.js", "console.log('\xe2\x97\x8f')"},
      {"/help.html", "help"},
      {"/guide/index.html", "guide"},
      {"/alphatab/soundfont/sonivox.sf2", std::string(5000, '\x01')},
      {"/empty.txt", ""},
  });
}

// Puts the path of the chosen entry before its content, since the content alone would not show
// which lookup step matched. The cut to 12 characters keeps the expected values short, as in
// "<!doctype ht".
std::string served(const ContentTable& table, const std::string& path) {
  const ContentEntry* e = lookupContent(table, path);
  if (!e) return "(none)";
  auto bytes = unpack(*e);
  return std::string(e->path) + "=" + (bytes ? std::string(bytes->begin(), bytes->end()).substr(0, 12) : "(damaged)");
}

}  // namespace

TEST(ContentTable, PacksAndServesByTheLookupOrder) {
  std::vector<std::uint8_t> blob = samplePage();
  ContentTableResult parsed = parseContentTable(blob);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.table.entries.size(), 6u);
  const ContentTable& t = parsed.table;
  struct Case {
    std::string request;
    std::string answer;
  };
  // "/help" is not stored, so "/help.html" answers; "/guide" has no such file and falls to
  // "/guide/index.html". A path that matches nothing gets the start page, so the page's own routes
  // still load.
  const Case cases[] = {
      {"/", "/index.html=<!doctype ht"},
      {"", "/index.html=<!doctype ht"},
      {"/assets/main-3f9a.js", "/assets/main-3f9a.js=console.log("},
      {"/help", "/help.html=help"},
      {"/guide", "/guide/index.html=guide"},
      {"/guide/", "/guide/index.html=guide"},
      {"/no/such/file.js", "/index.html=<!doctype ht"},
      {"/empty.txt", "/empty.txt="},
      {"/alphatab/soundfont/sonivox.sf2", "/alphatab/soundfont/sonivox.sf2=" + std::string(12, '\x01')},
  };
  for (const Case& c : cases) EXPECT_EQ(served(t, c.request), c.answer) << c.request;

  // Without a start page there is nothing to fall back on, and the lookup gives null.
  ContentTable noStart = parseContentTable(packContent({{"/a.js", "a"}})).table;
  EXPECT_EQ(lookupContent(noStart, "/b.js"), nullptr);
}

TEST(ContentTable, DamagedBlobsAreRefused) {
  std::vector<std::uint8_t> blob = samplePage();
  EXPECT_FALSE(parseContentTable({}).ok);
  EXPECT_FALSE(parseContentTable(std::span(blob).first(blob.size() - 10)).ok);
  std::vector<std::uint8_t> bad = blob;
  bad[0] = 'X';
  EXPECT_FALSE(parseContentTable(bad).ok);

  // Built by hand around ten bytes cut from the blob at offset 20, so the parser cannot catch it.
  // unpack has to notice by itself and give no value.
  ContentEntry broken{"/x.js", std::span(blob).subspan(20, 10), 99};
  EXPECT_FALSE(unpack(broken).has_value());
}

TEST(ContentTable, MediaTypesByExtension) {
  struct Case {
    std::string path;
    std::string type;
  };
  // Case does not matter, as "/UPPER.HTML" shows. The dot in "/v1.2/noext" belongs to a folder, so
  // that file gets the general type, like LICENSE.
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/main-3f9a.js", "text/javascript; charset=utf-8"},
      {"/alphatab/alphaTab.worklet.mjs", "text/javascript; charset=utf-8"},
      {"/assets/main-3f9a.css", "text/css; charset=utf-8"},
      {"/alphatab/font/Bravura.woff2", "font/woff2"},
      {"/alphatab/font/Bravura.otf", "font/otf"},
      {"/alphatab/font/Bravura.eot", "application/vnd.ms-fontobject"},
      {"/alphatab/font/Bravura.svg", "image/svg+xml"},
      {"/alphatab/soundfont/sonivox.sf2", "audio/x-soundfont"},
      {"/fonts/licenses/OFL.txt", "text/plain; charset=utf-8"},
      {"/alphatab/soundfont/README.md", "text/markdown; charset=utf-8"},
      {"/engine/quillbar.wasm", "application/wasm"},
      {"/UPPER.HTML", "text/html; charset=utf-8"},
      {"/alphatab/soundfont/LICENSE", "application/octet-stream"},
      {"/v1.2/noext", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(mediaTypeFor(c.path), c.type) << c.path;
}

TEST(Bridge, ReplyEnvelopes) {
  // The whole text is compared, so key order counts: the keys come out sorted, with "error" and
  // "bytes" before "ok".
  EXPECT_EQ(envelopeText(answerValue("Untitled")), R"({"ok":true,"value":"Untitled"})");
  EXPECT_EQ(envelopeText(answerValue(nullptr)), R"({"ok":true,"value":null})");
  EXPECT_EQ(envelopeText(answerError("No such file or directory")),
            R"({"error":"No such file or directory","ok":false})");
  // Bytes travel as base64: 00 FF 61 splits into the six-bit values 0, 15, 61 and 33, which are A,
  // P, 9 and h.
  EXPECT_EQ(envelopeText(answerBytes({0, 255, 'a'})), R"({"bytes":"AP9h","ok":true})");
  // 0xE9 before a dot is not valid UTF-8. It is replaced by EF BF BD, the replacement character,
  // so the envelope itself remains valid text.
  EXPECT_EQ(envelopeText(answerValue("/home/u/caf\xe9.quillbar")),
            "{\"ok\":true,\"value\":\"/home/u/caf\xef\xbf\xbd.quillbar\"}");
}
