#pragma once
// The document file: one UTF-8 JSON object {format, version, doc, audio?}.
// The writer never fails; the reader never throws and answers a result record
// whose message is one of the three texts below when it refuses the file.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/score/model.h"

namespace qb {

inline constexpr const char* documentFileTag = "quillbar";
inline constexpr int documentFileVersion = 2;

inline constexpr const char* kNotQuillbarFile = "This isn't a Quillbar file";
inline constexpr const char* kNewerQuillbarFile = "This file was saved by a newer version of Quillbar";
inline constexpr const char* kDamagedQuillbarFile = "This Quillbar file is damaged";

struct DocumentFile {
  bool ok = false;
  std::string message;  // the refusal when !ok
  Document doc;
  std::optional<SavedAudio> audio;  // only a usable one
};

std::string formatDocumentFile(const Document& doc, const std::optional<SavedAudio>& audio = std::nullopt);
DocumentFile parseDocumentFile(std::string_view text);

// Entries as the first track's list holds them in the file: each after a comma on a line
// of its own, indented for its place.
std::string formatEntryElements(std::span<const Entry> entries);

// `s` as a JSON string literal; bytes that are not UTF-8 become U+FFFD.
std::string formatJsonString(std::string_view s);

// The `doc` member alone, laid out as in the file (for the engine's `document` call).
std::string formatDocumentJson(const Document& doc);
nlohmann::ordered_json documentJson(const Document& doc);

// SavedAudio from a JSON value: none unless every member is usable.
std::optional<SavedAudio> savedAudioFromJson(const nlohmann::ordered_json& value);
nlohmann::ordered_json savedAudioJson(const SavedAudio& audio);

}  // namespace qb
