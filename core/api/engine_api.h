#pragma once
// The engine's one call surface: a call name and JSON arguments in, JSON text out.
// The WebAssembly binding and the tests both go through engineCall.
#include <memory>
#include <string>

#include "core/editor/editor.h"

namespace qb {

struct EngineState {
  std::unique_ptr<Editor> editor = std::make_unique<Editor>();
};

// Never throws: a call it does not know answers {"error":"unknown call NAME"},
// malformed arguments answer {"error":"..."}.
std::string engineCall(EngineState& state, const std::string& name, const std::string& argsJson);

}  // namespace qb
