/*
 * Checks that a document survives the way from text to Document and back, and that unusable files
 * are refused with one of three fixed messages. Many tests take kExample, swap one piece of its
 * text with replaced, pass it to parseDocumentFile and look at the result or write it out again
 * with formatDocumentFile. Written files are compared byte for byte, so layout and member order
 * count as much as values. The last tests hold JsonTree to the JSON library's verdicts, and
 * QuotedDocumentFile to the quoted text of the whole file.
 */
#include <gtest/gtest.h>

#include "core/file/document_file.h"
#include "core/file/json_tree.h"
#include "core/file/quoted_document_file.h"

using namespace qb;

namespace {

// Laid out just as the writer does it: two spaces per level, array items on lines of their own and
// one line feed at the end. A change to the writer's layout has to be made here as well, and in
// the pieces of text the tests search for.
const std::string kExample = R"json({
  "format": "quillbar",
  "version": 2,
  "doc": {
    "version": 1,
    "timeSignature": [
      4,
      4
    ],
    "keySignature": 0,
    "tempo": 96,
    "pickupTicks": 3360,
    "tracks": [
      {
        "name": "Bass",
        "tuning": {
          "id": "bass-eadg",
          "name": "Bass EADG",
          "instrument": "bass",
          "family": "Bass EADG",
          "strings": [
            {
              "slot": "E",
              "pitch": 28
            },
            {
              "slot": "A",
              "pitch": 33
            },
            {
              "slot": "D",
              "pitch": 38
            },
            {
              "slot": "G",
              "pitch": 43
            }
          ]
        },
        "capo": 0,
        "entries": [
          {
            "notes": [
              {
                "string": 0,
                "fret": 3,
                "tech": []
              }
            ],
            "duration": 4,
            "marks": {
              "section": {
                "label": "Intro",
                "newLine": true
              }
            }
          },
          {
            "notes": [
              {
                "string": 1,
                "fret": 5,
                "tech": [
                  "legato"
                ],
                "lf": 1
              }
            ],
            "duration": 8,
            "dotted": true
          },
          {
            "notes": [],
            "duration": 16
          }
        ]
      }
    ]
  },
  "audio": {
    "path": "/data/songs/groove.mp3",
    "loopStart": 12.5,
    "loopEnd": 20.25,
    "speed": 80
  }
}
)json";

// Swaps the first match only, so a caller must give enough text around the piece to single it out.
// For example, "version" occurs for the file and for the document, and the line that follows tells
// them apart.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  // A piece that isn't found fails the test here. Otherwise the unchanged example would go on to
  // load, and a row expecting success would pass without testing anything.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Gives "ok" for a file that loads, so one comparison covers success and the exact refusal.
std::string messageOf(const std::string& text) {
  DocumentFile f = parseDocumentFile(text);
  return f.ok ? "ok" : f.message;
}

}  // namespace

TEST(DocumentFile, ExampleReadsAndWritesBackByteForByte) {
  DocumentFile f = parseDocumentFile(kExample);
  ASSERT_TRUE(f.ok) << f.message;
  const Track& t = f.doc.tracks[0];
  EXPECT_EQ(f.doc.tempo, 96);
  EXPECT_EQ(f.doc.pickupTicks, 3360);
  EXPECT_EQ(t.tuning, tuningPreset("bass-eadg"));
  // Stops the test if the count is wrong, as the lines below index the entries.
  ASSERT_EQ(t.entries.size(), 3u);
  EXPECT_EQ(t.entries[0].marks->section->label, "Intro");
  EXPECT_TRUE(t.entries[0].marks->section->newLine);
  EXPECT_EQ(t.entries[1].notes[0].tech, std::vector<std::string>{"legato"});
  EXPECT_EQ(t.entries[1].notes[0].lf, 1);
  EXPECT_TRUE(t.entries[1].dotted);
  EXPECT_TRUE(t.entries[2].notes.empty());
  ASSERT_TRUE(f.audio);
  EXPECT_EQ(*f.audio, (SavedAudio{"/data/songs/groove.mp3", 12.5, 20.25, 80}));
  // Reading and writing again must not change a single byte, so opening and saving a file leaves
  // no differences in it.
  EXPECT_EQ(formatDocumentFile(f.doc, f.audio), kExample);
}

