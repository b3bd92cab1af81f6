/*
 * Exports one score or document to standard output in the chosen format. runExport reads the
 * arguments and takes one of two routes: Guitar Pro or MIDI output, and input with a foreign
 * extension, hand the process over to node, while the rest is read whole, parsed and formatted
 * here. The exit status is 2 for bad usage and 1 when reading, parsing or starting the converter
 * fails.
 */
#include "tools/cli/export.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/file/document_file.h"
#include "core/file/text_tab.h"
#include "core/notation/score_text.h"

namespace {

constexpr const char* kUsage = "usage: quillbar-cli export --to tex|txt|quillbar|gp|mid FILE\n";

// Scores from other programs, read with the notation engine's importers.
bool isForeignScore(const std::string& path) {
  static const char* kExtensions[] = {"gp3", "gp4", "gp5", "gpx", "gp", "musicxml", "xml", "mxl", "capx"};
  const std::size_t dot = path.rfind('.'), slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: "/a.gp/song" has no extension, while
  // "/a/song.GP" gives "gp".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = path.substr(dot + 1);
  // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* e : kExtensions)
    if (ext == e) return true;
  return false;
}

bool exists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// The source tree holding tools/score-convert.mjs: QUILLBAR_ROOT, else the folder above
// the one this program was built into, else where this file was compiled from.
std::string sourceRoot() {
  const std::string script = "/tools/score-convert.mjs";
  if (const char* env = std::getenv("QUILLBAR_ROOT"); env && exists(std::string(env) + script)) return env;
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n > 0) {
    // readlink adds no terminator, so the length comes from n.
    std::string exe(buf.data(), static_cast<std::size_t>(n));
    // Two cuts at the last slash: /src/build/quillbar-cli gives dir /src/build and up /src.
    std::string dir = exe.substr(0, exe.rfind('/'));
    std::string up = dir.substr(0, dir.rfind('/'));
    if (exists(up + script)) return up;
  }
  std::string here = __FILE__;
  const std::size_t at = here.rfind("/tools/cli/");
  if (at != std::string::npos && exists(here.substr(0, at) + script)) return here.substr(0, at);
  return "";
}

// Foreign scores and Guitar Pro or MIDI files need the notation engine, which runs in
// node: the same importer and exporters as the page, through tools/score-convert.mjs.
int exportThroughNode(const std::string& to, const std::string& file) {
  const std::string root = sourceRoot();
  if (root.empty()) {
    std::fputs(
        "quillbar-cli: this export needs the notation engine, and tools/score-convert.mjs was not found "
        "(set QUILLBAR_ROOT to the Quillbar source tree with its page build)\n",
        stderr);
    return 1;
  }
  const std::string script = root + "/tools/score-convert.mjs";
  const char* args[] = {"node", script.c_str(), "--to", to.c_str(), file.c_str(), nullptr};
  // On success execvp does not return: node takes over this process, and its exit status is what
  // the caller sees. The lines below run only when node could not be started.
  execvp("node", const_cast<char* const*>(args));
  std::fprintf(stderr, "quillbar-cli: this export needs node (Node.js 20 or later) on the PATH: %s\n",
               std::strerror(errno));
  return 1;
}

bool readFile(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return false;
  }
  std::ostringstream buf;
  // An empty file is no error here: only buf gets its fail bit, and text becomes empty.
  buf << in.rdbuf();
  if (in.bad()) {
    error = std::strerror(errno);
    return false;
  }
  text = buf.str();
  return true;
}

}  // namespace

int runExport(int argc, char** argv) {
  std::string to, file;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A --to without a value falls past this test and ends in the usage message, as a second file
    // name does.
    if (arg == "--to" && i + 1 < argc) {
      to = argv[++i];
    } else if (arg.rfind("--to=", 0) == 0) {
      to = arg.substr(5);
    } else if (file.empty() && (arg.empty() || arg[0] != '-' || arg == "-")) {
      file = arg;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (file.empty() || (to != "tex" && to != "txt" && to != "quillbar" && to != "gp" && to != "mid")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The extension decides, not the content, so "--to tex song.gp" goes to node too. Standard input
  // ("-") has no extension and is foreign to neither tex, txt nor quillbar output.
  if (to == "gp" || to == "mid" || isForeignScore(file)) {
    // Replacing the process drops whatever stdio still holds in its buffer.
    std::fflush(stdout);
    return exportThroughNode(to, file);
  }

  std::string text, error;
  if (file == "-") {
    std::ostringstream buf;
    buf << std::cin.rdbuf();
    text = buf.str();
  } else if (!readFile(file, text, error)) {
    std::fprintf(stderr, "Couldn't read %s: %s\n", file.c_str(), error.c_str());
    return 1;
  }

  qb::DocumentFile read = qb::parseDocumentFile(text);
  if (!read.ok) {
    std::fprintf(stderr, "%s\n", read.message.c_str());
    return 1;
  }
  std::string out;
  if (to == "tex")
    out = qb::scoreText(read.doc);
  else if (to == "txt")
    out = qb::textTab(read.doc);
  else
    out = qb::formatDocumentFile(read.doc, read.audio);
  // Output is buffered, so a full disk may show only at the flush, which then makes the status 1.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
