#pragma once
// The program's command line: nothing, or the path of one document to open at start-up.
#include <optional>
#include <string>
#include <vector>

namespace qb::host {

struct CommandLine {
  bool ok = true;                   // false: not a form the program takes
  std::optional<std::string> file;  // the document to open instead of an empty one
};

inline constexpr const char* kUsage = "usage: quillbar [FILE]\n";

// `args` without the program name. The path is taken as given, never expanded or
// interpreted; a relative one is made absolute against `workingFolder`, so the page
// can find a song saved beside the document and the name stays valid whatever the
// web view's own folder is.
CommandLine parseCommandLine(const std::vector<std::string>& args, const std::string& workingFolder);

}  // namespace qb::host
