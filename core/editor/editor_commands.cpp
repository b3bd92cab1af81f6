// Palette commands.
#include "core/editor/editor.h"

namespace qb {

std::vector<std::string> Editor::runCommand(const std::string&, const std::map<std::string, std::string>&) {
  notices.clear();
  return notices;
}

void Editor::applyPluckPattern(const std::string&) {}

}  // namespace qb
