/*
 * Drives the command dispatcher from the outside: each test sends a command name with JSON
 * arguments and compares the reply. Requests to the window end in a fake shell that records them
 * and answers from preset fields, while file commands work on real files in a test folder. A
 * dialog command holds the single dialog slot until its reply callback runs, so the tests that
 * keep a dialog open must finish it before they expect another. The recovery tests set up several
 * fakes with different process ids over one config folder, and the files there are how one window
 * finds another's work.
 */
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <algorithm>

#include <gtest/gtest.h>

#include "host/command_set.h"
#include "tests/host/test_folder.h"

using namespace qb::host;
using qb::host::test::readRaw;
using qb::host::test::TestFolder;
using qb::host::test::writeRaw;

namespace {

// A host whose window side only records what it was asked.
struct FakeHost {
  HostState state;
  // Looked up afresh on every env call, so a test can change it between commands. A missing key
  // gives nullopt and a key with an empty value gives "", which selftest_keys must tell apart.
  std::map<std::string, std::string> vars;
  std::vector<std::string> calls;
  // The one reply shared by the open, save and audio dialogs; nullopt is a cancelled dialog and
  // reaches the page as null.
  std::optional<std::string> dialogPath;
  bool discard = false;
  std::string closeAnswer = "cancel";
  bool holdDialogs = false;  // the save dialog stays open until the test answers it
  // Filled in place of an answer while holdDialogs is set. The test must call it to finish the
  // command and free the dialog slot.
  PathReply heldSave;
  // Kept by printPage and never called by the fake itself, so after each print_page the dialog
  // stays open until the test calls this.
  std::function<void()> printClosed;
  // Exit is recorded and returns, so a test can still inspect the state after quit, which a real
  // exit would prevent.
  std::optional<int> exitCode;

