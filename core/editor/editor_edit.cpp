// Caret, selection and editing operations.
#include "core/editor/editor.h"

namespace qb {

void Editor::moveCursor(int step) {
  const int target = cursor + step;
  if (target < 0) return refuse("At the start");
  if (target > entryCount()) return refuse("At the end");
  cursor = target;
}

void Editor::cursorLeft() {
  anchor.reset();
  moveCursor(-1);
}

void Editor::cursorRight() {
  anchor.reset();
  moveCursor(+1);
}

void Editor::selectLeft() {
  if (!anchor) anchor = cursor;
  moveCursor(-1);
  if (anchor == cursor) anchor.reset();
}

void Editor::selectRight() {
  if (!anchor) anchor = cursor;
  moveCursor(+1);
  if (anchor == cursor) anchor.reset();
}

void Editor::selectBarLeft() {}
void Editor::selectBarRight() {}
void Editor::backspace() {}
void Editor::remove(int, int) {}
void Editor::copy() {}
void Editor::paste() {}
void Editor::duplicate() {}
void Editor::toggleTechnique(const std::string&) {}
void Editor::flipSpelling() {}
void Editor::moveString(int) {}

}  // namespace qb
