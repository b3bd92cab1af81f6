/*
 * Checks reading and atomic writing against the real file system, including the failures: a
 * missing folder, denied permission, a directory as the target and a write that stops part way.
 * Failures must carry the system's own description, and a failed write must leave the old file
 * whole with no temporary file beside it. Some tests change process-wide state such as limits and
 * signal handling, and restore it before they check the result.
 */
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "host/file_io.h"
#include "tests/host/test_folder.h"

using namespace qb::host;
using namespace std::string_literals;
using qb::host::test::entryCount;
using qb::host::test::readRaw;
using qb::host::test::TestFolder;
using qb::host::test::writeRaw;

TEST(FileIo, Utf8Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // Strings with zero bytes need a length or the s suffix. Without it the last case would end at
  // its first zero and become "ID3\x04", which is valid. As it stands, the final 0xa3 is a
  // continuation byte with no lead byte.
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xe2\x97\x8f caf\xc3\xa9 \xf0\x9f\x8e\xb8", true},  // ● café 🎸
      {std::string("a\0b", 3), true},
      {"\xff\xfe", false},          // a UTF-16 mark
      {"\xc3", false},              // cut short
      {"\xc0\xaf", false},          // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"ID3\x04\x00\x00\x00\x00\x23\x76\x54\x53\x53\x45\x00\x00\x00\x0f\x00\x00\x03\x4c\x61\x76\x66\xa3"s, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(FileIo, ReadsAnswerContentOrTheSystemsDescription) {
  TestFolder dir;
  writeRaw(dir / "song.quillbar", "{\"format\":\"quillbar\"} \xe2\x97\x8f");
  writeRaw(dir / "song.mp3", "ID3\x04\x00\xff\xfb\x90"s);
  std::filesystem::create_directory(dir.path / "folder");

  TextRead ok = readTextFile(dir / "song.quillbar");
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.text, "{\"format\":\"quillbar\"} \xe2\x97\x8f");

  struct Case {
    std::string path;
    std::string error;
  };
  // These are the texts the C library on Linux gives for the error codes. Content that is not
  // UTF-8 is reported the same way, with the text for an illegal byte sequence.
  const Case failures[] = {
      {dir / "missing.quillbar", "No such file or directory"},
      {dir / "no-folder/x.quillbar", "No such file or directory"},
      {dir / "folder", "Is a directory"},
      {dir / "song.mp3", "Invalid or incomplete multibyte or wide character"},
  };
  for (const Case& c : failures) {
    TextRead r = readTextFile(c.path);
    EXPECT_FALSE(r.ok) << c.path;
    EXPECT_EQ(r.error, c.error) << c.path;
  }

  BytesRead bytes = readBytesFile(dir / "song.mp3");
  ASSERT_TRUE(bytes.ok);
  EXPECT_EQ(std::string(bytes.bytes.begin(), bytes.bytes.end()), "ID3\x04\x00\xff\xfb\x90"s);
  EXPECT_EQ(readBytesFile(dir / "missing.mp3").error, "No such file or directory");
}

// The answers of reads and writes the caller may not make, as "read|write|create" errors.
std::string deniedAnswers(const TestFolder& dir) {
  // The second answer depends on the file's own mode. Where the caller may write to the folder, a
  // rename could replace even a locked file, so writeFileAtomic must respect the target's
  // permissions.
  return readTextFile(dir / "locked.quillbar").error + "|" + writeFileAtomic(dir / "locked.quillbar", "new").error +
         "|" + writeFileAtomic(dir / "shut/new.quillbar", "new").error;
}

