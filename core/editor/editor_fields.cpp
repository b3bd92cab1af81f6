// Entry fields: chord, fingering, repeat count and string modifier.
#include "core/editor/editor.h"

namespace qb {

void Editor::openChordField() {}
void Editor::openFingeringField() {}
void Editor::fieldKey(const KeyEvent&, const KeyResolution&) {}
std::string Editor::fieldText() const { return ""; }
void Editor::openStringModifierField(const std::string&) {}
void Editor::showStringModifiers() {}
void Editor::resetStringModifiers() {}

}  // namespace qb
