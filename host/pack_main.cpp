// Build-time packer: compresses every file under a folder into one content
// blob for the host. Usage: quillbar-pack OUTPUT FOLDER
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/content_table.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quillbar-pack OUTPUT FOLDER\n");
    return 2;
  }
  auto started = std::chrono::steady_clock::now();
  fs::path root = argv[2];
  std::vector<qb::host::ContentFile> files;
  std::size_t raw = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "quillbar-pack: cannot read %s\n", it->path().c_str());
      return 1;
    }
    raw += bytes.size();
    files.push_back({"/" + fs::relative(it->path(), root).generic_string(), std::move(bytes)});
  }
  if (ec) {
    std::fprintf(stderr, "quillbar-pack: %s: %s\n", root.c_str(), ec.message().c_str());
    return 1;
  }
  std::size_t count = files.size();
  std::vector<std::uint8_t> blob = qb::host::packContent(std::move(files));
  if (blob.empty()) {
    std::fprintf(stderr, "quillbar-pack: compression failed\n");
    return 1;
  }
  fs::path out = argv[1];
  fs::path tmp = out;
  tmp += ".tmp";
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
    if (!o) {
      std::fprintf(stderr, "quillbar-pack: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  fs::rename(tmp, out);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("quillbar-pack: %zu files, %zu bytes packed into %zu in %.1f s\n", count, raw, blob.size(), secs);
  return 0;
}
