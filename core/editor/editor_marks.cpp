// Structural marks: repeats, endings, bar-repeat signs, sections, changes, pickup.
#include "core/editor/editor.h"

namespace qb {

void Editor::openRepeat() {}
void Editor::commitCount() {}
void Editor::toggleEnding() {}
void Editor::addBarRepeat() {}
void Editor::addSection(const std::map<std::string, std::string>&) {}
void Editor::removeSection() {}
void Editor::barChange(const ChangeMark&, const std::string&) {}
void Editor::setPickup(const std::string&) {}
void Editor::barChangeCommand(const std::string&, const std::map<std::string, std::string>&) {}

}  // namespace qb
