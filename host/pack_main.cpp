// Build-time packer: compresses every file under a folder into one content
// blob for the host. Usage: quillbar-pack OUTPUT FOLDER CACHE_FOLDER
//
// Brotli at its best quality takes seconds on the notation engine's files, so
// each compressed file is kept in the cache folder under a hash of its bytes:
// a rebuild after a page change compresses only the files that changed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "host/content_table.h"

namespace fs = std::filesystem;
using qb::host::PackedFile;

namespace {

std::string readAll(const fs::path& p, bool& ok) {
  std::ifstream in(p, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ok = static_cast<bool>(in) || in.eof();
  return bytes;
}

// FNV-1a over the bytes, the path's compression mode and the quality.
std::string cacheName(const std::string& path, const std::string& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](std::string_view s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  };
  mix(bytes);
  mix(qb::host::mediaTypeFor(path));
  mix(std::to_string(qb::host::kPackQuality));
  char name[40];
  std::snprintf(name, sizeof name, "%016llx-%zu.br", static_cast<unsigned long long>(h), bytes.size());
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: quillbar-pack OUTPUT FOLDER CACHE_FOLDER\n");
    return 2;
  }
  auto started = std::chrono::steady_clock::now();
  fs::path out = argv[1], root = argv[2], cache = argv[3];
  std::error_code ec;
  fs::create_directories(cache, ec);

  struct Job {
    PackedFile file;
    std::string bytes;
    fs::path cached;
    bool fresh = false;
  };
  std::vector<Job> jobs;
  std::size_t raw = 0;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    bool ok = false;
    Job job;
    job.bytes = readAll(it->path(), ok);
    if (!ok) {
      std::fprintf(stderr, "quillbar-pack: cannot read %s\n", it->path().c_str());
      return 1;
    }
    job.file.path = "/" + fs::relative(it->path(), root).generic_string();
    job.file.size = job.bytes.size();
    job.cached = cache / cacheName(job.file.path, job.bytes);
    raw += job.bytes.size();
    jobs.push_back(std::move(job));
  }
  if (ec) {
    std::fprintf(stderr, "quillbar-pack: %s: %s\n", root.c_str(), ec.message().c_str());
    return 1;
  }

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (std::size_t i; (i = next++) < jobs.size();) {
      Job& job = jobs[i];
      bool ok = false;
      if (fs::exists(job.cached)) {
        job.file.packed = readAll(job.cached, ok);
        if (ok) continue;
      }
      std::optional<std::string> packed = qb::host::compressContent(job.file.path, job.bytes);
      if (!packed) {
        failed = true;
        continue;
      }
      job.file.packed = std::move(*packed);
      job.fresh = true;
      std::ofstream(job.cached, std::ios::binary) << job.file.packed;
    }
  };
  // Two workers: the machines building this have few cores, shared with the compiler.
  std::thread helper(work);
  work();
  helper.join();
  if (failed) {
    std::fprintf(stderr, "quillbar-pack: compression failed\n");
    return 1;
  }

  std::set<fs::path> used;
  std::size_t compressed = 0;
  std::vector<PackedFile> files;
  for (Job& job : jobs) {
    used.insert(job.cached);
    compressed += job.fresh;
    files.push_back(std::move(job.file));
  }
  for (const auto& e : fs::directory_iterator(cache, ec))
    if (!used.count(e.path())) fs::remove(e.path(), ec);

  std::vector<std::uint8_t> blob = qb::host::assembleContent(std::move(files));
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
  std::printf("quillbar-pack: %zu files (%zu compressed now), %zu bytes packed into %zu in %.1f s\n", jobs.size(),
              compressed, raw, blob.size(), secs);
  return 0;
}
