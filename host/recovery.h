#pragma once
// Recovery files: the unsaved work of each running window, kept in the per-user
// configuration folder so that a window that is killed or crashes loses at most
// the last moments of typing. One file per window, named by its process id, so
// two windows never overwrite each other's. The host moves text only: what the
// file holds is the page's business.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qb::host {

// <config>/app.quillbar.Quillbar/recovery; "" when the configuration folder is unknown.
std::string recoveryFolder(const std::string& configDir);

struct RecoveryResult {
  bool ok = false;
  std::string error;
};

// Replaces this window's recovery file with `contents` (atomically; creates the folder).
RecoveryResult writeRecovery(const std::string& configDir, pid_t self, const std::string& contents);

// Removes this window's recovery file (a missing one is fine). With `setAside` the
// file is renamed to "<pid>-<seconds>.<reason>" instead ("damaged", or "discarded" for
// work the person threw away), so it is never offered again but nothing is lost at
// once; `asidePath` then names it. Set-aside files go after kSetAsideDays.
struct RemovedRecovery {
  bool ok = false;
  std::string error;
  std::string asidePath;
};
RemovedRecovery removeRecovery(const std::string& configDir, pid_t self, bool setAside,
                               const std::string& reason = "damaged");

inline constexpr int kSetAsideDays = 7;

// Removes the set-aside files older than kSetAsideDays at `now` (seconds since the epoch,
// as their names count); answers how many it removed.
int purgeSetAside(const std::string& configDir, long long now);

// Whether the process that wrote a recovery file is still running.
using IsRunning = std::function<bool(pid_t)>;
IsRunning runningQuillbar();

// The newest recovery file left by a window that no longer runs (or by an earlier page
// of this window), moved to this window's own name so that it stays safe until the
// work is saved or thrown away. Nothing when there is none.
struct TakenRecovery {
  std::string contents;
  double modifiedMs = 0;  // when it was last written, milliseconds since the epoch
  int others = 0;         // recovery files of other gone windows still waiting
};
// `name` ("<pid>.recovery", as listRecovery names it) takes that file instead of the newest.
std::optional<TakenRecovery> takeRecovery(const std::string& configDir, pid_t self, const IsRunning& running,
                                          const std::string& name = {});

// The recovery files gone windows left (not this window's own), newest first.
struct WaitingRecovery {
  std::string name;
  std::string contents;
  double modifiedMs = 0;
};
std::vector<WaitingRecovery> listRecovery(const std::string& configDir, pid_t self, const IsRunning& running);

}  // namespace qb::host