  explicit FakeHost(std::string configDir = {}) {
    state.configDir = std::move(configDir);
    // This callback and most of those below capture this, so they hold good while the FakeHost
    // stays at its address. Pass one around by pointer, as the recovery tests do, rather than by
    // value.
    state.env = [this](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    Shell& s = state.shell;
    s.pickOpen = [this](PathReply done) {
      calls.push_back("open");
      done(dialogPath);
    };
    s.pickSave = [this](SaveDialogRequest r, PathReply done) {
      // The brackets make an omitted title or folder visible in the record: without them the line
      // ends in "[] []", with them in "[Export MIDI] [/home/u/tabs]".
      calls.push_back("save " + r.suggested + " " + r.kind + " " + r.extension + " [" + r.title + "] [" + r.folder +
                      "]");
      if (holdDialogs)
        heldSave = std::move(done);
      else
        done(dialogPath);
    };
    s.pickAudio = [this](PathReply done) {
      calls.push_back("audio");
      done(dialogPath);
    };
    s.confirmDiscard = [this](std::string message, std::string keep, std::string discardLabel,
                              std::function<void(bool)> done) {
      // The button labels are added when keep is not empty, so a plain question is recorded as
      // "confirm m" alone.
      calls.push_back("confirm " + message + (keep.empty() ? "" : " [" + keep + "|" + discardLabel + "]"));
      done(discard);
    };
    s.setTitle = [this](const std::string& t) {
      calls.push_back("title " + t);
      return std::string();
    };
    s.confirmClose = [this](std::string message, std::function<void(std::string)> done) {
      calls.push_back("close " + message);
      done(closeAnswer);
    };
    // Returns at once and stores closed for later: print_page is answered while the dialog is
    // still open, unlike the pick commands, whose answer is the dialog's result.
    s.printPage = [this](const PrintRequest& r, std::function<void()> closed) {
      calls.push_back("print [" + r.name + "] [" + r.folder + "]");
      printClosed = std::move(closed);
      return std::string();
    };
    s.capsLockState = []() -> std::optional<bool> { return true; };
    s.exit = [this](int code) { exitCode = code; };
  }

  // Suits commands that answer before dispatch returns. The reply callback refers to the local
  // vector, so a dialog that is held open must be started through dispatch directly, with a vector
  // that outlives the reply.
  Answer call(const std::string& name, Json args = Json::object()) {
    // A list rather than one slot, so that a command answering twice fails the count below instead
    // of quietly overwriting its first reply.
    std::vector<Answer> answers;
    dispatch(name, args, state, [&](Answer a) { answers.push_back(std::move(a)); });
    EXPECT_EQ(answers.size(), 1u) << name << " answers exactly once";
    // The expectation above does not stop the function, and front() on an empty vector is
    // undefined, so a missing reply is turned into an error answer.
    return answers.empty() ? answerError("no answer") : answers.front();
  }
};

}  // namespace

TEST(CommandSet, TwentyFourCommands) { EXPECT_EQ(commandNames().size(), 24u); }

TEST(CommandSet, ArgumentsAreCheckedBeforeTheCommandRuns) {
  struct Case {
    std::string name;
    Json args;
    std::string problem;
  };
  // An empty problem means the call is accepted. Null arguments pass for a command that requires
  // none, but a plain string does not. An optional argument such as title may be left out, yet has
  // to be text when given. For bytes, the text "abc", the out-of-range 256 and the fraction 1.5
  // share one message.
  const Case cases[] = {
      {"read_text", {{"path", "/x"}}, ""},
      {"read_settings", nullptr, ""},
      {"read_text", Json::object(), "Missing argument \"path\" of command \"read_text\""},
      {"read_text", {{"path", 3}}, "The argument \"path\" of command \"read_text\" must be text"},
      {"write_text", {{"path", "/x"}}, "Missing argument \"contents\" of command \"write_text\""},
      {"write_bytes",
       {{"path", "/x"}, {"contents", "abc"}},
       "The argument \"contents\" of command \"write_bytes\" must be a list of integers 0 to 255"},
      {"write_bytes",
       {{"path", "/x"}, {"contents", {1, 256}}},
       "The argument \"contents\" of command \"write_bytes\" must be a list of integers 0 to 255"},
      {"write_bytes",
       {{"path", "/x"}, {"contents", {0, 1.5}}},
       "The argument \"contents\" of command \"write_bytes\" must be a list of integers 0 to 255"},
      {"set_dirty", {{"dirty", "yes"}}, "The argument \"dirty\" of command \"set_dirty\" must be true or false"},
      {"pick_save",
       {{"suggested", "Untitled.quillbar"}, {"kind", "Quillbar"}},
       "Missing argument \"extension\" of command \"pick_save\""},
      {"pick_save",
       {{"suggested", "riff.mid"}, {"kind", "MIDI"}, {"extension", "mid"}, {"title", 7}},
       "The argument \"title\" of command \"pick_save\" must be text"},
      {"print_page", {{"folder", false}}, "The argument \"folder\" of command \"print_page\" must be text"},
      {"remove_recovery", Json::object(), "Missing argument \"set_aside\" of command \"remove_recovery\""},
      {"set_title", "Untitled", "Command \"set_title\" takes a record of named arguments"},
      {"delete_everything", Json::object(), "Unknown command \"delete_everything\""},
  };
  for (const Case& c : cases) EXPECT_EQ(checkCall(c.name, c.args), c.problem) << c.name << " " << c.args;

  // The table asks checkCall alone; this part goes through dispatch to show that the same check
  // stands in front of the shell callbacks.
  FakeHost host;
  Answer refused = host.call("set_title", {{"title", 1}});
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(host.calls.empty()) << "a refused call never reaches the window";
}

TEST(CommandSet, FileCommandsMoveTextAndBytes) {
  TestFolder dir;
  FakeHost host;
  std::string song = dir / "riff.quillbar";
  // The three escaped bytes are the UTF-8 form of one character, so the round trip shows that text
  // is neither re-encoded nor cut at a non-ASCII byte.
  EXPECT_TRUE(host.call("write_text", {{"path", song}, {"contents", "{\"t\":\"\xe2\x97\x8f\"}"}}).ok);
  Answer text = host.call("read_text", {{"path", song}});
  EXPECT_EQ(text.value, "{\"t\":\"\xe2\x97\x8f\"}");

  // Byte 255 cannot occur in UTF-8, so this one file serves both checks: read_bytes returns it
  // unchanged, in bytes rather than value, and read_text refuses it.
  std::string gp = dir / "riff.gp";
  EXPECT_TRUE(host.call("write_bytes", {{"path", gp}, {"contents", {0, 255, 80, 75}}}).ok);
  Answer bytes = host.call("read_bytes", {{"path", gp}});
  ASSERT_TRUE(bytes.bytes.has_value());
  EXPECT_EQ(*bytes.bytes, (std::vector<std::uint8_t>{0, 255, 80, 75}));
  EXPECT_EQ(host.call("read_text", {{"path", gp}}).error, "Invalid or incomplete multibyte or wide character");
  EXPECT_EQ(host.call("write_text", {{"path", dir / "none/riff.txt"}, {"contents", ""}}).error,
            "No such file or directory");
}

TEST(CommandSet, SettingsOnAFirstRun) {
  TestFolder dir;
  FakeHost host(dir / "config");
  EXPECT_EQ(settingsPath(dir / "config").path, dir / "config/app.quillbar.Quillbar/settings.json");
  // No file yet is an ordinary first run and reads as null, not as an error. The config folder
  // does not exist either, so the write below has to create the whole path.
  EXPECT_TRUE(host.call("read_settings").value.is_null());
  std::string json = "{\n  \"stringModifiers\": {}\n}";
  ASSERT_TRUE(host.call("write_settings", {{"json", json}}).ok);
  EXPECT_EQ(readRaw(dir / "config/app.quillbar.Quillbar/settings.json"), json);
  EXPECT_EQ(host.call("read_settings").value, json);

  // A lone 0xFF is not valid UTF-8. Here read_settings answers null where read_text would report
  // an error, so a damaged file cannot keep the program from starting with defaults.
  writeRaw(dir / "config/app.quillbar.Quillbar/settings.json", "\xff");
  EXPECT_TRUE(host.call("read_settings").value.is_null()) << "unreadable settings count as none";

  // A plain file in the place of the config folder makes it impossible to create folders below it.
  // Reading still counts as no settings, but writing has to report the failure, since the user's
  // change would otherwise be lost unnoticed.
  writeRaw(dir / "blocked", "a file where the folder should be");
  FakeHost blocked(dir / "blocked");
  EXPECT_TRUE(blocked.call("read_settings").value.is_null());
  EXPECT_EQ(blocked.call("write_settings", {{"json", "{}"}}).error, "Not a directory");
  // With no config folder known, reads again give null and writes fail.
  FakeHost unknown("");
  EXPECT_TRUE(unknown.call("read_settings").value.is_null());
  EXPECT_EQ(unknown.call("write_settings", {{"json", "{}"}}).error, "No such file or directory");
}

TEST(CommandSet, SelfTestEnvironment) {
  TestFolder dir;
  FakeHost host;
  EXPECT_TRUE(host.call("selftest_keys").value.is_null());
  EXPECT_EQ(host.call("save_results", {{"json", "{}"}}).error, "QUILLBAR_RESULTS is not set");
  // Set but empty is different from unset: the answer is "" here and null above.
  host.vars["QUILLBAR_SELFTEST"] = "";
  EXPECT_EQ(host.call("selftest_keys").value, "");
  host.vars["QUILLBAR_SELFTEST"] = "3 Shift+3 @wait:250";
  EXPECT_EQ(host.call("selftest_keys").value, "3 Shift+3 @wait:250");
  host.vars["QUILLBAR_SELFTEST"] = "\xff";
  EXPECT_TRUE(host.call("selftest_keys").value.is_null()) << "not text counts as unset";
  host.vars["QUILLBAR_RESULTS"] = "\xff";
  EXPECT_EQ(host.call("save_results", {{"json", "{}"}}).error, "QUILLBAR_RESULTS is not set");

  // On success the answer is the path written, taken from the variable; the missing folder further
  // down is reported and not created.
  host.vars["QUILLBAR_RESULTS"] = dir / "results.json";
  Answer saved = host.call("save_results", {{"json", "{\"entries\":1}"}});
  EXPECT_EQ(saved.value, dir / "results.json");
  EXPECT_EQ(readRaw(dir / "results.json"), "{\"entries\":1}");
  host.vars["QUILLBAR_RESULTS"] = dir / "none/results.json";
  EXPECT_EQ(host.call("save_results", {{"json", "{}"}}).error, "No such file or directory");
}

TEST(CommandSet, DialogsAnswerThePathOrNull) {
  FakeHost host;
  EXPECT_TRUE(host.call("pick_open").value.is_null());
  host.dialogPath = "/home/u/riff.quillbar";
  EXPECT_EQ(host.call("pick_open").value, "/home/u/riff.quillbar");
  EXPECT_EQ(host.call("pick_audio").value, "/home/u/riff.quillbar");
  // Title and folder are optional and arrive at the shell as empty strings when left out.
  host.call("pick_save", {{"suggested", "Untitled.quillbar"}, {"kind", "Quillbar"}, {"extension", "quillbar"}});
  EXPECT_EQ(host.calls.back(), "save Untitled.quillbar Quillbar quillbar [] []");
  host.call("pick_save", {{"suggested", "riff.mid"},
                          {"kind", "MIDI"},
                          {"extension", "mid"},
                          {"title", "Export MIDI"},
                          {"folder", "/home/u/tabs"}});
  EXPECT_EQ(host.calls.back(), "save riff.mid MIDI mid [Export MIDI] [/home/u/tabs]");
  EXPECT_EQ(host.call("confirm_discard", {{"message", "m"}}).value, false);
  host.discard = true;
  EXPECT_EQ(host.call("confirm_discard", {{"message", "m"}}).value, true);
  host.call("confirm_discard",
            {{"message", "m"}, {"keep", "Keep recovered changes"}, {"discard", "Open the saved file"}});
  EXPECT_EQ(host.calls.back(), "confirm m [Keep recovered changes|Open the saved file]");
}

TEST(CommandSet, OneDialogAtATime) {
  FakeHost host;
  host.holdDialogs = true;
  const Json save = {{"suggested", "riff.quillbar"}, {"kind", "Quillbar documents"}, {"extension", "quillbar"}};
  std::vector<Answer> first;
  // Sent through dispatch because call() expects its answer before it returns, and this one comes
  // when heldSave is called. The vector stays in scope until then.
  dispatch("pick_save", save, host.state, [&](Answer a) { first.push_back(std::move(a)); });
  EXPECT_TRUE(first.empty()) << "the dialog is open";
  // Asked for while it is open: nothing opens, each answers as if cancelled.
  EXPECT_TRUE(host.call("pick_save", save).value.is_null());
  // A refused dialog gives the same value as a cancelled one: null, false or "cancel". The fake's
  // preset answers would look alike, so the count of recorded calls is what proves that no second
  // dialog was shown.
  EXPECT_TRUE(host.call("pick_open").value.is_null());
  EXPECT_EQ(host.call("confirm_discard", {{"message", "m"}}).value, false);
  EXPECT_EQ(host.call("confirm_close", {{"message", "m"}}).value, "cancel");
  EXPECT_TRUE(host.call("print_page").value.is_null());
  EXPECT_EQ(host.calls.size(), 1u) << "only the first dialog was shown";
  // Answering the held dialog does two things: it delivers the path to the first caller and frees
  // the slot for confirm_close below.
  host.heldSave("/home/u/riff.quillbar");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].value, "/home/u/riff.quillbar");
  // Closed: the next one opens. The print dialog counts as open until it closes.
  host.closeAnswer = "save";
  EXPECT_EQ(host.call("confirm_close", {{"message", "m"}}).value, "save");
  host.call("print_page");
  EXPECT_EQ(host.calls.back(), "print [] []");
  // pick_open ignores holdDialogs, so the unchanged last record shows that the open print dialog
  // blocked it.
  host.call("pick_open");
  EXPECT_EQ(host.calls.back(), "print [] []");
  host.printClosed();
  host.holdDialogs = false;
  host.call("pick_open");
  EXPECT_EQ(host.calls.back(), "open");
}