TEST(FileIo, PermissionDeniedIsTheSystemsDescription) {
  TestFolder dir;
  writeRaw(dir / "locked.quillbar", "old");
  ::chmod((dir / "locked.quillbar").c_str(), 0);
  // Mode 0500 allows entering and listing the folder but not creating files in it. The test folder
  // itself is opened to 0755 so that another user can reach both entries.
  std::filesystem::create_directory(dir.path / "shut");
  ::chmod((dir / "shut").c_str(), 0500);
  ::chmod(dir.path.c_str(), 0755);
  std::string answers;
  if (::geteuid() != 0) {
    answers = deniedAnswers(dir);
  } else {
    // Root may do anything: ask as the unprivileged "nobody" user in a child process.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t child = ::fork();
    if (child == 0) {
      ::close(out[0]);
      // The group has to change first: once the user id is no longer root, setgid would be
      // refused.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
      // The child leaves through _exit, which skips the exit handlers and buffered output it
      // inherited from the test process.
      std::string a = deniedAnswers(dir);
      ::_exit(::write(out[1], a.data(), a.size()) == static_cast<ssize_t>(a.size()) ? 0 : 1);
    }
    ::close(out[1]);
    char buf[512];
    // Ends when read returns 0, which needs the parent's own write end closed first; otherwise the
    // loop would wait forever after the child is done.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) answers.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) GTEST_SKIP() << "cannot act as an unprivileged user here";
  }
  EXPECT_EQ(answers, "Permission denied|Permission denied|Permission denied");
  EXPECT_EQ(readRaw(dir / "locked.quillbar"), "old");
}

TEST(FileIo, WriteCreatesOrReplacesTheWholeFile) {
  TestFolder dir;
  std::string target = dir / "song.quillbar";
  ASSERT_TRUE(writeFileAtomic(target, "a long first version").ok);
  EXPECT_EQ(readRaw(target), "a long first version");
  ::chmod(target.c_str(), 0640);
  // Shorter than the first version, so any leftover tail of the old text would show.
  ASSERT_TRUE(writeFileAtomic(target, "short").ok);
  EXPECT_EQ(readRaw(target), "short");
  struct stat st {};
  ::stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
  EXPECT_EQ(entryCount(dir.path), 1u) << "no temporary file is left behind";
}

TEST(FileIo, WriteThroughASymbolicLinkKeepsTheLink) {
  TestFolder dir;
  writeRaw(dir / "real.quillbar", "old");
  std::filesystem::create_symlink(dir / "real.quillbar", dir / "link.quillbar");
  // A rename onto the link's own path would replace the link with a plain file and leave the real
  // file old, so the link has to be followed first.
  ASSERT_TRUE(writeFileAtomic(dir / "link.quillbar", "new").ok);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.quillbar"));
  EXPECT_EQ(readRaw(dir / "real.quillbar"), "new");
}

TEST(FileIo, WriteToADeviceWritesInPlace) {
  // Replacing by rename would put an ordinary file where the device node is, which could succeed
  // when run as root.
  ASSERT_TRUE(writeFileAtomic("/dev/null", "discarded").ok);
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device node must survive";
}

TEST(FileIo, WriteIntoAMissingFolderFailsWithoutCreatingIt) {
  TestFolder dir;
  WriteResult r = writeFileAtomic(dir / "no-folder/song.quillbar", "x");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(dir / "no-folder"));
}

TEST(FileIo, AFailedRenameLeavesTheTargetAndNoTemporaryFile) {
  TestFolder dir;
  std::filesystem::create_directory(dir.path / "song.quillbar");
  writeRaw(dir / "song.quillbar/inside", "kept");
  WriteResult r = writeFileAtomic(dir / "song.quillbar", "new");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Is a directory");
  EXPECT_EQ(readRaw(dir / "song.quillbar/inside"), "kept");
  EXPECT_EQ(entryCount(dir.path), 1u);
}

TEST(FileIo, AFailedWriteLeavesTheOldFileWhole) {
  TestFolder dir;
  std::string target = dir / "song.quillbar";
  writeRaw(target, "the previous good document");
  // A file size limit makes the write itself fail part way, as a full disk would.
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with "File too large" instead.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Lowering the soft limit alone leaves the hard one in place, so the old value can be restored
  // without privileges. At 1024 bytes, a write of 100000 cannot finish.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  WriteResult r = writeFileAtomic(target, std::string(100000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "File too large");
  EXPECT_EQ(readRaw(target), "the previous good document");
  EXPECT_EQ(entryCount(dir.path), 1u);
}
