/*
 * Cleans up and reads typed texts, with fixed ASCII rules for blanks and letter case. readNumber
 * checks the whole text against its own grammar before strtod sees it, since strtod alone would
 * also take hexadecimal, "inf" and a number followed by other text.
 */
#include "core/score/typed_text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qb {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string argText(const std::map<std::string, std::string>& args, const char* name) {
  auto it = args.find(name);
  return it == args.end() ? std::string() : it->second;
}

std::string trimText(const std::string& text) {
  std::size_t a = 0, b = text.size();
  while (a < b && isBlank(text[a])) ++a;
  while (b > a && isBlank(text[b - 1])) --b;
  return text.substr(a, b - a);
}

std::optional<double> readNumber(const std::string& raw) {
  const std::string text = trimText(raw);
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto digits = [&] {
    std::size_t start = i;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    return i - start;
  };
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t whole = digits();
  std::size_t fraction = 0;
  if (i < n && text[i] == '.') {
    ++i;
    fraction = digits();
  }
  // A digit on either side of the point is enough: "5." and ".25" pass, while "." and "-" do not.
  if (whole + fraction == 0) return std::nullopt;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  const double value = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::string shortNumber(double value) {
  char buf[40];
  // Adds digits until the text reads back to the same value: 0.25 fails at one digit and stops at
  // two. Seventeen are enough for any finite double.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, value);
    if (std::strtod(buf, nullptr) == value) break;
  }
  return buf;
}

}  // namespace qb
