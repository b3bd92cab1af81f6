/*
 * Reads whole files into memory and replaces whole files through a temporary one. Both readers
 * share readAll, and the text reader then passes the bytes through isValidUtf8. writeFileAtomic
 * first settles what the path really names, then either writes in place or fills a temporary file
 * with writeAll and renames it. The inner helpers answer an errno value, 0 for success, which the
 * public functions turn into text with systemError.
 */
#include "host/file_io.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb::host {

std::string systemError(int err) { return std::strerror(err); }

// Decodes each sequence to its code point, because the bit patterns alone do not show overlong
// forms or surrogates. E2 82 AC starts as 0x02, becomes 0x82, then 0x20AC. Empty input is valid.
bool isValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    std::uint32_t cp;
    // C0 and C1 could only start overlong forms, so leaving them out here spares two-byte
    // sequences the range check below.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else
      return false;
    // A sequence takes extra + 1 bytes, so having exactly extra left is already one too few.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    p += extra + 1;
  }
  return true;
}

namespace {

// Reads everything from `path`; answers the errno of the first failure, 0 on success.
int readAll(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  // The size is only a hint for reserving memory. The loop reads until end of file, so a file that
  // grows or reports size 0 is still read in full.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    // Kept before close, which may change errno.
    int err = errno;
    ::close(fd);
    return err;
  }
  ::close(fd);
  return 0;
}

// write may take only part of the bytes, so the loop moves on by what was accepted and retries
// when a signal interrupts it.
int writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

mode_t currentUmask() {
  // The mask can only be read by setting it, so it is put back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

TextRead readTextFile(const std::string& path) {
  TextRead r;
  if (int err = readAll(path, r.text)) {
    // A read that fails midway has already appended data; drop it.
    r.text.clear();
    r.error = systemError(err);
    return r;
  }
  if (!isValidUtf8(r.text)) {
    r.text.clear();
    r.error = systemError(EILSEQ);
    return r;
  }
  r.ok = true;
  return r;
}

BytesRead readBytesFile(const std::string& path) {
  BytesRead r;
  std::string data;
  if (int err = readAll(path, data)) {
    r.error = systemError(err);
    return r;
  }
  r.bytes.assign(data.begin(), data.end());
  r.ok = true;
  return r;
}

WriteResult writeFileAtomic(const std::string& path, std::string_view bytes) {
  auto fail = [](int err) { return WriteResult{false, systemError(err)}; };
  if (path.empty()) return fail(ENOENT);

  std::string target = path;
  struct stat lst {};
  // lstat looks at the link itself, where stat would follow it. Renaming onto the link's own path
  // would replace the link.
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }

  struct stat old {};
  bool exists = ::stat(target.c_str(), &old) == 0;
  // A device or pipe (/dev/null, a FIFO) is written in place: renaming over it would replace the node itself.
  if (exists && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode)) {
    int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    int err = writeAll(fd, bytes);
    // close can report a write error that came late; an earlier error takes precedence.
    if (::close(fd) != 0 && !err) err = errno;
    return err ? fail(err) : WriteResult{true, {}};
  }
  // Renaming would replace a file the user made read-only; refuse like a plain open would.
  if (exists && S_ISREG(old.st_mode) && ::access(target.c_str(), W_OK) != 0) return fail(errno);

  std::size_t slash = target.rfind('/');
  // "a.txt" gives "." and "/a.txt" gives "/". The temporary file goes in the target's own folder
  // because rename cannot cross file systems.
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.size() > 200) base.resize(200);  // keep the temporary name under NAME_MAX
  std::string tmp = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";

  // Replaces the X's in tmp with the name actually used. The file starts with mode 0600, hence the
  // permission calls below.
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return fail(errno);

  int err = 0;
  if (exists && S_ISREG(old.st_mode)) {
    ::fchmod(fd, old.st_mode & 07777);
    // Keeping the owner only works for root; a plain user's file is theirs anyway.
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    }
  } else {
    ::fchmod(fd, 0666 & ~currentUmask());
  }
  err = writeAll(fd, bytes);
  // Flush the data before the rename; otherwise a crash could leave the target's name on a file
  // whose contents never reached the disk.
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    return fail(err);
  }
  // Make the rename itself durable; a failure here loses nothing already written.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return WriteResult{true, {}};
}

WriteResult makeFolders(const std::string& path) {
  std::error_code ec;
  // A folder that already exists is not an error.
  std::filesystem::create_directories(path, ec);
  if (ec) return WriteResult{false, systemError(ec.value())};
  return WriteResult{true, {}};
}

}  // namespace qb::host
