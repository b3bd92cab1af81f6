/*
 * Turns the program's arguments into one action with an optional file, and supplies the texts for
 * --help and --version. The parser only decides and does no printing or file access itself.
 */
#include "host/command_line.h"

namespace qb::host {

std::string helpText() {
  return std::string(kUsage) +
         "\n"
         "Quillbar: a tablature and notation editor for bass and guitar, driven from the keyboard.\n"
         "Opens FILE (a .quillbar document, or a Guitar Pro, MusicXML or Capella score) in a new\n"
         "window, or an empty document when none is given.\n"
         "\n"
         "  --help     print this text and exit\n"
         "  --version  print the version and exit\n"
         "  --         take the next argument as FILE even when it starts with -\n"
         "\n"
         "Batch export and scripted editing: quillbar-cli --help\n";
}

std::string versionText(const std::string& version) { return "quillbar " + version + "\n"; }

CommandLine parseCommandLine(const std::vector<std::string>& args, const std::string& workingFolder) {
  // A copy, so that a leading "--" can be dropped; "-- --help" then opens a file of that name.
  std::vector<std::string> rest = args;
  if (!rest.empty() && rest.front() == "--") {
    rest.erase(rest.begin());
  } else if (rest.size() == 1 && (rest.front() == "--help" || rest.front() == "-h")) {
    return {LineAction::help, std::nullopt};
  } else if (rest.size() == 1 && rest.front() == "--version") {
    return {LineAction::version, std::nullopt};
  } else if (!rest.empty() && rest.front().starts_with("--")) {
    // Also catches "--help" or "--version" followed by more arguments. A single dash, as in "-x",
    // passes as a file name.
    return {LineAction::wrong, std::nullopt};
  }
  if (rest.empty()) return {};
  if (rest.size() > 1) return {LineAction::wrong, std::nullopt};
  const std::string& path = rest.front();
  // "a.quillbar" in "/home/u" becomes "/home/u/a.quillbar"; without a working folder the path
  // stays relative.
  if (path.empty() || path.front() == '/' || workingFolder.empty()) return {LineAction::open, path};
  std::string folder = workingFolder;
  if (folder.back() != '/') folder += '/';
  return {LineAction::open, folder + path};
}

}  // namespace qb::host
