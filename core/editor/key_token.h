#pragma once
// Key tokens of the scripted key runs ("Shift+3", "Mod+Z", "Esc") read into key presses.
#include <string>
#include <vector>

#include "core/editor/keymap.h"

namespace qb {

struct KeyTokenResult {
  bool ok = false;
  KeyEvent event;       // code and the four modifier flags
  std::string message;  // why the token was refused
};

struct KeyScriptToken {
  std::string token;
  KeyEvent event;
};

struct KeyScriptResult {
  bool ok = false;
  std::vector<KeyScriptToken> tokens;
  std::string message;
};

KeyTokenResult parseKeyToken(const std::string& token, const std::string& platform);
// Splits at whitespace; fails at the first token that does not parse.
KeyScriptResult parseKeyScript(const std::string& text, const std::string& platform);

}  // namespace qb
