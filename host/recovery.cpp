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
  if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return static_cast<pid_t>(std::stol(digits));
}

std::string linkTarget(const std::string& path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

std::string recoveryFolder(const std::string& configDir) {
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

RemovedRecovery removeRecovery(const std::string& configDir, pid_t self, bool setAside) {
  const std::string folder = recoveryFolder(configDir);
  if (folder.empty()) return RemovedRecovery{true, {}, {}};
  const std::string own = ownFile(folder, self);
  if (setAside) {
    const std::string aside = folder + "/" + std::to_string(self) + "-" +
                              std::to_string(static_cast<long long>(std::time(nullptr))) + ".damaged";
    if (std::rename(own.c_str(), aside.c_str()) != 0) return RemovedRecovery{false, systemError(errno), {}};
    return RemovedRecovery{true, {}, aside};
  }
  if (unlink(own.c_str()) != 0 && errno != ENOENT) return RemovedRecovery{false, systemError(errno), {}};
  return RemovedRecovery{true, {}, {}};
}

IsRunning runningQuillbar() {
  return [](pid_t pid) {
    if (kill(pid, 0) != 0 && errno != EPERM) return false;
    // A process id can be reused: a live process that is another program left nothing here.
    const std::string theirs = linkTarget("/proc/" + std::to_string(pid) + "/exe");
    const std::string mine = linkTarget("/proc/self/exe");
    return theirs.empty() || mine.empty() || theirs == mine;
  };
}

std::optional<TakenRecovery> takeRecovery(const std::string& configDir, pid_t self, const IsRunning& running) {
  const std::string folder = recoveryFolder(configDir);
  if (folder.empty()) return std::nullopt;
  struct Candidate {
    std::string path;
    double modifiedMs;
  };
  std::vector<Candidate> found;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* d = readdir(dir)) {
      std::optional<pid_t> pid = pidOfName(d->d_name);
      // This window's own file can only be an earlier page's (a reload after the page crashed).
      if (!pid || (*pid != self && running(*pid))) continue;
      const std::string path = folder + "/" + d->d_name;
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      found.push_back({path, st.st_mtim.tv_sec * 1000.0 + st.st_mtim.tv_nsec / 1e6});
    }
    closedir(dir);
  }
  // This window's own file first (renaming another onto it would lose it), then the newest.
  const std::string own = ownFile(folder, self);
  std::sort(found.begin(), found.end(), [&own](const Candidate& a, const Candidate& b) {
    if ((a.path == own) != (b.path == own)) return a.path == own;
    return a.modifiedMs > b.modifiedMs;
  });
  for (const Candidate& c : found) {
    // Another window starting at the same moment may take it first: the rename decides.
    if (c.path != own && std::rename(c.path.c_str(), own.c_str()) != 0) continue;
    TextRead r = readTextFile(own);
    if (r.ok) return TakenRecovery{std::move(r.text), c.modifiedMs};
    removeRecovery(configDir, self, true);  // unreadable: kept aside, never offered again
  }
  return std::nullopt;
}

}  // namespace qb::host