TEST(CommandSet, WindowAndProcessCommands) {
  FakeHost host;
  EXPECT_TRUE(host.call("set_title", {{"title", "Untitled \xe2\x80\x94 Quillbar"}}).value.is_null());
  EXPECT_EQ(host.calls.back(), "title Untitled \xe2\x80\x94 Quillbar");
  EXPECT_EQ(host.call("caps_lock_state").value, true);
  host.call("print_page");
  EXPECT_EQ(host.calls.back(), "print [] []");
  // Without this the second print_page would be refused as a second dialog, and the last record
  // would stay "print [] []".
  host.printClosed();
  host.call("print_page", {{"name", "riff"}, {"folder", "/home/u/tabs"}});
  EXPECT_EQ(host.calls.back(), "print [riff] [/home/u/tabs]");

  host.call("set_dirty", {{"dirty", true}});
  EXPECT_TRUE(host.state.dirty.load());
  host.call("quit");
  EXPECT_EQ(host.exitCode, 0);
  EXPECT_TRUE(host.state.dirty.load()) << "quit leaves the flag alone";
  // Cleared so that the next check sees the code set by force_quit, not the one left over from
  // quit.
  host.exitCode.reset();
  host.call("force_quit");
  EXPECT_EQ(host.exitCode, 0);
  // The difference between the two commands: force_quit clears the unsaved-changes flag, quit
  // leaves it set.
  EXPECT_FALSE(host.state.dirty.load());
}

