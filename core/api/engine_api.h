#pragma once
// The engine's one call surface: a call name and JSON arguments in, JSON text out.
// The WebAssembly binding and the tests both go through engineCall.
#include <memory>
#include <optional>
#include <string>

#include "core/editor/editor.h"
#include "core/file/quoted_document_file.h"
#include "core/notation/score_view_input.h"

namespace qb {

struct EngineState {
  std::unique_ptr<Editor> editor = std::make_unique<Editor>();
  // The score view the last `input` answer carried, with the document revision it was
  // made at: the next one is sent as the change from it.
  struct SentView {
    long long revision = 0;
    ScoreView view;
  };
  std::optional<SentView> sentView;
  // The document file's text as `documentFile` answers it, kept piece by piece.
  QuotedDocumentFile quotedFile;
};

// Never throws: a call it does not know answers {"error":"unknown call NAME"},
// malformed arguments answer {"error":"..."}.
//
// The page's per-input call is "input": one input in, one answer out.
//   arguments: at most one of
//     {"key": KeyEvent}                      claims, then key
//     {"command": {"id": ID, "args": {NAME: TEXT}}}
//     {"capsLock": bool}
//     {"audioLoaded": {"path": P, "duration": D, "saved": SavedAudio or null}}
//     {"audioEnded": true}
//     {"songNotes": {"notes": [{start, end, pitch, cents, confidence}],
//                    "heard": [[from, to], ...], "append": bool}}
//                                           what the song's analysis has heard so far, and
//                                           where (seconds); "append": these join the notes held
//     {"markSaved": true}                   what the Editor holds now was saved
//     {"markSaved": {"revision", "audio"}}   the save point ("savePoint") taken with the
//                                            written text; clears dirty only if still current
//   or none (just the answer), plus optionally "clock": seconds (the song position
//   the Editor's clock answers from now on, set first) and "view": true (always
//   carry the whole view, for a fresh page or one that lost count).
//   answer: {"notices", "effects" (taken), "status", "cursor", "selection" ([from, to]
//   or null), "audio", "audioPlaying", "dirty", "revision", "view"?}; "view" (the
//   score view input) only when the revision differs from the last answer that
//   carried one, and then as the change from that one ("base" is its revision; see
//   scoreViewText) unless "view": true asked for it whole. A key answers "claimed":
//   true too; a key the Editor does not claim answers only {"claimed": false} and
//   changes nothing.
std::string engineCall(EngineState& state, const std::string& name, const std::string& argsJson);

}  // namespace qb
