#pragma once
// The document file as one JSON string literal, as the recovery copy embeds it, written
// again after each change from the texts of the entry chunks that did not change: a
// long score's copy then costs about what copying its text costs, not formatting it all.
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/score/model.h"

namespace qb {

class QuotedDocumentFile {
 public:
  // formatJsonString(formatDocumentFile(doc, audio)), character for character.
  std::string text(const Document& doc, const std::optional<SavedAudio>& audio);

 private:
  using ChunkRef = EntryList::ChunkRef;
  struct Held {
    ChunkRef chunk;      // held, so that it cannot change in place
    std::string quoted;  // its entries as the file has them, quoted
  };
  std::unordered_map<const void*, Held> held_;
};

}  // namespace qb
