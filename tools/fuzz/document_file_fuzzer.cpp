// libFuzzer target for the document file reader, for runs longer than the
// mutation test in ctest. Build and run (clang, from the repository root):
//
//   clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I. \
//     tools/fuzz/document_file_fuzzer.cpp core/file/document_file.cpp core/file/json_tree.cpp \
//     core/score/model.cpp -o /tmp/document_file_fuzzer
//   mkdir -p /tmp/corpus && ./build/quillbar-cli export --to quillbar SOME.quillbar > /tmp/corpus/seed
//   /tmp/document_file_fuzzer -max_total_time=600 -max_len=65536 /tmp/corpus
//
// A loaded file must save to a text that loads to the same Document.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/file/document_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qb::DocumentFile file = qb::parseDocumentFile(text);
  if (!file.ok) {
    if (file.message != qb::kNotQuillbarFile && file.message != qb::kNewerQuillbarFile &&
        file.message != qb::kDamagedQuillbarFile)
      std::abort();
    return 0;
  }
  const std::string saved = qb::formatDocumentFile(file.doc, file.audio);
  qb::DocumentFile again = qb::parseDocumentFile(saved);
  if (!again.ok || !(again.doc == file.doc) || again.audio != file.audio) std::abort();
  return 0;
}
