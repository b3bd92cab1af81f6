/*
 * Keeps unsaved text in one file per process and hands it from a dead process to a living one by
 * renaming. A write replaces the file named by the caller's process id; a take scans the folder,
 * gives one file the caller's own name and reads it from there. The name carries the state:
 * "<pid>.recovery" can be offered, while "<pid>-<seconds>.<reason>" is passed over and waits for
 * the purge that takeRecovery runs before its scan. Processes share nothing but the folder, so the
 * outcome of a rename settles who owns a file.
 */
#include "host/recovery.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/app_config.h"
#include "host/file_io.h"

namespace qb::host {

namespace {

std::string ownFile(const std::string& folder, pid_t pid) { return folder + "/" + std::to_string(pid) + ".recovery"; }

// The process id in a recovery file's name ("<pid>.recovery"), or nothing.
std::optional<pid_t> pidOfName(const std::string& name) {
  const std::string suffix = ".recovery";
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;
  const std::string digits = name.substr(0, name.size() - suffix.size());
  // Nine digits stay within a 32-bit pid_t, so neither stol nor the cast overflows. A sign is
  // refused too: kill would read a negative id as a process group.
  if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return static_cast<pid_t>(std::stol(digits));
}

std::string linkTarget(const std::string& path) {
  char buf[4096];
  // readlink adds no closing zero, so the length comes from n; a failure gives "", which
  // runningQuillbar takes as unknown.
  ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

std::string recoveryFolder(const std::string& configDir) {
  // Without this the path would start at the root; callers test for "" before they touch the disk.
  if (configDir.empty()) return {};
  return configDir + "/" + kAppId + "/recovery";
}

RecoveryResult writeRecovery(const std::string& configDir, pid_t self, const std::string& contents) {
  const std::string folder = recoveryFolder(configDir);
  if (folder.empty()) return RecoveryResult{false, systemError(ENOENT)};
  WriteResult made = makeFolders(folder);
  if (!made.ok) return RecoveryResult{false, made.error};
  WriteResult w = writeFileAtomic(ownFile(folder, self), contents);
  return RecoveryResult{w.ok, w.error};
}

RemovedRecovery removeRecovery(const std::string& configDir, pid_t self, bool setAside, const std::string& reason) {
  const std::string folder = recoveryFolder(configDir);
  if (folder.empty()) return RemovedRecovery{true, {}, {}};
  const std::string own = ownFile(folder, self);
  if (setAside) {
    const std::string aside = folder + "/" + std::to_string(self) + "-" +
                              std::to_string(static_cast<long long>(std::time(nullptr))) + "." + reason;
    // A missing file is an error here, while the plain removal below accepts it.
    if (std::rename(own.c_str(), aside.c_str()) != 0) return RemovedRecovery{false, systemError(errno), {}};
    return RemovedRecovery{true, {}, aside};
  }
  if (unlink(own.c_str()) != 0 && errno != ENOENT) return RemovedRecovery{false, systemError(errno), {}};
  return RemovedRecovery{true, {}, {}};
}

IsRunning runningQuillbar() {
  return [](pid_t pid) {
    // Signal 0 only tests for existence; EPERM means that the process exists but belongs to
    // another user.
    if (kill(pid, 0) != 0 && errno != EPERM) return false;
    // A process id can be reused: a live process that is another program left nothing here.
    const std::string theirs = linkTarget("/proc/" + std::to_string(pid) + "/exe");
    const std::string mine = linkTarget("/proc/self/exe");
    // If either link can't be read the process counts as running, so its file is left alone rather
    // than taken from a live window.
    return theirs.empty() || mine.empty() || theirs == mine;
  };
}

namespace {

struct Candidate {
  std::string name;
  std::string path;
  double modifiedMs;
};

// The recovery files this window may take: gone windows' and its own (an earlier page's,
// after the page crashed and was loaded again), own first, then the newest.
std::vector<Candidate> candidates(const std::string& folder, pid_t self, const IsRunning& running) {
  std::vector<Candidate> found;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* d = readdir(dir)) {
      std::optional<pid_t> pid = pidOfName(d->d_name);
      // This process is running, so its own file must skip the test or it would never be found.
      if (!pid || (*pid != self && running(*pid))) continue;
      const std::string path = folder + "/" + d->d_name;
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      found.push_back({d->d_name, path, st.st_mtim.tv_sec * 1000.0 + st.st_mtim.tv_nsec / 1e6});
    }
    closedir(dir);
  }
  const std::string own = ownFile(folder, self);
  std::sort(found.begin(), found.end(), [&own](const Candidate& a, const Candidate& b) {
    if ((a.path == own) != (b.path == own)) return a.path == own;
    return a.modifiedMs > b.modifiedMs;
  });
  return found;
}

// The seconds in a set-aside file's name ("<pid>-<seconds>.damaged"), or nothing.
std::optional<long long> setAsideTime(const std::string& name) {
  const std::size_t dash = name.find('-'), dot = name.rfind('.');
  // At least one digit must stand between dash and dot, as stoll throws on an empty text:
  // "12-5.damaged" has them at 2 and 4 and passes, "12-.damaged" at 2 and 3 does not.
  if (dash == std::string::npos || dot == std::string::npos || dot < dash + 2) return std::nullopt;
  const std::string reason = name.substr(dot + 1);
  // removeRecovery accepts any reason, but only files with these two are purged; a new reason has
  // to be added here.
  if (reason != "damaged" && reason != "discarded") return std::nullopt;
  const std::string digits = name.substr(dash + 1, dot - dash - 1);
  if (digits.size() > 18 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoll(digits);
}

}  // namespace

int purgeSetAside(const std::string& configDir, long long now) {
  const std::string folder = recoveryFolder(configDir);
  if (folder.empty()) return 0;
  int removed = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* d = readdir(dir)) {
      std::optional<long long> at = setAsideTime(d->d_name);
      // The limit is 7 * 24 * 3600 = 604800 seconds, and a file of exactly that age stays. A
      // failed unlink is not counted.
      if (at && now - *at > kSetAsideDays * 24LL * 3600 && unlink((folder + "/" + d->d_name).c_str()) == 0) ++removed;
    }
    closedir(dir);
  }
  return removed;
}

