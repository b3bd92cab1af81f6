#pragma once
// Whether the web view should composite its layers with GL. On software GL
// (llvmpipe and friends) compositing costs more than it saves: every frame is
// rasterised on the CPU twice, and typing on a long score slows down markedly.
#include <optional>
#include <string>

namespace qb::host {

struct GlFacts {
  bool renderNode = false;                         // an accessible GPU render node exists
  std::optional<std::string> libglAlwaysSoftware;  // LIBGL_ALWAYS_SOFTWARE, when set
  std::optional<std::string> galliumDriver;        // GALLIUM_DRIVER, when set
};

// True when GL would run on the CPU, so compositing should stay off.
bool softwareGl(const GlFacts& facts);

// Whether `driDir` (normally /dev/dri) holds a render node this process may open.
bool hasRenderNode(const std::string& driDir);

// The facts of this machine and process environment.
GlFacts probeGl();

}  // namespace qb::host
