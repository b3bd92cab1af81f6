/*
 * Reads written key names into the same key events that a real key press gives. A script is cut at
 * blanks into tokens, each token is cut at plus signs, and the last piece names the key while the
 * earlier ones set modifier flags. The first piece that is not understood ends the reading with a
 * message that quotes it.
 */
#include "core/editor/key_token.h"

#include <cctype>

#include "core/score/typed_text.h"

namespace qb {

namespace {

const char* namedKeyCode(const std::string& name) {
  static const std::pair<const char*, const char*> table[] = {
      {"Space", "Space"},
      {"Return", "Enter"},
      {"Tab", "Tab"},
      {"Esc", "Escape"},
      {"Backspace", "Backspace"},
      {"Delete", "Delete"},
      {"CapsLock", "CapsLock"},
      {"Left", "ArrowLeft"},
      {"Right", "ArrowRight"},
      {"Up", "ArrowUp"},
      {"Down", "ArrowDown"},
      {"`", "Backquote"},
      {"-", "Minus"},
      {"=", "Equal"},
      {".", "Period"},
      {"'", "Quote"},
      {";", "Semicolon"},
      {"/", "Slash"},
      {"\\", "Backslash"},
      {"[", "BracketLeft"},
      {"]", "BracketRight"},
  };
  for (const auto& [n, code] : table)
    if (name == n) return code;
  return nullptr;
}

// Named keys are tried first, then single digits and letters: "3" gives Digit3, and both "z" and
// "Z" give KeyZ without implying Shift. An empty result means the name is unknown.
std::string keyCode(const std::string& name) {
  if (const char* code = namedKeyCode(name)) return code;
  if (name.size() == 1) {
    // The cast matters because std::isalpha and std::toupper are undefined for negative char
    // values.
    unsigned char c = static_cast<unsigned char>(name[0]);
    if (c >= '0' && c <= '9') return std::string("Digit") + name;
    if (std::isalpha(c)) return std::string("Key") + static_cast<char>(std::toupper(c));
  }
  return "";
}

}  // namespace

KeyTokenResult parseKeyToken(const std::string& token, const std::string& platform) {
  KeyTokenResult result;
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = token.find('+', start);
    if (plus == std::string::npos) {
      pieces.push_back(token.substr(start));
      break;
    }
    pieces.push_back(token.substr(start, plus - start));
    start = plus + 1;
  }
  // There is at least one piece, even for an empty token. A token that ends in a plus sign leaves
  // an empty name here and is refused as an unknown key.
  const std::string& name = pieces.back();
  std::string code = keyCode(name);
  if (code.empty()) {
    result.message = "unknown key \"" + name + "\" in \"" + token + "\"";
    return result;
  }
  KeyEvent event;
  event.code = code;
  // Modifiers may come in any order and may repeat. Mod sets meta on "mac" and ctrl on other
  // platforms, so one script suits both.
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    const std::string& mod = pieces[i];
    if (mod == "Shift")
      event.shift = true;
    else if (mod == "Ctrl")
      event.ctrl = true;
    else if (mod == "Alt" || mod == "Opt")
      event.alt = true;
    else if (mod == "Cmd")
      event.meta = true;
    else if (mod == "Mod")
      (platform == "mac" ? event.meta : event.ctrl) = true;
    else {
      result.message = "unknown modifier \"" + mod + "\" in \"" + token + "\"";
      return result;
    }
  }
  result.ok = true;
  result.event = event;
  return result;
}

KeyScriptResult parseKeyScript(const std::string& text, const std::string& platform) {
  KeyScriptResult result;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isBlank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !isBlank(text[i])) ++i;
    // Reached when only blanks were left, so trailing blanks add no empty token.
    if (i == start) break;
    std::string token = text.substr(start, i - start);
    KeyTokenResult parsed = parseKeyToken(token, platform);
    if (!parsed.ok) {
      result.message = parsed.message;
      // A failed script returns no tokens, so a caller cannot run half of it.
      result.tokens.clear();
      return result;
    }
    result.tokens.push_back(KeyScriptToken{token, parsed.event});
  }
  result.ok = true;
  return result;
}

}  // namespace qb
