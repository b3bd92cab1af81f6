#pragma once
// Drives one Editor with a JSON array of steps and reports its state as one
// JSON object: the engine behind `quillbar-cli run`, kept here so it is tested
// without a process.
//
// A step is a key token ("Shift+3"), {"key", "capsLock", "repeat"}, {"cmd", "args"},
// {"capsLock"}, {"clock"}, {"audioLoaded": {"path", "duration", "saved"}},
// {"audioEnded": true}, {"songNotes": {"notes", "heard"}} or {"markSaved": true}.
#include <optional>
#include <string>

#include "core/api/json_records.h"

namespace qb {

struct StepRunOptions {
  std::string platform = "linux";
  std::optional<std::string> docText;  // a document file to open first
};

struct StepRunResult {
  int exitCode = 0;   // 0; 1 when the document is refused; 2 for a malformed step or key token
  Json output;        // when exitCode is 0
  std::string error;  // one line, otherwise
};

StepRunResult runStepScript(const StepRunOptions& options, const std::string& stepsJson);

}  // namespace qb
