// The WebAssembly face of the engine: one class, one call (as text or as bytes). Everything else
// crosses the boundary as JSON text (see core/api/engine_api.h). The pitch
// tracker is the one exception: it takes a song's samples as a typed array.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <string>
#include <vector>

#include "core/api/engine_api.h"
#include "core/api/heard_notes_json.h"
#include "core/pitch/pitch_tracker.h"

namespace {

class Engine {
 public:
  std::string call(const std::string& name, const std::string& argsJson) {
    return qb::engineCall(state_, name, argsJson);
  }

  // The same answer as UTF-8 bytes seen in the module's memory, good until the next call.
  // The page decodes them with one TextDecoder pass: embind's own string conversion walks
  // every byte in script, which costs milliseconds on a long score's document text.
  emscripten::val callBytes(const std::string& name, const std::string& argsJson) {
    answer_ = qb::engineCall(state_, name, argsJson);
    return emscripten::val(
        emscripten::typed_memory_view(answer_.size(), reinterpret_cast<const unsigned char*>(answer_.data())));
  }

 private:
  qb::EngineState state_;
  std::string answer_;
};

// The notes heard in mono samples (a Float32Array) at `rate`, times shifted by
// `offset` seconds, as a JSON list of heard notes.
std::string trackNotes(const emscripten::val& samples, double rate, double offset) {
  const std::vector<float> mono = emscripten::convertJSArrayToNumberVector<float>(samples);
  qb::Json out = qb::Json::array();
  for (const qb::HeardNote& n : qb::trackNotes(mono.data(), mono.size(), rate, offset))
    out.push_back(qb::heardNoteJson(n));
  return qb::dumpJson(out);
}

}  // namespace

EMSCRIPTEN_BINDINGS(quillbar_engine) {
  emscripten::class_<Engine>("Engine")
      .constructor<>()
      .function("call", &Engine::call)
      .function("callBytes", &Engine::callBytes);
  emscripten::function("trackNotes", &trackNotes);
}
