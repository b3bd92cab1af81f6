/*
 * Holds the command table, finds and searches commands in it, and converts bend amounts between
 * text and number. A command is reached by its exact id through findCommand or by typed words
 * through searchCommands; both return pointers into the one table. Most rows carry a function that
 * calls the Editor with the typed arguments, while rows such as "save" give an id like "file.save"
 * instead. Bend amounts count quarter steps: parseBendAmount reads them and bendName writes them.
 */
#include "core/editor/commands.h"

#include "core/editor/editor.h"
#include "core/score/typed_text.h"

namespace qb {

// Built at the first call and constant from then on, which is why pointers to its rows may be
// kept. A row's fields are matched by position: id, title, search keywords, arguments, the dotted
// id or an empty text, then the function. The names passed to argText must be spelled like the
// argument names in the same row.
const std::vector<Command>& commandTable() {
  using A = const CommandArgs&;
  // One row per command, as the palette lists them.
  // clang-format off
  static const std::vector<Command> table = {
      {"section", "Section marker\u2026", "exercise label double barline time key tempo",
       {{"label", "Label", "Exercise 2", false},
        {"time", "Time signature", "unchanged, e.g. 3/4", true},
        {"keySig", "Key", "unchanged, e.g. G or Bb", true},
        {"tempo", "Tempo (bpm)", "unchanged, e.g. 90", true},
        {"newLine", "Start on a new line", "yes (type no for a song section)", true}},
       "", [](Editor& e, A a) { e.addSection(a); }},
      {"removeSection", "Remove section marker", "delete exercise", {}, "", [](Editor& e, A) { e.removeSection(); }},
      {"timeSignature", "Time signature\u2026", "meter", {{"time", "Time signature", "3/4, 6/8, 7/8\u2026", false}}, "",
       [](Editor& e, A a) { e.timeSignatureCommand(argText(a, "time")); }},
      {"keySignature", "Key signature\u2026", "sharps flats", {{"keySig", "Key", "G, Bb, F#\u2026 (major key)", false}}, "",
       [](Editor& e, A a) { e.keySignatureCommand(argText(a, "keySig")); }},
      {"tempo", "Tempo\u2026", "bpm speed", {{"bpm", "Tempo (bpm)", "20\u2013400", false}}, "",
       [](Editor& e, A a) { e.tempoCommand(argText(a, "bpm")); }},
      {"pickup", "Pickup bar\u2026", "anacrusis upbeat", {{"beats", "Beats", "1, 2, 1.5\u2026 or 0 for none", false}}, "",
       [](Editor& e, A a) { e.setPickup(argText(a, "beats")); }},
      {"tuplet", "Tuplet\u2026", "triplet quintuplet sextuplet septuplet",
       {{"size", "Notes in the group", "3, 5, 6 or 7", false}}, "",
       [](Editor& e, A a) { e.tupletCommand(argText(a, "size")); }},
      {"bendAmount", "Bend amount\u2026", "bend step", {{"amount", "Steps", "1/4, 1/2, 1, 1 1/2 or 2", false}}, "",
       [](Editor& e, A a) { e.bendAmountCommand(argText(a, "amount")); }},
      {"tuning", "Tuning\u2026", "preset instrument bass guitar drop strings",
       {{"tuning", "Tuning", "Drop D, BEADG, Guitar standard\u2026 or pitches: D A D G", false}}, "",
       [](Editor& e, A a) { e.tuningCommand(argText(a, "tuning")); }},
      {"tuneString", "Tune one string\u2026", "tuning custom pitch",
       {{"string", "String", "E, A, D, G, B (low)\u2026", false}, {"pitch", "New pitch", "D, C#, Bb0\u2026", false}}, "",
       [](Editor& e, A a) { e.tuneStringCommand(argText(a, "string"), argText(a, "pitch")); }},
      {"capo", "Capo\u2026", "", {{"fret", "Fret", "2, 5\u2026 or 0 for none", false}}, "",
       [](Editor& e, A a) { e.capoCommand(argText(a, "fret")); }},
      {"transpose", "Transpose\u2026", "semitones up down",
       {{"semitones", "Semitones", "2 up, -3 down (selection, else everything)", false}}, "",
       [](Editor& e, A a) { e.transposeCommand(argText(a, "semitones")); }},
      {"stringModifier", "String modifier\u2026", "keys shift ctrl alt option customize",
       {{"string", "String", "E, A, D, G, C, B (low)\u2026", false}}, "",
       [](Editor& e, A a) { e.openStringModifierField(argText(a, "string")); }},
      {"showStringModifiers", "Show string modifiers", "keys shift ctrl alt option", {}, "",
       [](Editor& e, A) { e.showStringModifiers(); }},
      {"resetStringModifiers", "Reset string modifiers", "keys default", {}, "",
       [](Editor& e, A) { e.resetStringModifiers(); }},
      {"pluckPattern", "Apply plucking pattern\u2026", "fingering pima right hand fill",
       {{"pattern", "Pattern", "im, mi, pima\u2026", false}}, "",
       [](Editor& e, A a) { e.applyPluckPattern(argText(a, "pattern")); }},
      {"metronome", "Metronome on/off", "click", {}, "", [](Editor& e, A) { e.toggle(e.modes.metronome, "Metronome"); }},
      {"countIn", "Count-in on/off", "count in click", {}, "", [](Editor& e, A) { e.toggle(e.modes.countIn, "Count-in"); }},
      {"exportPdf", "Export PDF\u2026", "print", {}, "", [](Editor& e, A) { e.effect("print"); }},
      {"exportGp", "Export Guitar Pro\u2026", "gp gp7 file", {}, "", [](Editor& e, A) { e.effect("exportGp"); }},
      {"exportText", "Export text tab\u2026", "ascii txt plain", {}, "", [](Editor& e, A) { e.effect("exportText"); }},
      {"exportMidi", "Export MIDI", "mid smf midi file", {}, "", [](Editor& e, A) { e.effect("exportMidi"); }},
      {"loadAudio", "Load audio\u2026", "song mp3 wav m4a open transcribe", {}, "", [](Editor& e, A) { e.effect("loadAudio"); }},
      {"clearLoop", "Clear loop", "audio", {}, "", [](Editor& e, A) { e.clearLoop(); }},
      {"closeAudio", "Close audio", "song unload remove", {}, "", [](Editor& e, A) { e.closeAudio(); }},
      {"noteFromSong", "Note from song", "audio hear pitch detect transcribe playhead", {}, "audio.noteFromSong"},
      {"notesFromLoop", "Notes from loop", "audio hear pitch detect transcribe selection", {}, "",
       [](Editor& e, A) { e.notesFromLoop(); }},
      {"reconnectAudio", "Reconnect audio", "silent sound no fix restart", {}, "", [](Editor& e, A) { e.effect("reconnectAudio"); }},
      {"save", "Save", "", {}, "file.save"},
      {"saveAs", "Save as\u2026", "", {}, "file.saveAs"},
      {"open", "Open\u2026", "", {}, "file.open"},
      {"new", "New document", "", {}, "file.new"},
      {"recoveredDocuments", "Recovered documents\u2026", "crash unsaved restore lost", {}, "",
       [](Editor& e, A) { e.effect("recoveredDocuments"); }},
      {"closeWindow", "Close window", "exit", {}, "file.close"},
      {"quit", "Quit", "exit close", {}, "file.quit"},
      {"help", "Help", "guide manual keys shortcuts how", {}, "", [](Editor& e, A) { e.effect("help"); }},
  };
  // clang-format on
  return table;
}

// A plain scan in table order that returns null for an unknown id. With two rows of the same id
// the first would hide the second, so ids must stay unique.
const Command* findCommand(const std::string& id) {
  for (const Command& c : commandTable())
    if (c.id == id) return &c;
  return nullptr;
}

namespace {

// Words of a command: runs of a-z, 0-9 and "/"; everything else separates.
std::vector<std::string> commandWords(const Command& c) {
  // The blank keeps the last word of the title apart from the first keyword; without it "Clear
  // loop" and "audio" would give "loopaudio".
  std::string text = lowerAscii(c.title + " " + c.keywords);
  std::vector<std::string> words;
  std::string word;
  for (char ch : text) {
    bool inWord = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '/';
    if (inWord) {
      word += ch;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  // The last word has no separator after it when the text ends in a letter or digit, so it is
  // added here.
  if (!word.empty()) words.push_back(word);
  return words;
}

std::vector<std::string> queryWords(const std::string& query) {
  std::vector<std::string> words;
  std::string word;
  for (char ch : lowerAscii(query)) {
    if (isBlank(ch)) {
      // Several blanks in a row, or blanks at either end, add no empty words, so a query of blanks
      // alone gives an empty list.
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += ch;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

bool endsWith(const std::string& s, const std::string& tail) {
  // The size test comes first because the subtraction is unsigned and would wrap for a text
  // shorter than the tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// A command matches when each query word begins one of its words, in any order, and two query
// words may match the same one. "pro gui" finds "Export Guitar Pro" through "pro" and "guitar".
// Matches keep the table's order and are not ranked.
std::vector<const Command*> searchCommands(const std::string& query) {
  std::vector<std::string> wanted = queryWords(query);
  std::vector<const Command*> out;
  for (const Command& c : commandTable()) {
    std::vector<std::string> words = commandWords(c);
    // Starts true, so an empty query passes each command and returns the whole table.
    bool all = true;
    for (const std::string& q : wanted) {
      bool found = false;
      // The comparison covers at most the length of the command word, so a longer query word
      // fails: "temp" matches "tempo", but "tempos" does not.
      for (const std::string& w : words)
        if (w.compare(0, q.size(), q) == 0) {
          found = true;
          break;
        }
      if (!found) {
        all = false;
        break;
      }
    }
    if (all) out.push_back(&c);
  }
  return out;
}

// Lowercases and trims the text, takes off one unit word and looks up the rest, with no
// arithmetic. "1 1/2 Steps" becomes "1 1/2" and gives 6. A text without a row, such as "3/4",
// gives none.
std::optional<int> parseBendAmount(const std::string& text) {
  std::string t = lowerAscii(trimText(text));
  for (const char* tail : {"steps", "step"}) {
    // The unit needs no blank before it, so "2steps" also gives 8. The word "step" alone leaves an
    // empty text, which has no row and gives none.
    if (endsWith(t, tail)) {
      t = trimText(t.substr(0, t.size() - std::string(tail).size()));
      break;
    }
  }
  struct Row {
    const char* text;
    int amount;
  };
  // Texts are compared exactly, so each accepted spelling needs its own row, in lowercase because
  // the input has been lowercased. The amount is four times the number of steps: 1.5 steps are 6.
  static const Row rows[] = {{"quarter", 1}, {"1/4", 1},    {"0.25", 1},    {"half", 2},  {"1/2", 2},
                             {"0.5", 2},     {"\u00bd", 2}, {"full", 4},    {"whole", 4}, {"1", 4},
                             {"1 1/2", 6},   {"1.5", 6},    {"1\u00bd", 6}, {"2", 8}};
  for (const Row& r : rows)
    if (t == r.text) return r.amount;
  return std::nullopt;
}

// Each name returned here can be typed back: parseBendAmount reads "half step" as 2 and "1 1/2
// steps" as 6.
std::string bendName(int amount) {
  switch (amount) {
    case 1:
      return "1/4 step";
    case 2:
      return "half step";
    case 6:
      return "1 1/2 steps";
    case 8:
      return "2 steps";
    // Takes 4 and also any amount without a case above, so a new amount in parseBendAmount needs
    // its own case here or it would be named a full step.
    default:
      return "full step";
  }
}

}  // namespace qb
