// The WebAssembly face of the engine: one class, one call. Everything else
// crosses the boundary as JSON text (see core/api/engine_api.h).
#include <emscripten/bind.h>

#include <string>

#include "core/api/engine_api.h"

namespace {

class Engine {
 public:
  std::string call(const std::string& name, const std::string& argsJson) {
    return qb::engineCall(state_, name, argsJson);
  }

 private:
  qb::EngineState state_;
};

}  // namespace

EMSCRIPTEN_BINDINGS(quillbar_engine) {
  emscripten::class_<Engine>("Engine").constructor<>().function("call", &Engine::call);
}
