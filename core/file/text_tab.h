#pragma once
// Plain-text tablature of the first track: one line per string, bars between
// vertical bars, label, fingering and playing-mark rows, lines within 80 columns.
#include <string>
#include <vector>

#include "core/score/layout.h"
#include "core/score/model.h"

namespace qb {

std::string textTab(const Document& doc, std::size_t track = 0);
std::string tabHeaderLine(const Document& doc, std::size_t track = 0);
std::string endingLabel(const std::vector<Bar>& bars, const Bar& bar);

}  // namespace qb