std::optional<TakenRecovery> takeRecovery(const std::string& configDir, pid_t self, const IsRunning& running,
                                          const std::string& name) {
  const std::string folder = recoveryFolder(configDir);
  if (folder.empty()) return std::nullopt;
  purgeSetAside(configDir, static_cast<long long>(std::time(nullptr)));
  std::vector<Candidate> found = candidates(folder, self, running);
  const std::string own = ownFile(folder, self);
  if (!name.empty()) {
    // Asked for by name: that file only, and only while this window keeps no copy of its
    // own (the taken file replaces it).
    if (access(own.c_str(), F_OK) == 0) return std::nullopt;
    std::erase_if(found, [&](const Candidate& c) { return c.name != name; });
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Candidate& c = found[i];
    // Another window starting at the same moment may take it first: the rename decides.
    if (c.path != own && std::rename(c.path.c_str(), own.c_str()) != 0) continue;
    // The file now bears this window's name, so the work stays on disk after the text is handed
    // out, until a write replaces it or it is removed.
    TextRead r = readTextFile(own);
    if (r.ok) {
      // The folder is scanned again because renames, here or in other windows, may have outdated
      // `found`.
      int others = 0;
      for (const Candidate& later : candidates(folder, self, running)) others += later.path != own;
      return TakenRecovery{std::move(r.text), c.modifiedMs, others};
    }
    removeRecovery(configDir, self, true);  // unreadable: kept aside, never offered again
  }
  return std::nullopt;
}

// Nothing is renamed here, so another window may take a listed file before takeRecovery asks for
// it by name; that call then answers nothing.
std::vector<WaitingRecovery> listRecovery(const std::string& configDir, pid_t self, const IsRunning& running) {
  std::vector<WaitingRecovery> out;
  const std::string folder = recoveryFolder(configDir);
  if (folder.empty()) return out;
  for (const Candidate& c : candidates(folder, self, running)) {
    if (c.path == ownFile(folder, self)) continue;
    TextRead r = readTextFile(c.path);
    if (r.ok) out.push_back({c.name, std::move(r.text), c.modifiedMs});
  }
  return out;
}

}  // namespace qb::host
