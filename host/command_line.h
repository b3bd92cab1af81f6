#pragma once
// The program's command line: nothing, the path of one document to open at start-up,
// or a question about the program itself (--help, --version) answered without a window.
#include <optional>
#include <string>
#include <vector>

namespace qb::host {

enum class LineAction { open, help, version, wrong };

struct CommandLine {
  LineAction action = LineAction::open;
  std::optional<std::string> file;  // the document to open instead of an empty one
};

inline constexpr const char* kUsage = "usage: quillbar [FILE]\n";

// What --help prints: the usage and what the program does with its one argument.
std::string helpText();
std::string versionText(const std::string& version);

// `args` without the program name. The path is taken as given, never expanded or
// interpreted; a relative one is made absolute against `workingFolder`, so the page
// can find a song saved beside the document and the name stays valid whatever the
// web view's own folder is. "--" before a path lets a file be named like an option.
CommandLine parseCommandLine(const std::vector<std::string>& args, const std::string& workingFolder);

}  // namespace qb::host
