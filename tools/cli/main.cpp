// quillbar-cli: batch export and scripted editing on the engine, without a window.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/api/json_records.h"
#include "core/editor/key_token.h"
#include "tools/cli/export.h"
#include "tools/cli/notes.h"
#include "tools/cli/run.h"

namespace {

// `quillbar-cli keys TOKEN…`: the key presses the engine reads the tokens as, one JSON
// record each, so a driver of the real window presses keys without a token grammar of its own.
int runKeys(int argc, char** argv) {
  // Joins the arguments with single spaces into one script, so `keys a b` and `keys "a b"` read
  // the same.
  std::string text;
  for (int i = 1; i < argc; ++i) text += std::string(i > 1 ? " " : "") + argv[i];
  const qb::KeyScriptResult parsed = qb::parseKeyScript(text, "linux");
  if (!parsed.ok) {
    std::fprintf(stderr, "quillbar-cli keys: %s\n", parsed.message.c_str());
    // The array is built only after the whole script has parsed, so a failure leaves standard
    // output empty.
    return 2;
  }
  qb::Json out = qb::Json::array();
  for (const qb::KeyScriptToken& t : parsed.tokens) out.push_back(qb::keyEventJson(t.event));
  std::puts(out.dump().c_str());
  return 0;
}

}  // namespace

// Goes to standard output when asked for with --help, and to standard error with status 2 when the
// command line is not understood.
constexpr const char* kUsage =
    "usage: quillbar-cli export --to tex|txt|quillbar|gp|mid FILE\n"
    "       quillbar-cli run [--platform mac|windows|linux] [--doc FILE] < steps.json\n"
    "       quillbar-cli keys TOKEN...\n"
    "       quillbar-cli notes SONG [--from SECONDS] [--to SECONDS] [--tuning NAME]\n"
    "       quillbar-cli --help | --version\n";

// Printed straight after kUsage; the leading newline makes the blank line between them.
constexpr const char* kHelp =
    "\n"
    "export  prints FILE, a Quillbar document or a Guitar Pro, MusicXML or Capella score, as\n"
    "        notation text (tex), plain-text tab (txt), the document file as this version\n"
    "        writes it (quillbar), Guitar Pro 7 (gp) or MIDI (mid)\n"
    "run     drives one editor with a JSON array of key and command steps read from\n"
    "        standard input and prints the outcome as one JSON object\n"
    "keys    prints the key presses the key tokens stand for, as JSON\n"
    "notes   prints the notes heard in SONG (WAV, FLAC, MP3, Ogg...), one JSON object a line:\n"
    "        start, end (seconds), pitch (MIDI), cents, confidence (0 to 1), and the string and\n"
    "        fret that reach it lowest on the tuning (default bass EADG; null when none does)\n";

// Picks the subcommand by argv[1] and passes on argc - 1 and argv + 1, so each handler finds its
// own name in argv[0] and its arguments from index 1: `quillbar-cli keys a` reaches runKeys with
// argc 2. The handler's return value becomes the exit status.
int main(int argc, char** argv) {
  // Counts only as the sole argument: `--help export` falls through to the usage error below.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("quillbar-cli %s\n", QUILLBAR_VERSION);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "run") == 0) return qb::runSteps(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "export") == 0) return runExport(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "keys") == 0) return runKeys(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "notes") == 0) return runNotes(argc - 1, argv + 1);
  // Reached with no arguments or an unknown first one. Standard output stays empty for callers
  // that parse it.
  std::fputs(kUsage, stderr);
  return 2;
}
