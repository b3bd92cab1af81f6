#pragma once
// Whole-file reads and crash-safe whole-file writes for the host commands.
// Failures carry the operating system's own description (strerror wording),
// because the page shows it to the user inside its notices.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qb::host {

struct TextRead {
  bool ok = false;
  std::string text;   // when ok
  std::string error;  // when not ok
};

struct BytesRead {
  bool ok = false;
  std::vector<std::uint8_t> bytes;
  std::string error;
};

struct WriteResult {
  bool ok = false;
  std::string error;
};

bool isValidUtf8(std::string_view bytes);

// Reads the whole file; a file that is not UTF-8 fails with the system's
// description of an illegal byte sequence.
TextRead readTextFile(const std::string& path);
BytesRead readBytesFile(const std::string& path);

// Replaces the whole file at `path` without ever leaving a half-written one:
// the bytes go to a temporary file beside the target, are flushed to disk and
// then renamed over it. On failure the temporary file is removed and the old
// file stays as it was. Missing folders are not created. A symbolic link is
// followed so the link itself survives; an existing file keeps its permissions.
// Devices and pipes are written in place.
WriteResult writeFileAtomic(const std::string& path, std::string_view bytes);

// Creates a folder and its missing parents (mode 0700 for new ones is the
// caller's business: this uses 0777 under the umask, like mkdir -p).
WriteResult makeFolders(const std::string& path);

std::string systemError(int err);

}  // namespace qb::host