TEST(DocumentFile, NewDocumentRoundTripsAndEndsWithOneLineFeed) {
  Document doc = newDocument(tuningPreset("guitar-7-b"));
  std::string text = formatDocumentFile(doc);
  // Guards the look at the second-last character below.
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text[text.size() - 2], '\n');
  // An empty list stays on one line, unlike lists with items.
  EXPECT_NE(text.find("\"entries\": []"), std::string::npos);
  DocumentFile f = parseDocumentFile(text);
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.doc, doc);
  EXPECT_FALSE(f.audio);
}

TEST(DocumentFile, WritesTextsAsThemselvesAndEscapesOnlyWhatJsonNeeds) {
  Document doc = newDocument();
  Entry e;
  e.marks = Marks{};
  // Mixes characters that JSON must escape (quote, backslash, tab and a control character) with é
  // and ♯, which must be written as they are.
  e.marks->section = SectionMark{"Café \"B\" \\ ♯\t\x01", true, std::nullopt, std::nullopt, std::nullopt};
  doc.tracks[0].entries.push_back(e);
  std::string text = formatDocumentFile(doc);
  EXPECT_NE(text.find(R"("label": "Café \"B\" \\ ♯\t\u0001")"), std::string::npos) << text;
  EXPECT_EQ(parseDocumentFile(text).doc, doc);
  // The whole file quoted as one JSON string (the engine's answer) reads back as the file.
  EXPECT_EQ(nlohmann::json::parse(formatJsonString(text)).get<std::string>(), text);
  // A byte that can't be UTF-8 is replaced by U+FFFD, so the quoted answer is valid JSON whatever
  // the text holds.
  EXPECT_EQ(nlohmann::json::parse(formatJsonString("a\xff")).get<std::string>(), "a\uFFFD");
  // A text that isn't valid UTF-8 still gives a file that reads back.
  doc.tracks[0].name = "Bass \xff\xc3";
  DocumentFile f = parseDocumentFile(formatDocumentFile(doc));
  ASSERT_TRUE(f.ok);
  // The stray 0xFF and the 0xC3 that lacks its second byte are replaced one by one, which gives
  // two U+FFFD of three bytes each.
  EXPECT_EQ(f.doc.tracks[0].name, "Bass \xEF\xBF\xBD\xEF\xBF\xBD");
}

// The tag is checked first, then the version, then the contents. A file from a newer program is
// thus called newer, even if its contents make no sense to this one.
TEST(DocumentFile, RefusalsComeInTheOrderOfTheChecks) {
  const std::string newer = kNewerQuillbarFile, notOurs = kNotQuillbarFile, damaged = kDamagedQuillbarFile;
  struct Case {
    std::string text;
    std::string message;
  };
  // Version 3 with a null doc must be reported as newer, not damaged, which shows the order. A
  // version that is missing or is a string counts as newer too. Half a file is no longer JSON, and
  // 100,000 nested brackets are JSON but nested too deep, so both are refused as not this
  // program's.
  std::vector<Case> cases = {
      {"", notOurs},
      {"not json", notOurs},
      {"null", notOurs},
      {"[1, 2]", notOurs},
      {"{}", notOurs},
      {replaced(kExample, "\"format\": \"quillbar\"", "\"format\": \"Quillbar\""), notOurs},
      {replaced(kExample, "\"version\": 2,\n  \"doc\"", "\"version\": 3,\n  \"doc\""), newer},
      {replaced(kExample, "\"version\": 2,\n  \"doc\"", "\"version\": \"2\",\n  \"doc\""), newer},
      {replaced(kExample, "\"version\": 2,\n  \"doc\"", "\"doc\""), newer},
      {R"({"format": "quillbar", "version": 3, "doc": null})", newer},
      {R"({"format": "quillbar", "version": 2, "doc": []})", damaged},
      {replaced(kExample, "\"tracks\": [", "\"tracks\": [], \"x\": ["), damaged},
      {replaced(kExample,
                ",\n            {\n              \"slot\": \"G\",\n              \"pitch\": 43\n            }", ""),
       damaged},
      {replaced(kExample, "\"tempo\": 96", "\"tempo\": \"96\""), damaged},
      {kExample.substr(0, kExample.size() / 2), notOurs},
      {std::string(100000, '[') + std::string(100000, ']'), notOurs},
  };
  for (const Case& c : cases) {
    // Shows just the start of the text on a failure, since one row is 200,000 characters long.
    EXPECT_EQ(messageOf(c.text), c.message) << c.text.substr(0, 200);
  }
}

// Beyond the structural test, anything in the first track that would break the
// program is refused; what the program itself could have written is not.
TEST(DocumentFile, RefusesFirstTracksThatWouldBreakTheProgram) {
  struct Case {
    const char* from;
    const char* to;
    bool ok;
  };
  // Each row changes one piece of the example, and many come in pairs around a limit: fret 24
  // loads and 25 doesn't, capo 23 loads and 24 doesn't. Pitch 28 for the A string fails because it
  // equals the E string's, and strings must rise. Numbers count by value, so 16.0 passes as 16. A
  // bar repeat is refused on the entry with a note but accepted on the rest, given length 1.
  const Case cases[] = {
      {"\"duration\": 16", "\"duration\": 12", false},
      {"\"duration\": 16", "\"duration\": 64", false},
      {"\"duration\": 16", "\"duration\": 16.0", true},
      {"\"duration\": 16", "\"duration\": 16.5", false},
      {"\"duration\": 16", "\"dur\": 16", false},
      {"\"string\": 1", "\"string\": 4", false},
      {"\"string\": 1", "\"string\": -1", false},
      {"\"fret\": 5", "\"fret\": 25", false},
      {"\"fret\": 5", "\"fret\": 24", true},
      {"\"fret\": 5", "\"fret\": 1e300", false},
      {"\"fret\": 5", "\"fret\": \"5\"", false},
      {"\"pitch\": 33", "\"pitch\": 28", false},
      {"\"slot\": \"A\"", "\"slot\": \"E\"", false},
      {"\"instrument\": \"bass\"", "\"instrument\": \"banjo\"", false},
      {"\"family\": \"Bass EADG\"", "\"family\": \"Banjo\"", false},
      {"\"family\": \"Bass EADG\"", "\"family\": \"Bass EADGC\"", true},  // no retuning row
      {"\"family\": \"Bass EADG\"", "\"family\": \"8-string\"", true},    // no preset
      {"\"capo\": 0", "\"capo\": 23", true},
      {"\"capo\": 0", "\"capo\": 24", false},
      {"\"capo\": 0", "\"capo\": -1", false},
      {"\"dotted\": true", "\"dotted\": 1", false},
      {"\"dotted\": true", "\"dotted\": false", true},
      {"\"dotted\": true", "\"tuplet\": 5", true},
      {"\"dotted\": true", "\"tuplet\": 3", false},
      {"\"dotted\": true", "\"tuplet\": 4", false},
      {"\"dotted\": true", "\"tuplet\": 5, \"triplet\": true", false},
      {"\"dotted\": true", "\"barRepeat\": 3", false},
      {"\"dotted\": true", "\"barRepeat\": 1", false},  // a bar-repeat sign has no notes
      {"\"duration\": 16", "\"duration\": 1, \"barRepeat\": 2", true},
      {"\"newLine\": true", "\"newLine\": true, \"tempo\": 400", true},
      {"\"newLine\": true", "\"newLine\": true, \"tempo\": 0", false},
      {"\"newLine\": true", "\"newLine\": true, \"keySignature\": 8", false},
      {"\"newLine\": true", "\"newLine\": true, \"timeSignature\": [4, 3]", false},
      {"\"newLine\": true", "\"newLine\": true, \"timeSignature\": [33, 4]", false},
      {"\"label\": \"Intro\"", "\"label\": \" \"", false},
      {"\"section\": {", "\"repeatEnd\": 1, \"section\": {", false},
      {"\"section\": {", "\"repeatEnd\": 99, \"section\": {", true},
      {"\"section\": {", "\"repeatEnd\": 100, \"section\": {", false},
      {"\"section\": {", "\"ending\": \"second\", \"section\": {", false},
      {"\"section\": {", "\"change\": {\"tempo\": 10}, \"section\": {", false},
      {"\"legato\"", "\"legato\", \"vibrato\", \"legato\", \"somethingNew\"", true},
      {"\"legato\"", "7", false},
      {"\"lf\": 1", "\"lf\": 5", false},
      {"\"lf\": 1", "\"rf\": \"x\"", false},
      {"\"lf\": 1", "\"bend\": 3", false},
      {"\"lf\": 1", "\"bend\": 6", true},
      {"\"keySignature\": 0", "\"keySignature\": -8", false},
      {"\"keySignature\": 0", "\"keySignature\": 0.5", false},
      {"\"tempo\": 96", "\"tempo\": 0", false},
      {"\"timeSignature\": [\n      4,\n      4\n    ]", "\"timeSignature\": [4]", false},
      {"\"timeSignature\": [\n      4,\n      4\n    ]", "\"timeSignature\": [7, 8]", true},
      {"\"pickupTicks\": 3360", "\"pickupTicks\": -1", false},
      {"\"pickupTicks\": 3360", "\"pickupTicks\": 99999999999", false},
      {"\"name\": \"Bass\"", "\"name\": null", false},
      {"\"version\": 1,\n    \"timeSignature\"", "\"version\": \"one\",\n    \"timeSignature\"", true},
  };
  for (const Case& c : cases) {
    DocumentFile f = parseDocumentFile(replaced(kExample, c.from, c.to));
    EXPECT_EQ(f.ok, c.ok) << c.to;
    if (!f.ok) {
      // Whatever the reason, the message is the same: the tag and version are fine, so the
      // contents are to blame.
      EXPECT_EQ(f.message, kDamagedQuillbarFile) << c.to;
    }
  }
}

TEST(DocumentFile, NormalisesWhatIsHarmless) {
  // Out of order, with a repeat and a name the program doesn't know: the techniques come back
  // sorted, the repeat is gone and the unknown name is kept.
  std::string text = replaced(kExample, "\"legato\"", "\"vibrato\", \"legato\", \"vibrato\", \"zap\"");
  // Turns the rest into a chord listed from the high string to the low one. The bend of 4 quarter
  // steps is a full step, which the program stores as 0.
  text = replaced(text, "\"notes\": [],",
                  "\"notes\": [{\"string\": 3, \"fret\": 1, \"tech\": []},"
                  " {\"string\": 0, \"fret\": 2, \"tech\": [], \"bend\": 4}],");
  DocumentFile f = parseDocumentFile(text);
  ASSERT_TRUE(f.ok);
  const auto& entries = f.doc.tracks[0].entries;
  EXPECT_EQ(entries[1].notes[0].tech, (std::vector<std::string>{"legato", "vibrato", "zap"}));
  ASSERT_EQ(entries[2].notes.size(), 2u);
  EXPECT_EQ(entries[2].notes[0].string, 0);
  EXPECT_EQ(entries[2].notes[0].bend, 0);
  EXPECT_EQ(entries[2].notes[1].string, 3);
  // Two notes on one string can't be put right by sorting, so this file is refused instead of
  // changed.
  EXPECT_EQ(messageOf(replaced(text, "\"string\": 3", "\"string\": 0")), kDamagedQuillbarFile);
}

TEST(DocumentFile, UpgradesVersionOnePickups) {
  auto pickupOf = [](const std::string& text) {
    DocumentFile f = parseDocumentFile(text);
    EXPECT_TRUE(f.ok) << f.message;
    return f.doc.pickupTicks;
  };
  // The text up to "doc" picks out the file's version; the document's own version member stays as
  // it is.
  std::string v1 = replaced(kExample, "\"version\": 2,\n  \"doc\"", "\"version\": 1,\n  \"doc\"");
  // Version 1 counted pickups in coarser ticks: 96 of them become 3360, 35 times as many.
  EXPECT_EQ(pickupOf(replaced(v1, "\"pickupTicks\": 3360", "\"pickupTicks\": 96")), 3360);
  EXPECT_EQ(pickupOf(replaced(v1, "\"pickupTicks\": 3360,", "")), 0);
  // The same 96 in a version-2 file is already in the finer ticks and must not be scaled again.
  EXPECT_EQ(pickupOf(replaced(kExample, "\"pickupTicks\": 3360", "\"pickupTicks\": 96")), 96);
  // Saving writes the upgraded pickup as version 2.
  DocumentFile f = parseDocumentFile(replaced(v1, "\"pickupTicks\": 3360", "\"pickupTicks\": 96"));
  // The upgraded file equals the example exactly, so a second load finds version 2 and leaves the
  // pickup alone.
  EXPECT_EQ(formatDocumentFile(f.doc, f.audio), kExample);
}

TEST(DocumentFile, KeepsOnlyAUsableSavedAudio) {
  struct Case {
    const char* from;
    const char* to;
    bool usable;
  };
  // A song entry that can't be used is dropped while the document still loads, so a bad path or
  // speed never costs the user the tab. A null loop end is a legal "not set", but the speed has to
  // be a number.
  const Case cases[] = {
      {"\"path\": \"/data/songs/groove.mp3\"", "\"path\": \"\"", false},
      {"\"path\": \"/data/songs/groove.mp3\"", "\"path\": 7", false},
      {"\"loopStart\": 12.5", "\"loopStart\": -1", false},
      {"\"loopStart\": 12.5", "\"loopStart\": \"12.5\"", false},
      {"\"loopEnd\": 20.25", "\"loopEnd\": null", true},
      {"\"speed\": 80", "\"speed\": null", false},
      {"\"speed\": 80", "\"speed\": 80, \"extra\": 1", true},
  };
  for (const Case& c : cases) {
    DocumentFile f = parseDocumentFile(replaced(kExample, c.from, c.to));
    ASSERT_TRUE(f.ok) << c.to;
    EXPECT_EQ(f.audio.has_value(), c.usable) << c.to;
  }
  DocumentFile f = parseDocumentFile(replaced(kExample, "\"loopEnd\": 20.25", "\"loopEnd\": null"));
  EXPECT_EQ(*f.audio, (SavedAudio{"/data/songs/groove.mp3", 12.5, std::nullopt, 80}));
  // A loop end that isn't set is written as null and not left out.
  EXPECT_NE(formatDocumentFile(f.doc, f.audio).find("\"loopEnd\": null,\n    \"speed\": 80\n"), std::string::npos);
  // Renaming the member to "x" and putting an empty array in its place tests a song entry of the
  // wrong type.
  EXPECT_FALSE(parseDocumentFile(replaced(kExample, "\"audio\": {", "\"audio\": [], \"x\": {")).audio);
}

TEST(DocumentFile, UnknownMembersSurviveInPlace) {
  // Puts an unknown member into the document, a track, a string, the tuning, an entry, a note, a
  // section and the marks, so each of these records must keep its extras.
  std::string text = kExample;
  text =
      replaced(text, "\"doc\": {\n", "\"doc\": {\n    \"future\": {\n      \"a\": [\n        1.5\n      ]\n    },\n");
  text = replaced(text, "\"capo\": 0,", "\"capo\": 0,\n        \"volume\": 0.8,");
  text = replaced(text, "\"slot\": \"A\",", "\"slot\": \"A\",\n              \"gauge\": 45,");
  text = replaced(text, "\"id\": \"bass-eadg\",", "\"id\": \"bass-eadg\",\n          \"temperament\": \"equal\",");
  text = replaced(text, "\"duration\": 16", "\"duration\": 16,\n            \"lyric\": \"la\"");
  // Placed between two known members, so the check fails if unknown ones are merely appended at
  // the end.
  text = replaced(text, "\"fret\": 3,", "\"velocity\": 90,\n                \"fret\": 3,");
  text = replaced(text, "\"label\": \"Intro\",", "\"label\": \"Intro\",\n                \"colour\": \"red\",");
  text = replaced(text, "\"marks\": {\n", "\"marks\": {\n              \"fermata\": true,\n");
  // At the top level, outside the document, an unknown member is not kept; the comparison below
  // takes it out of the expected text.
  text = replaced(text, "\"format\": \"quillbar\",", "\"format\": \"quillbar\",\n  \"dropped\": 1,");
  DocumentFile f = parseDocumentFile(text);
  ASSERT_TRUE(f.ok) << f.message;
  std::string written = formatDocumentFile(f.doc, f.audio);
  EXPECT_EQ(written, replaced(text, "\n  \"dropped\": 1,", ""));
  EXPECT_EQ(parseDocumentFile(written).doc, f.doc);

  // Edits keep the members where they were; a member set anew goes next to its neighbour.
  Document doc = f.doc;
  // Goes through mut to get an entry that may be changed. The copy may share its entries with
  // f.doc, which must not see the edit.
  Entry& rest = doc.tracks[0].entries.mut(2);
  rest.dotted = true;
  rest.duration = 8;
  Note& first = doc.tracks[0].entries.mut(0).notes[0];
  first.fret = 7;
  first.tech = {"ghost"};
  first.tied = true;
  written = formatDocumentFile(doc, f.audio);
  // The dot, absent before, is written right behind the duration and ahead of the unknown lyric,
  // so the known members keep their usual order around it.
  EXPECT_NE(written.find("\"duration\": 8,\n            \"dotted\": true,\n            \"lyric\": \"la\""),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("\"velocity\": 90,\n                \"fret\": 7,\n                \"tech\": [\n"
                         "                  \"ghost\"\n                ],\n                \"tied\": true\n"),
            std::string::npos)
      << written;
}

TEST(DocumentFile, LaterTracksAreSavedBackUnchanged) {
  // The strings are bare numbers, an entry is plain text and the capo is 99, all of which would be
  // refused in the first track.
  std::string later =
      ",\n      {\n        \"name\": \"Other\",\n        \"tuning\": {\n          \"strings\": [\n"
      "            1,\n            2,\n            3,\n            4\n          ]\n        },\n"
      "        \"entries\": [\n          \"anything\"\n        ],\n        \"capo\": 99\n      }";
  std::string text =
      replaced(kExample, "      }\n    ]\n  },\n  \"audio\"", "      }" + later + "\n    ]\n  },\n  \"audio\"");
  DocumentFile f = parseDocumentFile(text);
  ASSERT_TRUE(f.ok) << f.message;
  // The program works with the first track alone, so the second must travel along outside the list
  // of tracks and still be written back byte for byte.
  EXPECT_EQ(f.doc.tracks.size(), 1u);
  EXPECT_EQ(formatDocumentFile(f.doc, f.audio), text);
  // Later tracks still have to pass the structural test.
  EXPECT_EQ(messageOf(replaced(text, "            3,\n            4\n", "            3\n")),
            std::string(kDamagedQuillbarFile));
}

TEST(DocumentFile, DocumentJsonIsTheDocMember) {
  DocumentFile f = parseDocumentFile(kExample);
  nlohmann::ordered_json doc = documentJson(f.doc);
  EXPECT_EQ(doc, nlohmann::ordered_json::parse(kExample)["doc"]);
  EXPECT_EQ(savedAudioJson(*f.audio), nlohmann::ordered_json::parse(kExample)["audio"]);
  // The song's state must also survive on its own, outside a whole file.
  EXPECT_EQ(savedAudioFromJson(savedAudioJson(*f.audio)), f.audio);
}

TEST(JsonTree, AcceptsExactlyWhatTheJsonLibraryAccepts) {
  // Near misses of the grammar and edge values: numbers that overflow or vanish, the largest
  // unsigned 64-bit integer and the one after it, surrogates in pairs and alone, and UTF-8 that is
  // cut short or out of range.
  const char* const texts[] = {
      " {} ",
      "[1,]",
      "01",
      "-",
      "-0",
      "1.e5",
      "1.5e+3",
      "1e999",
      "1e-400",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775809",
      "\"\\ud83d\\ude00\"",
      "\"\\ud83d\"",
      "\"\\ude00\"",
      "\"\\u00e9\\n\\/\"",
      "\"\\x\"",
      "\"a\tb\"",
      "\"\xc3\xa9\"",
      "\"\xc3\"",
      "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"",
      "[true, false, null]",
      "[tru]",
      "{\"a\" 1}",
      "{\"a\":1,}",
      "{1:2}",
      "[] []",
      "",
      "nul",
      "/* */ 1",
  };
  for (const char* text : texts) {
    JsonTree tree;
    const bool ours = tree.parse(text, 64, 4096);
    // The library decides what is right, so the table holds no verdicts of its own and a new text
    // can simply be added.
    EXPECT_EQ(ours, nlohmann::ordered_json::accept(text)) << text;
    if (ours) {
      // Accepting the same text isn't enough; the values read from it have to match as well.
      EXPECT_EQ(tree.root().toJson(), nlohmann::ordered_json::parse(text)) << text;
    }
  }
  JsonTree tree;
  // The limit on depth is inclusive: 64 levels pass and 65 don't.
  EXPECT_FALSE(tree.parse(std::string(65, '[') + std::string(65, ']'), 64, 4096));
  EXPECT_TRUE(tree.parse(std::string(64, '[') + std::string(64, ']'), 64, 4096));
  // The last argument limits the size of the tree, and an object with three members doesn't fit a
  // limit of 2.
  EXPECT_FALSE(tree.parse(R"({"a":1,"b":2,"c":3})", 64, 2));
}

// The quoted file kept piece by piece stays the whole file quoted, whatever the edits:
// inserts and erases that split, empty and rebuild chunks, notes changed in place, a copy
// of the document edited apart (as undo keeps one), and a document loaded anew.
TEST(QuotedDocumentFile, EqualsTheWholeFileQuotedAfterEveryEdit) {
  // Makes varied entries from a number: every third is a quarter note, every fifth a rest, and
  // every fiftieth starts a section. The quotes in the label are escaped once for the file and
  // again when the file is quoted.
  auto entry = [](int i) {
    Entry e;
    e.duration = i % 3 == 0 ? 4 : 8;
    if (i % 5 != 4) {
      Note n;
      n.string = i % 4;
      n.fret = i % 13;
      e.notes.push_back(n);
    }
    if (i % 50 == 0) e.marks = Marks{SectionMark{"Verse \"" + std::to_string(i) + "\" ♯", false, {}, {}, {}}};
    return e;
  };
  DocumentFile loaded = parseDocumentFile(kExample);
  ASSERT_TRUE(loaded.ok);
  Document doc = loaded.doc;
  std::optional<SavedAudio> audio = SavedAudio{"/songs/a \"b\".ogg", 1.5, std::nullopt, 75};
  // One object serves the whole test, so pieces it kept from earlier calls would show up as soon
  // as they no longer match the document.
  QuotedDocumentFile quoted;
  // Compares with the slow way, which formats the whole file and then quotes it. A failed
  // assertion leaves just this lambda, so the steps after it still run.
  auto check = [&](const char* step) {
    ASSERT_EQ(quoted.text(doc, audio), formatJsonString(formatDocumentFile(doc, audio))) << step;
  };
  check("as read");
  EntryList& list = doc.tracks[0].entries;
  for (int i = 0; i < 700; ++i) list.push_back(entry(i));
  check("grown");
  unsigned seed = 7;
  // A small generator written out here gives the same steps with each standard library. The
  // multiplication may wrap, which is defined for unsigned numbers, and the division drops the low
  // bits, which repeat after a short cycle. n must not be 0, hence the checks for an empty list
  // below.
  auto next = [&seed](std::size_t n) { return (seed = seed * 1103515245u + 12345u) / 65536u % n; };
  Document kept;
  for (int step = 0; step < 300; ++step) {
    switch (next(6)) {
      case 0:
        // With size() + 1 choices the new entry can also go behind the last one.
        list.insert(next(list.size() + 1), entry(step));
        break;
      case 1:
        if (!list.empty()) list.erase(next(list.size()));
        break;
      case 2:
        if (!list.empty()) list.mut(next(list.size())).duration = 16;
        break;
      case 3: {
        // The start may equal the size, which erases nothing; the end is capped at the size, so up
        // to 89 entries go at once and whole chunks can disappear.
        std::size_t from = next(list.size() + 1);
        list.erase(from, std::min(list.size(), from + next(90)));
        break;
      }
      case 4:
        // From here on a write to the list has to copy the chunk it touches, and the quoted text
        // must follow doc and not the copy kept here.
        kept = doc;  // shares every chunk until one side writes
        break;
      default:
        // Odd steps remove the song and even steps set one, so the end of the file changes while
        // the entries stay the same.
        audio = step % 2 ? std::nullopt : std::optional<SavedAudio>(SavedAudio{"/s.ogg", {}, {}, 50});
    }
    check(("step " + std::to_string(step)).c_str());
  }
  list.clear();
  check("emptied");
  // The entries now come from another parse and share nothing with the earlier list, so none of
  // the pieces kept for that one may be used by mistake.
  doc = parseDocumentFile(kExample).doc;
  check("read again");
}
