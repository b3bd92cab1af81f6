// Mutated document files: every one either loads a sound Document or is
// refused with one of the reader's three messages, and never crashes.
#include <gtest/gtest.h>

#include <random>

#include "editor_test_support.h"
#include "core/file/document_file.h"

using namespace qb;

namespace {

// A seed on a seven-string guitar that spreads rests, a bar repeat, tuplets, dots, sections and
// changes over 24 entries, so that mutations have these optional members to land in.
Document richDocument() {
  Document doc = newDocument(tuningPreset("guitar-7-b"));
  doc.pickupTicks = 1680;
  doc.keySignature = -3;
  Track& t = doc.tracks[0];
  t.capo = 2;
  for (int i = 0; i < 24; ++i) {
    Entry e;
    // Walks through the note lengths 1, 2, 4, 8, 16 and 32.
    e.duration = 1 << (i % 6);
    if (i % 6 == 5) {
      // a rest
    } else if (i == 7) {
      // A bar-repeat sign carries no notes and takes the length of a whole note, so the length
      // computed above is replaced.
      e.duration = 1;
      e.barRepeat = 2;
    } else {
      e.notes.push_back(
          Note{i % 7, i % 25, {"accent", "bend"}, i % 2 ? 6 : 0, i % 3 == 0, 1 + i % 4, "m", false, nullptr});
      if (i % 4 == 0) e.notes.push_back(Note{6, 24, {"dead", "letRing"}, 0, false, 0, "", true, nullptr});
    }
    e.dotted = i % 5 == 1;
    e.triplet = i % 9 == 2;
    // Remainders 2 and 4 keep the triplet and the septuplet on different entries, as the reader
    // refuses an entry that has both.
    e.tuplet = i % 9 == 4 ? 7 : 0;
    if (i % 8 == 0) {
      e.marks = Marks{};
      // The quotes and the accented letter in the label put escapes and multi-byte characters in
      // the path of the mutations.
      e.marks->section = SectionMark{"Verse \"" + std::to_string(i) + "\" é", i > 0, TimeSignature{7, 8}, 2, 140};
      e.marks->repeatStart = true;
    }
    // Remainders 0 and 3 never meet in one entry, so the new Marks here doesn't wipe out a section
    // set above.
    if (i % 8 == 3) {
      e.marks = Marks{};
      e.marks->change = ChangeMark{std::nullopt, -1, 90};
      e.marks->repeatEnd = 3;
      e.marks->ending = "first";
    }
    t.entries.push_back(e);
  }
  return doc;
}

// Every record with members of a later version, and a second track.
const char* kWithUnknowns = R"({"format":"quillbar","version":2,"x":1,"doc":{"version":1,"u":[1,{"a":null}],
"timeSignature":[3,4],"keySignature":1,"tempo":200,"pickupTicks":0,"tracks":[{"name":"Bass","q":true,
"tuning":{"id":"custom","name":"Custom C G C F","instrument":"bass","family":"Bass EADG","w":2.5,
"strings":[{"slot":"E","pitch":24,"g":1},{"slot":"A","pitch":31},{"slot":"D","pitch":36},{"slot":"G","pitch":41}]},
"capo":0,"entries":[{"notes":[{"string":0,"fret":3,"tech":["zz","dead"],"v":-0.0}],"duration":4,"k":"",
"marks":{"m":{},"section":{"label":"A","newLine":false,"s":[]},"change":{"tempo":60,"c":"x"}}},
{"notes":[],"duration":32,"tuplet":6}]},{"name":"Other","tuning":{"strings":[0,0,0,0]},"entries":[]}]},
"audio":{"path":"a.mp3","loopStart":null,"loopEnd":3,"speed":50.5}})";

// Counts how many arrays and objects enclose one another: a plain value gives 0, [] gives 1 and
// {"a":[1]} gives 2. The test needs it because the reader turns away JSON nested deeper than 64
// levels, which the library would accept.
int nesting(const nlohmann::ordered_json& j) {
  int deepest = 0;
  if (j.is_structured())
    for (const auto& item : j) deepest = std::max(deepest, nesting(item));
  return j.is_structured() ? deepest + 1 : 0;
}

