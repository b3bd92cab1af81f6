/*
 * Reads a JSON text by recursive descent in one pass and appends each value to a flat node array,
 * where children are linked by index and 0 can mean none because node 0 is the root. Reader writes
 * straight into the tree; its strings are views, either into the input or into decoded_ when
 * escapes had to be resolved. A failed parse leaves a single null node in place of the partial
 * tree. Ref then follows the first and next links to look up members, widen numbers or copy a
 * subtree into an nlohmann value.
 */
#include "core/file/json_tree.h"

#include <charconv>
#include <cmath>
#include <clocale>
#include <cstdlib>

namespace qb {

// Bytes past the end read as 0, which is no continuation byte, so a sequence cut off by the end of
// the text yields 0 without a bounds check per case. Lead bytes 0x80 to 0xC1 and above 0xF4 match
// no range and yield 0 too.
std::size_t utf8Length(std::string_view s, std::size_t i) {
  auto at = [&](std::size_t k) -> unsigned { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  auto cont = [&](std::size_t k) { return (at(k) & 0xC0u) == 0x80u; };
  unsigned c = at(0);
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned c1 = at(1);
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 > 0x9F) return 0;  // surrogate
    return cont(1) && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned c1 = at(1);
    // Below 0x90 the code point would fit in three bytes; after 0xF4, a byte above 0x8F would pass
    // U+10FFFF.
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 > 0x8F) return 0;
    return cont(1) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

class JsonTree::Reader {
 public:
  Reader(std::string_view s, JsonTree& tree, int maxDepth, std::uint32_t maxMembers)
      : s_(s), tree_(tree), maxDepth_(maxDepth), maxMembers_(maxMembers) {}

  bool document() {
    std::uint32_t root;
    if (!value(root, 0)) return false;
    space();
    return p_ == s_.size();
  }

 private:
  using Kind = JsonTree::Kind;