TEST(CommandSet, RecoveryFilesOnePerWindow) {
  TestFolder dir;
  const std::string folder = dir / "config/app.quillbar.Quillbar/recovery";
  // Stands for the process table. Each window looks here through a reference, so taking an id out
  // acts as a crash that all the others notice at once; the set must outlive the windows.
  std::set<pid_t> alive;
  auto window = [&](pid_t pid) {
    auto host = std::make_unique<FakeHost>(dir / "config");
    host->state.pid = pid;
    alive.insert(pid);
    host->state.running = [&alive](pid_t p) { return alive.count(p) > 0; };
    return host;
  };
  // All three are created before alive is reset, because window() adds its id to the set. Creating
  // one later would bring it back to life.
  auto gone = window(100), running = window(200), older = window(300);
  alive = {200};  // the windows 100 and 300 were killed
  ASSERT_TRUE(older->call("write_recovery", {{"contents", "older work"}}).ok);
  // An explicit hour of difference makes 300 the older file, whatever the resolution of the file
  // system's clock.
  const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(folder + "/300.recovery", past);
  ASSERT_TRUE(gone->call("write_recovery", {{"contents", "first"}}).ok);
  // A second write by the same process replaces its file, so "first" must not turn up later.
  ASSERT_TRUE(gone->call("write_recovery", {{"contents", "newest work"}}).ok);
  // Written last, so this is the newest file of all; if the running check were dropped, the new
  // window would take it instead of "newest work".
  ASSERT_TRUE(running->call("write_recovery", {{"contents", "still typing"}}).ok);
  EXPECT_EQ(readRaw(folder + "/200.recovery"), "still typing");

  // A new window takes the newest file of a window that no longer runs, as its own.
  auto fresh = window(400);
  Answer taken = fresh->call("take_recovery");
  ASSERT_TRUE(taken.value.is_object()) << taken.value;
  EXPECT_EQ(taken.value["contents"], "newest work");
  // Tells the unit: milliseconds since 1970 have been above 1e12 since 2001, while a count in
  // seconds is still below 1e10.
  EXPECT_GT(taken.value["modified"].get<double>(), 1e12);
  // Counts window 300's file; that of the running window 200 is left out.
  EXPECT_EQ(taken.value["others"], 1) << "the older window's work still waits";
  // Taking moves the work under the new window's id: 100.recovery is gone and 400.recovery holds
  // the text, so it can be found again if window 400 dies too.
  EXPECT_FALSE(std::filesystem::exists(folder + "/100.recovery"));
  EXPECT_EQ(readRaw(folder + "/400.recovery"), "newest work");
  // The next window gets the older one; the running window's file is never offered.
  EXPECT_EQ(window(500)->call("take_recovery").value["contents"], "older work");
  EXPECT_TRUE(window(600)->call("take_recovery").value.is_null());
  EXPECT_EQ(readRaw(folder + "/200.recovery"), "still typing");

  // Refused by the page: kept aside under another name, never offered again.
  Answer aside = fresh->call("remove_recovery", {{"set_aside", true}});
  ASSERT_TRUE(aside.value.is_string());
  EXPECT_EQ(readRaw(aside.value.get<std::string>()), "newest work");
  EXPECT_TRUE(aside.value.get<std::string>().ends_with(".damaged"));
  // Now the files of windows 200 and 500 are both up for taking, and the newer one, from 200, is
  // expected. The copy set aside by 400 must not appear.
  alive.clear();
  EXPECT_EQ(window(700)->call("take_recovery").value["contents"], "still typing");
  // Saved or discarded: gone, and removing twice is no error.
  EXPECT_TRUE(window(700)->call("remove_recovery", {{"set_aside", false}}).ok);
  EXPECT_TRUE(window(700)->call("remove_recovery", {{"set_aside", false}}).ok);
  EXPECT_FALSE(std::filesystem::exists(folder + "/700.recovery"));

  FakeHost unknown("");
  EXPECT_EQ(unknown.call("write_recovery", {{"contents", "x"}}).error, "No such file or directory");
  EXPECT_TRUE(unknown.call("take_recovery").value.is_null());
}