// Damages file text with random edits. All choices come from one seeded generator, so a failing
// run can be repeated with the same standard library; another library may map the numbers to other
// choices.
class Mutator {
 public:
  explicit Mutator(unsigned seed) : rng_(seed) {}

  std::string mutate(std::string text, const std::vector<std::string>& seeds) {
    // One to three rounds, each working on the result of the one before, so damage can pile up.
    int rounds = 1 + pick(3);
    for (int r = 0; r < rounds; ++r) {
      // Stays a valid position for the erase, insert and resize calls below; an empty text,
      // possible after a truncation, gives 0.
      std::size_t at = text.empty() ? 0 : pick(text.size());
      switch (pick(8)) {
        case 0:  // bit flip
          if (!text.empty()) text[at] = static_cast<char>(text[at] ^ (1 << pick(8)));
          break;
        case 1:  // truncation
          text.resize(at);
          break;
        case 2:  // a span removed
          // Removes up to 63 bytes; erase stops at the end of the text by itself.
          text.erase(at, pick(64));
          break;
        case 3: {  // a span of another file spliced in
          const std::string& other = seeds[pick(seeds.size())];
          std::size_t from = pick(other.size());
          text.insert(at, other.substr(from, pick(400)));
          break;
        }
        case 4:  // a token inserted
          text.insert(at, token());
          break;
        case 5: {  // a value replaced by another
          // The value is taken to end at the first comma or closing bracket, with no regard for
          // nesting. In "timeSignature":[3,4] just "[3" is replaced, so this case makes broken
          // JSON as well as wrong values.
          std::size_t colon = text.find(':', at);
          // Leaves the switch, so a round that finds nothing to replace changes nothing.
          if (colon == std::string::npos) break;
          std::size_t end = text.find_first_of(",}]", colon + 1);
          if (end == std::string::npos) break;
          text.replace(colon + 1, end - colon - 1, " " + value());
          break;
        }
        case 6: {  // a member repeated elsewhere
          std::size_t quote = text.find('"', at);
          std::size_t end = quote == std::string::npos ? quote : text.find_first_of(",}", quote);
          if (end == std::string::npos) break;
          // The quote found may be the closing one of some string, so the copied piece can be a
          // whole member or a fragment. A whole one put behind another brace gives a known member
          // in the wrong record, or the same member twice.
          std::string member = text.substr(quote, end - quote);
          std::size_t brace = text.find('{', pick(text.size()));
          if (brace != std::string::npos) text.insert(brace + 1, member + ",");
          break;
        }
        default: {  // a digit changed
          std::size_t digit = text.find_first_of("0123456789", at);
          if (digit != std::string::npos) text[digit] = static_cast<char>('0' + pick(10));
        }
      }
    }
    return text;
  }

 private:
  // Gives 0 to n - 1. Zero is handled apart because n - 1 would wrap around to the largest size_t.
  std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  std::string value() {
    // Many values sit on the two sides of a limit, such as 24 and 25 for frets or 99 and 100 for
    // repeat ends. Others overflow 64-bit integers or doubles, and the last ones hold a lone
    // surrogate, a null character and bytes that aren't valid UTF-8.
    static const char* const values[] = {
        "null",
        "true",
        "false",
        "0",
        "-1",
        "1",
        "2",
        "4",
        "5",
        "6",
        "7",
        "24",
        "25",
        "99",
        "100",
        "1.5",
        "4.0",
        "1e999",
        "-1e999",
        "1e-400",
        "99999999999999999999",
        "-9223372036854775809",
        "18446744073709551615",
        "\"\"",
        "\"first\"",
        "\"last\"",
        "\"dead\"",
        "\"bass\"",
        "\"guitar\"",
        "\"Bass EADG\"",
        "[]",
        "{}",
        "[4,4]",
        "[0,4]",
        "[4]",
        "[\"a\",\"a\"]",
        "{\"tempo\":90}",
        "{\"label\":\"x\",\"newLine\":true}",
        "\"\\ud800\"",
        "\"\\u0000\"",
        "\"\xff\xfe\"",
        "\"\xc3\x28\"",
        "\"\xe2\x82\xac\"",
    };
    // The three indexes past the table stand for values made on the spot: a very long string, runs
    // of brackets, and a random integer of either sign.
    std::size_t i = pick(std::size(values) + 3);
    if (i < std::size(values)) return values[i];
    if (i == std::size(values)) return "\"" + std::string(pick(100000), 'x') + "\"";
    // The two lengths are drawn separately, so the brackets seldom balance, and up to 199 of them
    // go well beyond the 64 levels allowed.
    if (i == std::size(values) + 1) return std::string(pick(200), '[') + std::string(pick(200), ']');
    return std::to_string(static_cast<long long>(rng_()) * (pick(2) ? 1 : -1));
  }

