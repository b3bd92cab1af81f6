/*
 * Holds the table of commands the page can call and runs them by name. dispatch checks the
 * arguments with checkCall, makes sure only one dialog is open, then calls the table entry's
 * handler, which answers through the Reply it is given. File, settings and environment commands do
 * their work at once, while the dialog commands hand the Reply on to the Shell and answer when the
 * person has chosen. The handlers share one HostState, whose `dialogOpen` flag links the dialog
 * commands to each other. Handlers read their arguments without checking them again, so checkCall
 * has to come first.
 */
#include "host/command_set.h"

#include <cerrno>
#include <cstdlib>

#include "host/app_config.h"
#include "host/file_io.h"

namespace qb::host {

Answer answerValue(Json value) { return Answer{true, std::move(value), std::nullopt, {}}; }
// `bytes` is set even for an empty list, so an empty file still reaches the page as bytes and not
// as null.
Answer answerBytes(std::vector<std::uint8_t> bytes) { return Answer{true, nullptr, std::move(bytes), {}}; }
Answer answerError(std::string error) { return Answer{false, nullptr, std::nullopt, std::move(error)}; }

EnvLookup processEnvironment() {
  // An unset variable gives nullopt and one set to nothing gives "". The value is copied because
  // the pointer from getenv may not outlast later changes to the environment.
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

PathResult settingsPath(const std::string& configDir) {
  // Without a configuration folder the path would start at the root of the file system, so this
  // reports "no such file" instead.
  if (configDir.empty()) return PathResult{false, {}, systemError(ENOENT)};
  return PathResult{true, configDir + "/" + kAppId + "/settings.json", {}};
}

// A missing file, an unreadable one and an unknown folder all give nullopt, which read_settings
// passes on as null and not as an error.
std::optional<std::string> readSettings(const std::string& configDir) {
  PathResult p = settingsPath(configDir);
  if (!p.ok) return std::nullopt;
  TextRead r = readTextFile(p.path);
  if (!r.ok) return std::nullopt;
  return std::move(r.text);
}

Answer writeSettings(const std::string& configDir, const std::string& json) {
  PathResult p = settingsPath(configDir);
  if (!p.ok) return answerError(p.error);
  // The folder is the path up to its last slash, which settingsPath has put there. It is made
  // before the write, as on a first run it may not exist yet.
  WriteResult made = makeFolders(p.path.substr(0, p.path.rfind('/')));
  if (!made.ok) return answerError(made.error);
  WriteResult w = writeFileAtomic(p.path, json);
  if (!w.ok) return answerError(w.error);
  return answerValue(nullptr);
}

namespace {

// An environment value counts only when it is text the page can take.
std::optional<std::string> textVariable(const EnvLookup& env, const char* name) {
  // Text that is not UTF-8 counts as unset, so saveResults then gives the same error as for a
  // missing variable.
  std::optional<std::string> v = env(name);
  if (!v || !isValidUtf8(*v)) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::string> selftestKeys(const EnvLookup& env) { return textVariable(env, "QUILLBAR_SELFTEST"); }

Answer saveResults(const EnvLookup& env, const std::string& json) {
  std::optional<std::string> path = textVariable(env, "QUILLBAR_RESULTS");
  if (!path) return answerError("QUILLBAR_RESULTS is not set");
  WriteResult w = writeFileAtomic(*path, json);
  if (!w.ok) return answerError(w.error);
  // Success answers with the path written, so the caller learns where the results went.
  return answerValue(*path);
}

Answer startupFile(const std::optional<std::string>& path) {
  if (!path) return answerValue(nullptr);
  // The page only takes text; a name in another encoding cannot be opened from there.
  if (!isValidUtf8(*path)) return answerError("The file name is not valid UTF-8 text");
  return answerValue(*path);
}

namespace {

// The kinds of argument checkCall can tell apart; a new one needs its own case there.
enum class ArgType { Text, Boolean, ByteList };

// A spec without the third value is for a required argument.
struct ArgSpec {
  const char* name;
  ArgType type;
  bool optional = false;  // may be left out; checked when given
};

using Run = void (*)(const Json& args, HostState& state, Reply& reply);

// One row of the table. `run` is a plain function pointer, so a handler cannot capture anything
// and gets what it needs from the arguments and the state.
struct Command {
  const char* name;
  std::vector<ArgSpec> args;
  Run run;
};

// Throws when the argument is missing or is not a string; checkCall has ruled out both by the time
// a handler runs.
std::string text(const Json& args, const char* name) { return args.at(name).get<std::string>(); }

// An optional text argument, "" when left out.
std::string optionalText(const Json& args, const char* name) {
  // A call without arguments arrives as null, not as an empty record, hence the test for an object
  // first.
  return args.is_object() && args.contains(name) ? args.at(name).get<std::string>() : std::string();
}

Answer fromWrite(const WriteResult& w) { return w.ok ? answerValue(nullptr) : answerError(w.error); }

// A cancelled dialog is an ordinary answer, null, and not an error.
Answer fromPath(const std::optional<std::string>& path) { return path ? answerValue(*path) : answerValue(nullptr); }

// Wraps a dialog's reply so a shell that drops it still cannot answer twice.
PathReply pathReply(Reply reply) {
  return [reply = std::move(reply)](std::optional<std::string> path) { reply(fromPath(path)); };
}

// Built once, on first use, and never changed afterwards, so the pointers findCommand returns stay
// valid. A new command needs a row here, and one that opens a dialog also needs a line in
// cancelledAnswer.
const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"read_settings",
       {},
       [](const Json&, HostState& s, Reply& reply) {
         // The settings go to the page as one text, unparsed.
         std::optional<std::string> t = readSettings(s.configDir);
         reply(t ? answerValue(*t) : answerValue(nullptr));
       }},
      {"write_settings",
       {{"json", ArgType::Text}},
       [](const Json& a, HostState& s, Reply& reply) { reply(writeSettings(s.configDir, text(a, "json"))); }},
      {"read_text",
       {{"path", ArgType::Text}},
       [](const Json& a, HostState&, Reply& reply) {
         TextRead r = readTextFile(text(a, "path"));
         reply(r.ok ? answerValue(std::move(r.text)) : answerError(r.error));
       }},
      {"read_bytes",
       {{"path", ArgType::Text}},
       [](const Json& a, HostState&, Reply& reply) {
         BytesRead r = readBytesFile(text(a, "path"));
         reply(r.ok ? answerBytes(std::move(r.bytes)) : answerError(r.error));
       }},
      {"write_text",
       {{"path", ArgType::Text}, {"contents", ArgType::Text}},
       [](const Json& a, HostState&, Reply& reply) {
         reply(fromWrite(writeFileAtomic(text(a, "path"), text(a, "contents"))));
       }},
      {"write_bytes",
       {{"path", ArgType::Text}, {"contents", ArgType::ByteList}},
       [](const Json& a, HostState&, Reply& reply) {
         const Json& list = a.at("contents");
         std::string bytes;
         bytes.reserve(list.size());
         // isByteList has limited each number to 0 to 255, so the cast keeps all eight bits: 255
         // is stored as the byte FF.
         for (const Json& b : list) bytes.push_back(static_cast<char>(b.get<int>()));
         reply(fromWrite(writeFileAtomic(text(a, "path"), bytes)));
       }},
      {"pick_open", {}, [](const Json&, HostState& s, Reply& reply) { s.shell.pickOpen(pathReply(std::move(reply))); }},
      {"pick_save",
       {{"suggested", ArgType::Text},
        {"kind", ArgType::Text},
        {"extension", ArgType::Text},
        {"title", ArgType::Text, true},
        {"folder", ArgType::Text, true}},
       [](const Json& a, HostState& s, Reply& reply) {
         s.shell.pickSave(SaveDialogRequest{text(a, "suggested"), text(a, "kind"), text(a, "extension"),
                                            optionalText(a, "title"), optionalText(a, "folder")},
                          pathReply(std::move(reply)));
       }},
      {"pick_audio",
       {},
       [](const Json&, HostState& s, Reply& reply) { s.shell.pickAudio(pathReply(std::move(reply))); }},
      {"confirm_discard",
       {{"message", ArgType::Text}, {"keep", ArgType::Text, true}, {"discard", ArgType::Text, true}},
       [](const Json& a, HostState& s, Reply& reply) {
         s.shell.confirmDiscard(text(a, "message"), optionalText(a, "keep"), optionalText(a, "discard"),
                                [reply = std::move(reply)](bool discard) { reply(answerValue(discard)); });
       }},
      {"confirm_close",
       {{"message", ArgType::Text}},
       [](const Json& a, HostState& s, Reply& reply) {
         s.shell.confirmClose(text(a, "message"),
                              [reply = std::move(reply)](std::string answer) { reply(answerValue(answer)); });
       }},
      {"set_dirty",
       {{"dirty", ArgType::Boolean}},
       [](const Json& a, HostState& s, Reply& reply) {
         s.dirty.store(a.at("dirty").get<bool>());
         reply(answerValue(nullptr));
       }},
      {"set_title",
       {{"title", ArgType::Text}},
       [](const Json& a, HostState& s, Reply& reply) {
         std::string err = s.shell.setTitle(text(a, "title"));
         reply(err.empty() ? answerValue(nullptr) : answerError(err));
       }},
      {"print_page",
       {{"name", ArgType::Text, true}, {"folder", ArgType::Text, true}},
       [](const Json& a, HostState& s, Reply& reply) {
         // Answers once the dialog shows; it counts as open until the person closes it.
         s.dialogOpen = true;
         // The flag goes up before this call, so a `closed` that runs during the call still leaves
         // it down.
         std::string err = s.shell.printPage(PrintRequest{optionalText(a, "name"), optionalText(a, "folder")},
                                             [&s] { s.dialogOpen = false; });
         // After a failure there may be no dialog to close, and a flag left up would make later
         // dialog commands answer as cancelled.
         if (!err.empty()) s.dialogOpen = false;
         reply(err.empty() ? answerValue(nullptr) : answerError(err));
       }},
      {"caps_lock_state",
       {},
       [](const Json&, HostState& s, Reply& reply) {
         std::optional<bool> on = s.shell.capsLockState();
         reply(on ? answerValue(*on) : answerValue(nullptr));
       }},
      {"force_quit",
       {},
       [](const Json&, HostState& s, Reply& reply) {
         // The difference from "quit": the unsaved mark is cleared first, so it no longer holds
         // back closing.
         s.dirty.store(false);
         reply(answerValue(nullptr));
         s.shell.exit(0);
       }},
      {"quit",
       {},
       [](const Json&, HostState& s, Reply& reply) {
         // The answer goes out before the exit, since the process may be gone afterwards.
         reply(answerValue(nullptr));
         s.shell.exit(0);
       }},
      {"write_recovery",
       {{"contents", ArgType::Text}},
       [](const Json& a, HostState& s, Reply& reply) {
         RecoveryResult r = writeRecovery(s.configDir, s.pid, text(a, "contents"));
         reply(r.ok ? answerValue(nullptr) : answerError(r.error));
       }},
      {"remove_recovery",
       {{"set_aside", ArgType::Boolean}, {"reason", ArgType::Text, true}},
       [](const Json& a, HostState& s, Reply& reply) {
         const std::string reason = optionalText(a, "reason");
         // The reason is checked before the recovery file is touched. Left out or empty, it counts
         // as "damaged".
         if (!reason.empty() && reason != "damaged" && reason != "discarded")
           return reply(answerError("The reason must be \"damaged\" or \"discarded\""));
         RemovedRecovery r =
             removeRecovery(s.configDir, s.pid, a.at("set_aside").get<bool>(), reason.empty() ? "damaged" : reason);
         if (!r.ok) return reply(answerError(r.error));
         // Null tells the page that there is no set-aside copy to name.
         reply(r.asidePath.empty() ? answerValue(nullptr) : answerValue(r.asidePath));
       }},
      {"take_recovery",
       {{"name", ArgType::Text, true}},
       [](const Json& a, HostState& s, Reply& reply) {
         // Without a name, "" is passed on. When nothing is taken the answer is null, so the page
         // has to test for that before reading the fields.
         std::optional<TakenRecovery> t = takeRecovery(s.configDir, s.pid, s.running, optionalText(a, "name"));
         reply(t ? answerValue(Json{{"contents", t->contents}, {"modified", t->modifiedMs}, {"others", t->others}})
                 : answerValue(nullptr));
       }},
      {"list_recovery",
       {},
       [](const Json&, HostState& s, Reply& reply) {
         // Starts as an array, so the page gets an empty list and not null when nothing is
         // waiting.
         Json list = Json::array();
         for (const WaitingRecovery& w : listRecovery(s.configDir, s.pid, s.running))
           list.push_back(Json{{"name", w.name}, {"contents", w.contents}, {"modified", w.modifiedMs}});
         reply(answerValue(list));
       }},
      {"selftest_keys",
       {},
       [](const Json&, HostState& s, Reply& reply) {
         std::optional<std::string> keys = selftestKeys(s.env);
         reply(keys ? answerValue(*keys) : answerValue(nullptr));
       }},
      {"save_results",
       {{"json", ArgType::Text}},
       [](const Json& a, HostState& s, Reply& reply) { reply(saveResults(s.env, text(a, "json"))); }},
      {"startup_file", {}, [](const Json&, HostState& s, Reply& reply) { reply(startupFile(s.startFile)); }},
  };
  return table;
}

// Compares the whole name, upper and lower case included; nullptr means there is no such command.
const Command* findCommand(const std::string& name) {
  for (const Command& c : commands())
    if (name == c.name) return &c;
  return nullptr;
}

// An empty list passes and writes an empty file. -1, 256 and 1.5 fail, and so does a number too
// large for 64 signed bits, because it turns negative in the conversion.
bool isByteList(const Json& v) {
  if (!v.is_array()) return false;
  for (const Json& b : v) {
    if (!b.is_number_integer()) return false;
    auto n = b.get<std::int64_t>();
    if (n < 0 || n > 255) return false;
  }
  return true;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// What a command that opens a dialog answers when the dialog is cancelled; nothing for the others.
std::optional<Json> cancelledAnswer(const std::string& name) {
  // Each value matches what the command gives when a person cancels, so the page needs no separate
  // case for a refused dialog. A dialog command missing here would skip the one-at-a-time check.
  if (name == "pick_open" || name == "pick_save" || name == "pick_audio" || name == "print_page") return Json();
  if (name == "confirm_discard") return Json(false);
  if (name == "confirm_close") return Json("cancel");
  return std::nullopt;
}

}  // namespace

// Returns the first problem found, in the order of the table's specs. Arguments the command does
// not list are ignored.
std::string checkCall(const std::string& name, const Json& args) {
  const Command* c = findCommand(name);
  if (!c) return "Unknown command " + quoted(name);
  if (!args.is_object() && !args.is_null()) return "Command " + quoted(name) + " takes a record of named arguments";
  for (const ArgSpec& a : c->args) {
    std::string where = "argument " + quoted(a.name) + " of command " + quoted(name);
    if (args.is_null() || !args.contains(a.name)) {
      // Only leaving the argument out is allowed: a `title` given as null is still checked and
      // fails as "must be text".
      if (a.optional) continue;
      return "Missing " + where;
    }
    const Json& v = args.at(a.name);
    switch (a.type) {
      case ArgType::Text:
        if (!v.is_string()) return "The " + where + " must be text";
        break;
      case ArgType::Boolean:
        if (!v.is_boolean()) return "The " + where + " must be true or false";
        break;
      case ArgType::ByteList:
        if (!isByteList(v)) return "The " + where + " must be a list of integers 0 to 255";
        break;
    }
  }
  return {};
}

void dispatch(const std::string& name, const Json& args, HostState& state, Reply reply) {
  // Nothing in the state has changed yet, so a refused call leaves no trace.
  if (std::string problem = checkCall(name, args); !problem.empty()) {
    reply(answerError(problem));
    return;
  }
  // One dialog at a time: one asked for while another is open (two Save keys queued behind
  // a long drawing) opens nothing and answers as if cancelled.
  if (std::optional<Json> cancelled = cancelledAnswer(name)) {
    if (state.dialogOpen) {
      reply(answerValue(*cancelled));
      return;
    }
    // print_page answers while its dialog is still showing, so lowering the flag with the answer
    // would be too early; its handler looks after the flag itself.
    if (name != "print_page") {
      state.dialogOpen = true;
      reply = [&state, reply = std::move(reply)](Answer a) {
        // Lowered before the answer goes out, so a dialog asked for in response to it is not
        // refused.
        state.dialogOpen = false;
        reply(std::move(a));
      };
    }
  }
  // The lookup cannot fail here, as checkCall has already found the name. The handler gets `reply`
  // by reference and may move it into a dialog's callback.
  findCommand(name)->run(args, state, reply);
}

// Taken from the table itself, in its order, so the two cannot drift apart.
const std::vector<std::string>& commandNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const Command& c : commands()) n.push_back(c.name);
    return n;
  }();
  return names;
}

}  // namespace qb::host