TEST(CommandSet, SeveralCrashedWindowsListedAndTakenByName) {
  TestFolder dir;
  const std::string folder = dir / "config/app.quillbar.Quillbar/recovery";
  auto window = [&](pid_t pid) {
    auto host = std::make_unique<FakeHost>(dir / "config");
    host->state.pid = pid;
    // Each window sees itself alone as running, so the earlier ones count as crashed without a
    // shared set. The id is captured by value because this callback outlives the call to window().
    host->state.running = [pid](pid_t p) { return p == pid; };  // every other window is gone
    return host;
  };
  // The ages run against the order of the ids: 13 is one hour old and the newest, 11 is three
  // hours old and the oldest.
  for (auto [pid, text, hoursAgo] : {std::tuple{11, "a", 3}, {12, "b", 2}, {13, "c", 1}}) {
    ASSERT_TRUE(window(pid)->call("write_recovery", {{"contents", text}}).ok);
    std::filesystem::last_write_time(folder + "/" + std::to_string(pid) + ".recovery",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(hoursAgo));
  }
  auto fresh = window(20);
  Answer newest = fresh->call("take_recovery");
  EXPECT_EQ(newest.value["contents"], "c");
  EXPECT_EQ(newest.value["others"], 2);
  // The window's own 20.recovery is not listed. The other two come newest first, 12 before 11,
  // with their contents, so that the page can show them before one is chosen.
  Answer list = fresh->call("list_recovery");
  ASSERT_EQ(list.value.size(), 2u) << list.value;
  EXPECT_EQ(list.value[0]["name"], "12.recovery");
  EXPECT_EQ(list.value[0]["contents"], "b");
  EXPECT_EQ(list.value[1]["name"], "11.recovery");
  // Taken by name only once the window's own copy is out of the way.
  EXPECT_TRUE(fresh->call("take_recovery", {{"name", "11.recovery"}}).value.is_null());
  Answer discarded = fresh->call("remove_recovery", {{"set_aside", true}, {"reason", "discarded"}});
  EXPECT_TRUE(discarded.value.get<std::string>().ends_with(".discarded"));
  // Possible now that 20.recovery has been renamed. The one other still waiting is 12; the
  // discarded copy is not counted.
  Answer older = fresh->call("take_recovery", {{"name", "11.recovery"}});
  EXPECT_EQ(older.value["contents"], "a");
  EXPECT_EQ(older.value["others"], 1);
  // A reason the host does not know is refused instead of becoming a file ending.
  EXPECT_FALSE(fresh->call("remove_recovery", {{"set_aside", true}, {"reason", "gone"}}).ok);
}