  std::string token() {
    static const char* const tokens[] = {"{",
                                         "}",
                                         "[",
                                         "]",
                                         ",",
                                         ":",
                                         "\"",
                                         "\\",
                                         "\xff",
                                         "\xc3",
                                         "\xed\xa0\x80",
                                         "\"x\":1,",
                                         "\"tracks\":[],",
                                         "\"version\":1,",
                                         "/*",
                                         "\n",
                                         "\t"};
    // The one index past the table inserts a complete value instead of a token.
    std::size_t i = pick(std::size(tokens) + 1);
    if (i < std::size(tokens)) return tokens[i];
    return value();
  }

  std::mt19937 rng_;
};

}  // namespace

TEST(DocumentFileFuzz, MutatedFilesLoadSoundOrAreRefused) {
  std::vector<std::string> seeds = {formatDocumentFile(richDocument(), SavedAudio{"/s.wav", 1.25, std::nullopt, 75}),
                                    formatDocumentFile(newDocument()), kWithUnknowns};
  {
    // The unknown-members seed is itself loadable; a version-1 file too.
    DocumentFile f = parseDocumentFile(kWithUnknowns);
    ASSERT_TRUE(f.ok) << f.message;
    seeds.push_back(formatDocumentFile(f.doc, f.audio));
    std::string v1 = seeds[0];
    // The first match is the version of the file itself, as the document's own version comes later
    // in the text. Both strings are 12 characters long, so nothing else moves.
    v1.replace(v1.find("\"version\": 2"), 12, "\"version\": 1");
    seeds.push_back(v1);
  }
  Mutator mutator(20261215);
  int loaded = 0;
  const int runs = 100000;
  for (int run = 0; run < runs; ++run) {
    // Takes the seeds in turn, so the five of them get 20,000 runs each; the full list goes along
    // as material for splicing.
    const std::string text = mutator.mutate(seeds[static_cast<std::size_t>(run) % seeds.size()], seeds);
    DocumentFile f = parseDocumentFile(text);
    // The reader's own JSON parser agrees with the library's on what is JSON.
    auto json = nlohmann::ordered_json::parse(text, nullptr, false);
    // The parser is told not to throw and marks bad text as discarded. What counts as this
    // program's file is a JSON object with the right format tag and at most 64 levels.
    const bool tagged = !json.is_discarded() && json.is_object() && json.contains("format") &&
                        json["format"] == "quillbar" && nesting(json) <= 64;
    // Holds in both directions: a tagged file must be loaded or refused as newer or damaged, and
    // an untagged one must be refused as not this program's.
    ASSERT_EQ(f.ok || f.message != kNotQuillbarFile, tagged) << text;
    if (!f.ok) {
      ASSERT_TRUE(f.message == kNotQuillbarFile || f.message == kNewerQuillbarFile || f.message == kDamagedQuillbarFile)
          << f.message;
      continue;
    }
    ++loaded;
    ASSERT_EQ(test::scoreBroken(f.doc), "") << text;
    // What loads, saves and loads again unchanged.
    std::string saved = formatDocumentFile(f.doc, f.audio);
    DocumentFile again = parseDocumentFile(saved);
    ASSERT_TRUE(again.ok) << again.message << "\n" << text;
    ASSERT_EQ(again.doc, f.doc) << text;
    ASSERT_EQ(again.audio, f.audio) << text;
    // The second save must give the same bytes, so saving a file again and again can't make it
    // drift.
    ASSERT_EQ(formatDocumentFile(again.doc, again.audio), saved);
  }
  // The mutations must leave a fair share loadable, or the checks above test little.
  EXPECT_GT(loaded, runs / 20);
}

