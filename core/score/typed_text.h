#pragma once
// Small helpers for the texts a user types into commands and fields.
#include <map>
#include <optional>
#include <string>

namespace qb {

bool isBlank(char c);  // space, tab, line ends, form feed, vertical tab
std::string lowerAscii(std::string text);
std::string trimText(const std::string& text);
// A command's argument text; "" when it was not given.
std::string argText(const std::map<std::string, std::string>& args, const char* name);
// A plain decimal number ("12", "-1.5", ".25", "1e2"); none for anything
// else, and for values that are not finite.
std::optional<double> readNumber(const std::string& text);
// Shortest decimal form: 1.5, 0.25, 2.
std::string shortNumber(double value);

}  // namespace qb
