#include "tools/cli/export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "files/document_file.h"
#include "files/text_tab.h"
#include "view/score_text.h"

namespace {

constexpr const char* kUsage = "usage: quillbar-cli export --to tex|txt|quillbar FILE\n";

bool readFile(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return false;
  }
  std::ostringstream buf;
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
  if (file.empty() || (to != "tex" && to != "txt" && to != "quillbar")) {
    std::fputs(kUsage, stderr);
    return 2;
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
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
