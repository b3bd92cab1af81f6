#include "core/file/quoted_document_file.h"

#include <string_view>

#include "core/file/document_file.h"

namespace qb {

namespace {

// The first track's list in a file whose first track holds no entries: the only line at
// a track's depth with this key, and tracks after the first come later.
constexpr std::string_view kEmptyEntries = "\n        \"entries\": []";
// The line break and indent before that key, which also come before the list's closing ']'.
constexpr std::string_view kTrackLine = kEmptyEntries.substr(0, kEmptyEntries.find('"'));

// Inside the quotes of a JSON string literal.
std::string quotedBody(std::string_view s) {
  std::string q = formatJsonString(s);
  return q.substr(1, q.size() - 2);
}

}  // namespace

std::string QuotedDocumentFile::text(const Document& doc, const std::optional<SavedAudio>& audio) {
  auto whole = [&] { return formatJsonString(formatDocumentFile(doc, audio)); };
  if (doc.tracks.empty()) return whole();
  // The file around the entries, from a copy without them (copies share the entries).
  Document hollow = doc;
  hollow.tracks[0].entries.clear();
  const std::string frame = formatDocumentFile(hollow, audio);
  const std::size_t at = frame.find(kEmptyEntries);
  if (at == std::string::npos) return whole();
  const std::size_t open = at + kEmptyEntries.size() - 1;  // just after the '['

  std::unordered_map<const void*, Held> next;
  std::vector<const std::string*> pieces;
  std::size_t size = 0;
  for (const ChunkRef& chunk : doc.tracks[0].entries.chunkRefs()) {
    auto kept = next.find(chunk.get());
    if (kept == next.end()) {
      auto found = held_.find(chunk.get());
      Held h = found != held_.end() ? std::move(found->second) : Held{chunk, quotedBody(formatEntryElements(*chunk))};
      kept = next.emplace(chunk.get(), std::move(h)).first;
    }
    pieces.push_back(&kept->second.quoted);
    size += kept->second.quoted.size();
  }
  held_ = std::move(next);

  const std::string head = quotedBody(std::string_view(frame).substr(0, open));
  const std::string tail = quotedBody(std::string_view(frame).substr(open));
  const std::string close = pieces.empty() ? "" : quotedBody(kTrackLine);
  // One allocation: the text of a long score is megabytes, and growing it step by step
  // copied it several times over.
  std::string out;
  out.reserve(size + head.size() + close.size() + tail.size() + 2);
  out += '"';
  out += head;
  for (std::size_t i = 0; i < pieces.size(); ++i)
    out.append(*pieces[i], i == 0 ? 1 : 0);  // the first entry follows the '[' without a comma
  out += close;
  out += tail;
  out += '"';
  return out;
}

}  // namespace qb
