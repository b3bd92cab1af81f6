#pragma once
// The commands the page can call, with their argument checks.
//
// Every command takes one record of named arguments and answers once through
// its Reply: a JSON value (text, boolean or null), raw bytes (read_bytes), or
// one error text. Commands that touch files, settings or the environment are
// plain functions here; what needs the running window (dialogs, title,
// printing, Caps Lock, exiting) goes through the Shell's named operations, so
// everything below can run in tests without a window.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "host/recovery.h"

namespace qb::host {

using Json = nlohmann::json;

struct Answer {
  bool ok = true;
  Json value;                                      // when ok and not bytes
  std::optional<std::vector<std::uint8_t>> bytes;  // read_bytes
  std::string error;                               // when not ok
};
Answer answerValue(Json value);
Answer answerBytes(std::vector<std::uint8_t> bytes);
Answer answerError(std::string error);

using Reply = std::function<void(Answer)>;
using PathReply = std::function<void(std::optional<std::string>)>;  // nullopt: cancelled

struct SaveDialogRequest {
  std::string suggested;
  std::string kind;  // the file type filter's name
  std::string extension;
  std::string title;   // the dialog's; "" for "Save"
  std::string folder;  // where it starts; "" for the home folder
};

// The print dialog offers printing to the file `name`.pdf in `folder` ("" for the home
// folder); a printed file takes `name` as its title. An empty name leaves the system's.
struct PrintRequest {
  std::string name;
  std::string folder;
};

// What the commands need from the window shell. Dialogs answer later, when
// the user closes them; the rest answer at once ("" means success).
struct Shell {
  std::function<void(PathReply)> pickOpen;
  std::function<void(SaveDialogRequest, PathReply)> pickSave;
  std::function<void(PathReply)> pickAudio;
  // `keep` and `discard` name the two answers ("" for "Cancel" and "Discard").
  std::function<void(std::string message, std::string keep, std::string discard, std::function<void(bool)>)>
      confirmDiscard;
  // The answer is "save", "discard" or "cancel".
  std::function<void(std::string message, std::function<void(std::string)>)> confirmClose;
  std::function<std::string(const std::string& title)> setTitle;
  // `closed` is called when the person closes the print dialog.
  std::function<std::string(const PrintRequest&, std::function<void()> closed)> printPage;
  std::function<std::optional<bool>()> capsLockState;
  std::function<void(int code)> exit;  // an exit with a code is never held back
};

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup processEnvironment();

struct HostState {
  std::atomic<bool> dirty{false};  // unsaved changes in the page: holds back closing
  std::string configDir;           // the per-user configuration folder ("" when unknown)
  pid_t pid = getpid();            // names this window's recovery file
  IsRunning running = runningQuillbar();
  EnvLookup env = processEnvironment();
  Shell shell;
  std::optional<std::string> startFile;  // the document named on the command line
  bool dialogOpen = false;               // a file, question or print dialog is showing
};

// --- plain command functions ---

struct PathResult {
  bool ok = false;
  std::string path;
  std::string error;
};
PathResult settingsPath(const std::string& configDir);
std::optional<std::string> readSettings(const std::string& configDir);
Answer writeSettings(const std::string& configDir, const std::string& json);
std::optional<std::string> selftestKeys(const EnvLookup& env);
Answer saveResults(const EnvLookup& env, const std::string& json);
// The document named on the command line: its path, null when none was given.
Answer startupFile(const std::optional<std::string>& path);

// --- the bridge's entry point ---

// The argument problem of a call, or "" when the call may run.
std::string checkCall(const std::string& name, const Json& args);

// Checks the arguments, then runs the command; `reply` is called exactly once
// (for force_quit and quit possibly never, as the process ends).
void dispatch(const std::string& name, const Json& args, HostState& state, Reply reply);

const std::vector<std::string>& commandNames();

}  // namespace qb::host
