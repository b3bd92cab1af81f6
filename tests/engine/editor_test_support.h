#pragma once
// Helpers for driving an Editor with key tokens in tests.
#include <string>
#include <vector>

#include "core/editor/editor.h"
#include "core/editor/key_token.h"

namespace qb::test {

inline std::vector<std::string> press(Editor& editor, const std::string& token, bool capsLock = false,
                                      bool repeat = false) {
  KeyTokenResult parsed = parseKeyToken(token, editor.platform);
  if (!parsed.ok) return {"bad token " + token};
  KeyEvent event = parsed.event;
  event.capsLock = capsLock;
  event.repeat = repeat;
  if (!editor.claims(event)) return {"unclaimed " + token};
  return editor.key(event);
}

// Presses every whitespace-separated token; answers the notices of the last one.
inline std::vector<std::string> type(Editor& editor, const std::string& script) {
  std::vector<std::string> last;
  KeyScriptResult r = parseKeyScript(script, editor.platform);
  for (const auto& t : r.tokens) last = press(editor, t.token);
  return last;
}

inline Note note(int string, int fret, std::vector<std::string> tech = {}) {
  Note n;
  n.string = string;
  n.fret = fret;
  n.tech = std::move(tech);
  return n;
}

}  // namespace qb::test
