/*
 * Judges whether GL would be drawn by the CPU. probeGl collects the facts from the device folder
 * and the environment; softwareGl decides from those facts alone, so it can be tried with any
 * combination of them.
 */
#include "host/gl_choice.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace qb::host {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Mesa reads its boolean variables this way: only these spellings count as true.
bool mesaTrue(const std::optional<std::string>& v) {
  if (!v) return false;
  const std::string s = lower(*v);
  return s == "1" || s == "true" || s == "yes" || s == "y";
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace

bool softwareGl(const GlFacts& facts) {
  if (!facts.renderNode) return true;
  if (mesaTrue(facts.libglAlwaysSoftware)) return true;
  // The whole name must match, in any letter case: "LLVMpipe" counts, "llvmpipe2" does not.
  if (facts.galliumDriver) {
    const std::string d = lower(*facts.galliumDriver);
    if (d == "llvmpipe" || d == "softpipe" || d == "swr") return true;
  }
  return false;
}

bool hasRenderNode(const std::string& driDir) {
  std::error_code ec;
  // With ec given, a missing or unreadable folder yields no entries instead of throwing, so the
  // answer is false.
  for (const auto& entry : std::filesystem::directory_iterator(driDir, ec)) {
    const std::string name = entry.path().filename().string();
    // "renderD128" matches and "card0" does not; the node must be both readable and writable.
    if (name.rfind("renderD", 0) == 0 && ::access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

GlFacts probeGl() { return {hasRenderNode("/dev/dri"), env("LIBGL_ALWAYS_SOFTWARE"), env("GALLIUM_DRIVER")}; }

}  // namespace qb::host