// Builds documents from values inside the reader's limits, so unlike above none may be refused and
// each must come back equal.
TEST(DocumentFileFuzz, VariedDocumentsRoundTrip) {
  std::mt19937 rng(7);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const std::vector<Tuning> presets = tuningPresets();
  for (int run = 0; run < 300; ++run) {
    Document doc = newDocument(presets[static_cast<std::size_t>(pick(12))]);
    // The ranges reach to the limits: tempo 20 to 400, key -7 to 7, and time signatures of 1 to 32
    // beats over a power of two up to 32.
    doc.tempo = 20 + pick(381);
    doc.keySignature = pick(15) - 7;
    doc.timeSignature = TimeSignature{1 + pick(32), 1 << pick(6)};
    doc.pickupTicks = 420 * pick(20);
    Track& t = doc.tracks[0];
    t.capo = pick(24);
    const int strings = static_cast<int>(t.tuning.strings.size());
    for (int i = pick(60); i > 0; --i) {
      Entry e;
      e.duration = 1 << pick(6);
      // Going up through the strings gives at most one note per string, already in the order the
      // reader sorts them into.
      for (int s = 0; s < strings; ++s)
        if (pick(3) == 0) {
          static const char* const techs[] = {"accent",  "bend",     "dead", "ghost", "harmonic", "legato",
                                              "letRing", "palmMute", "pop",  "slap",  "slide",    "vibrato"};
          Note n{s, pick(25), {}, pick(2) ? 0 : 8, pick(2) == 0, pick(5), pick(2) ? "" : "c", pick(4) == 0, nullptr};
          for (int k = pick(3); k > 0; --k) n.tech.push_back(techs[pick(12)]);
          // The reader sorts techniques and drops repeats, so the document has to be in that form
          // too, or it wouldn't compare equal after loading.
          n.tech = sortedUnique(n.tech);
          e.notes.push_back(n);
        }
      e.dotted = pick(3) == 0;
      if (pick(4) == 0)
        e.triplet = true;
      else if (pick(4) == 0)
        e.tuplet = 5 + pick(3);
      if (pick(6) == 0) {
        e.marks = Marks{};
        if (pick(2))
          e.marks->section =
              SectionMark{"S" + std::to_string(i), pick(2) == 0, std::nullopt, pick(15) - 7, std::nullopt};
        if (pick(2)) e.marks->change = ChangeMark{TimeSignature{3, 8}, std::nullopt, std::nullopt};
        if (pick(2)) e.marks->repeatEnd = 2 + pick(98);
        // When none of the three draws above set anything, an ending is added, so that no entry
        // carries an empty Marks.
        if (e.marks->empty()) e.marks->ending = "last";
      }
      t.entries.push_back(e);
    }
    std::optional<SavedAudio> audio;
    // Loop starts are multiples of 1/8, which binary and decimal both hold exactly, so the times
    // can be compared for equality after the trip through text.
    if (pick(2))
      audio =
          SavedAudio{"song " + std::to_string(run), pick(2) ? std::optional<double>(pick(1000) / 8.0) : std::nullopt,
                     std::nullopt, 50.0 + pick(51)};
    std::string text = formatDocumentFile(doc, audio);
    DocumentFile f = parseDocumentFile(text);
    ASSERT_TRUE(f.ok) << f.message << "\n" << text;
    ASSERT_EQ(f.doc, doc) << text;
    ASSERT_EQ(f.audio, audio);
  }
}