TEST(Recovery, SetAsideCopiesGoAfterSevenDays) {
  TestFolder dir;
  const std::string folder = dir / "config/app.quillbar.Quillbar/recovery";
  std::filesystem::create_directories(folder);
  // Passed in rather than read from the clock, which makes the ages exact. They come from the
  // number in each name, since all these files are written just now: eight days back is 1800000000
  // - 691200 = 1799308800.
  const long long now = 1'800'000'000;
  const long long day = 24 * 3600;
  for (const std::string& name :
       {"5-" + std::to_string(now - 8 * day) + ".discarded", "6-" + std::to_string(now - 8 * day) + ".damaged",
        "7-" + std::to_string(now - 6 * day) + ".discarded", std::string("8.recovery"), std::string("notes.txt")})
    writeRaw(folder + "/" + name, "x");
  // Both endings expire, so the two copies of eight days go. The six-day copy, a live recovery
  // file and a file of another kind stay.
  EXPECT_EQ(purgeSetAside(dir / "config", now), 2);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path().filename().string());
  // A directory iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"7-" + std::to_string(now - 6 * day) + ".discarded",
                                            std::string("8.recovery"), std::string("notes.txt")}));
}

TEST(CommandSet, StartupFileAnswersThePathGivenOrNull) {
  FakeHost host;
  EXPECT_TRUE(host.call("startup_file").value.is_null());
  // Spaces and shell characters must come through untouched: the path is data and is not expanded
  // or quoted.
  host.state.startFile = "/home/u/My Songs/riff $(rm -rf ~).quillbar";
  EXPECT_EQ(host.call("startup_file").value, "/home/u/My Songs/riff $(rm -rf ~).quillbar");
  // Answered as an error and not as null, since null would say that no file was given.
  host.state.startFile = "/home/u/caf\xe9.quillbar";  // Latin-1, not text the page can take
  EXPECT_EQ(host.call("startup_file").error, "The file name is not valid UTF-8 text");
}
