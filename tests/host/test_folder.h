/*
 * Gives a test a scratch folder and whole-file byte helpers. The folder's / operator builds the
 * path strings that writeRaw and readRaw take.
 */
#pragma once
// A fresh temporary folder per test, removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace qb::host::test {

struct TestFolder {
  std::filesystem::path path;
  TestFolder() {
    // mkdtemp writes the real name over the X's, so it needs a writable string, not a literal.
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillbar-host-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TestFolder() {
    std::error_code ec;
    // A test may have taken the folder's permissions away; without owner rights remove_all could
    // not empty it. Errors go to ec, so they don't throw out of the destructor.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline void writeRaw(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::size_t entryCount(const std::filesystem::path& dir) {
  // Counts direct entries only; {} is the end iterator.
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

}  // namespace qb::host::test
