#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qb::host {

// Starts the program: one window serving the packed page, the commands on the
// bridge and the hold-back of closing while there are unsaved changes.
// `startFile` is the document named on the command line, which the page asks
// for once it has started. Answers the process's exit status.
int run(std::span<const std::uint8_t> contentBlob, std::optional<std::string> startFile = std::nullopt);

}  // namespace qb::host
