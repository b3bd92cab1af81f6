#pragma once
// Serves the packed page to the web view under the program's own URL scheme.
#include <webkit2/webkit2.h>

#include "host/content_table.h"

namespace qb::host {

// Registers the scheme on `context` as secure and CORS-enabled, so module
// scripts, workers, the audio worklet and fetch all work from it.
// `table` must outlive the context.
void registerContentScheme(WebKitWebContext* context, const ContentTable& table);

}  // namespace qb::host
