#pragma once
#include <cstdint>
#include <span>

namespace qb::host {

// Starts the program: one window serving the packed page, the commands on the
// bridge and the hold-back of closing while there are unsaved changes. Answers
// the process's exit status.
int run(std::span<const std::uint8_t> contentBlob);

}  // namespace qb::host