  void space() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) ++p_;
  }
  bool digit() const { return p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9'; }
  bool literal(std::string_view word) {
    if (s_.substr(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }
  JsonTree::Node& node(std::uint32_t i) { return tree_.nodes_[i]; }

  // Appends the node before reading its contents, so a parent precedes its children and the root
  // gets index 0. On false the position and the nodes are left half done, and parse discards them.
  bool value(std::uint32_t& out, int depth) {
    space();
    if (p_ >= s_.size()) return false;
    out = static_cast<std::uint32_t>(tree_.nodes_.size());
    tree_.nodes_.emplace_back();
    // Kept as an index because reading a child appends to nodes_ and may move them; a Node
    // reference held across that call would dangle.
    const std::uint32_t self = out;
    switch (s_[p_]) {
      case '{':
      case '[': {
        const bool object = s_[p_] == '{';
        const char close = object ? '}' : ']';
        // The root is at depth 0, so a maxDepth of 1 admits [1] but not [[1]], and 0 admits
        // scalars alone.
        if (depth >= maxDepth_) return false;
        ++p_;
        node(self).kind = object ? Kind::Object : Kind::Array;
        space();
        if (p_ < s_.size() && s_[p_] == close) {
          ++p_;
          return true;
        }
        std::uint32_t previous = 0, count = 0;
        for (;;) {
          std::string_view key;
          if (object) {
            space();
            if (p_ >= s_.size() || s_[p_] != '"' || !string(key)) return false;
            space();
            if (p_ >= s_.size() || s_[p_] != ':') return false;
            ++p_;
          }
          std::uint32_t child;
          if (!value(child, depth + 1)) return false;
          node(child).key = key;
          if (previous != 0)
            node(previous).next = child;
          else
            node(self).first = child;
          previous = child;
          if (++count > maxMembers_ && object) return false;
          space();
          if (p_ >= s_.size()) return false;
          // A comma must be followed by another value or key: in [1,] the next round meets ']' and
          // number rejects it.
          if (s_[p_] == ',') {
            ++p_;
            continue;
          }
          if (s_[p_] != close) return false;
          ++p_;
          break;
        }
        node(self).count = count;
        return true;
      }
      case '"': {
        std::string_view text;
        if (!string(text)) return false;
        node(self).kind = Kind::String;
        node(self).text = text;
        return true;
      }
      case 't':
        node(self).kind = Kind::Boolean;
        node(self).boolean = true;
        return literal("true");
      case 'f':
        node(self).kind = Kind::Boolean;
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number(node(self));
    }
  }

  // Checks the JSON grammar itself, since strtod alone would also take forms such as hex or inf.
  // After a leading 0 no further digit is consumed, so 01 reads as 0 and the caller then fails on
  // the 1.
  bool number(JsonTree::Node& n) {
    const std::size_t start = p_;
    if (p_ < s_.size() && s_[p_] == '-') ++p_;
    if (!digit()) return false;
    if (s_[p_] == '0')
      ++p_;
    else
      while (digit()) ++p_;
    bool fraction = false;
    if (p_ < s_.size() && s_[p_] == '.') {
      ++p_;
      if (!digit()) return false;
      while (digit()) ++p_;
      fraction = true;
    }
    if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
      ++p_;
      if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
      if (!digit()) return false;
      while (digit()) ++p_;
      fraction = true;
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + p_;
    // Whole numbers take the first kind that holds them: 9223372036854775807 is Integer,
    // 9223372036854775808 is Unsigned, and 18446744073709551616 goes on to Float. An exponent also
    // leads to Float, even in 1e2.
    if (!fraction) {
      std::int64_t i;
      if (auto r = std::from_chars(first, last, i); r.ec == std::errc() && r.ptr == last) {
        n.kind = Kind::Integer;
        n.integer = i;
        return true;
      }
      std::uint64_t u;
      if (auto r = std::from_chars(first, last, u); *first != '-' && r.ec == std::errc() && r.ptr == last) {
        n.kind = Kind::Unsigned;
        n.unsignedInteger = u;
        return true;
      }
    }
    // strtod reads the decimal point of the current locale.
    std::string buffer(first, last);
    const char point = *std::localeconv()->decimal_point;
    if (point != '.')
      for (char& c : buffer)
        if (c == '.') c = point;
    n.kind = Kind::Float;
    n.number = std::strtod(buffer.c_str(), nullptr);
    return std::isfinite(n.number);  // 1e999 is no number a reader can keep
  }

  // Leaves p_ alone; the caller steps over the digits. Both letter cases are taken, and 00e9 gives
  // 14 * 16 + 9 = 233.
  bool hex4(std::size_t at, unsigned& out) const {
    if (at + 4 > s_.size()) return false;
    out = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
      char c = s_[k];
      unsigned v;
      if (c >= '0' && c <= '9')
        v = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v = static_cast<unsigned>(c - 'A' + 10);
      else
        return false;
      out = out * 16 + v;
    }
    return true;
  }

  static void appendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // At the opening quote; well-formed UTF-8 only, control characters escaped.
  bool string(std::string_view& out) {
    // Two phases: the first only scans, so a string without a backslash becomes a view of the
    // input with no copy; at the first backslash the text so far is copied and the second loop
    // decodes the rest.
    const std::size_t start = ++p_;
    while (p_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[p_]);
      if (c == '"') {
        out = s_.substr(start, p_ - start);
        ++p_;
        return true;
      }
      if (c == '\\') break;
      if (c < 0x20) return false;
      if (c < 0x80) {
        ++p_;
        continue;
      }
      std::size_t len = utf8Length(s_, p_);
      if (len == 0) return false;
      p_ += len;
    }
    if (p_ >= s_.size()) return false;
    std::string buffer(s_.substr(start, p_ - start));
    while (p_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[p_]);
      if (c == '"') {
        ++p_;
        tree_.decoded_.push_back(std::move(buffer));
        // The view stays valid as more strings arrive because push_back on a deque does not move
        // its elements; in a growing vector, short strings could move together with their
        // characters.
        out = tree_.decoded_.back();
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        std::size_t len = utf8Length(s_, p_);
        if (len == 0) return false;
        buffer.append(s_.substr(p_, len));
        p_ += len;
        continue;
      }
      if (c != '\\') {
        buffer += static_cast<char>(c);
        ++p_;
        continue;
      }
      if (p_ + 1 >= s_.size()) return false;
      char e = s_[p_ + 1];
      p_ += 2;
      switch (e) {
        case '"':
          buffer += '"';
          break;
        case '\\':
          buffer += '\\';
          break;
        case '/':
          buffer += '/';
          break;
        case 'b':
          buffer += '\b';
          break;
        case 'f':
          buffer += '\f';
          break;
        case 'n':
          buffer += '\n';
          break;
        case 'r':
          buffer += '\r';
          break;
        case 't':
          buffer += '\t';
          break;
        case 'u': {
          unsigned cp;
          if (!hex4(p_, cp)) return false;
          p_ += 4;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate alone
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low;
            if (p_ + 1 >= s_.size() || s_[p_] != '\\' || s_[p_ + 1] != 'u' || !hex4(p_ + 2, low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return false;
            p_ += 6;
            // For the pair D83D and DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          appendUtf8(buffer, cp);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  std::string_view s_;
  std::size_t p_ = 0;
  JsonTree& tree_;
  int maxDepth_;
  std::uint32_t maxMembers_;
};

bool JsonTree::parse(std::string_view text, int maxDepth, std::uint32_t maxMembers) {
  nodes_.clear();
  decoded_.clear();
  nodes_.reserve(text.size() / 12 + 1);
  Reader reader(text, *this, maxDepth, maxMembers);
  if (reader.document()) return true;
  nodes_.clear();
  // root() refers to node 0 unchecked, so even a failed parse must leave one node.
  nodes_.emplace_back();  // the root reads as null
  decoded_.clear();
  return false;
}

double JsonTree::Ref::number() const {
  // Integers beyond 2^53 may round: 9007199254740993 becomes 9007199254740992. Values that are not
  // numbers give 0.
  switch (kind()) {
    case Kind::Integer:
      return static_cast<double>(node().integer);
    case Kind::Unsigned:
      return static_cast<double>(node().unsignedInteger);
    case Kind::Float:
      return node().number;
    default:
      return 0;
  }
}

JsonTree::Ref::iterator JsonTree::Ref::find(std::string_view key) const {
  iterator found = end();
  // Runs through to the end rather than stopping at the first match, which makes a later duplicate
  // win. A value without children has no first link, so the result is end().
  for (iterator it = begin(); it != end(); ++it)
    if (it.key() == key) found = it;
  return found;
}

nlohmann::ordered_json JsonTree::Ref::toJson() const {
  using Json = nlohmann::ordered_json;
  switch (kind()) {
    case Kind::Boolean:
      return Json(boolean());
    case Kind::Integer:
      return Json(integer());
    case Kind::Unsigned:
      return Json(unsignedInteger());
    case Kind::Float:
      return Json(node().number);
    case Kind::String:
      return Json(std::string(text()));
    case Kind::Array: {
      Json out = Json::array();
      for (Ref item : *this) out.push_back(item.toJson());
      return out;
    }
    case Kind::Object: {
      Json out = Json::object();
      // Assigning by name overwrites an earlier duplicate, which agrees with find: {"a":1,"a":2}
      // becomes {"a":2}. ordered_json keeps the members in the order of the text.
      for (iterator it = begin(); it != end(); ++it) out[std::string(it.key())] = it.value().toJson();
      return out;
    }
    default:
      return Json();
  }
}

}  // namespace qb
