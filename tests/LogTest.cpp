// The debug log: run header, line format, appending, and every failure as an
// I/O error with its code and text.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

#include <fstream>

#include "TestSupport.h"
#include "platform/Files.h"
#include "support/ULog.h"

using namespace testing_support;

namespace {
const std::string kRule(53, '-');

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogFileName.clear();
    ASSERT_TRUE(platform::EnsureStateFolder());
  }
  void TearDown() override {
    LogFileName.clear();
    platform::SetFileService(nullptr);
  }
  ScopedStateHome home;
};

int CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::EInOutError& e) {
    return e.ErrorCode;
  }
  return 0;
}
}  // namespace

TEST_F(LogTest, HeaderIsFiveCrLfLinesStartingWithCrLf) {
  StartLog("c:\\windows\\bureau\\log3d.txt");
  const std::string text = ReadFile(home.LogPath());
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text[0], '\r');
  EXPECT_EQ(text[1], '\n');
  const auto lines = SplitCrLf(text);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], kRule);
  EXPECT_EQ(lines[2].rfind("Debut du debugging : ", 0), 0u);
  EXPECT_GT(lines[2].size(), std::string("Debut du debugging : ").size());
  EXPECT_EQ(lines[3], kRule);
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(LogFileName, "c:\\windows\\bureau\\log3d.txt");
}

TEST_F(LogTest, TimeTextFollowsTheLocaleTimeFormatWithoutDate) {
  // In the C locale the time format is HH:MM:SS.
  const std::string t = platform::TimeText();
  ASSERT_EQ(t.size(), 8u) << t;
  EXPECT_EQ(t[2], ':');
  EXPECT_EQ(t[5], ':');
}

TEST_F(LogTest, LinesAppendExactlyAsPassedAfterTheHeader) {
  StartLog("c:\\windows\\bureau\\log3d.txt");
  WriteLog("moved");
  WriteLog("a line with  spaces\tand %d");
  const auto lines = SplitCrLf(ReadFile(home.LogPath()));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[5], "moved");
  EXPECT_EQ(lines[6], "a line with  spaces\tand %d");
}

TEST_F(LogTest, SecondRunAppendsAnotherHeader) {
  StartLog("c:\\windows\\bureau\\log3d.txt");
  WriteLog("moved");
  StartLog("c:\\windows\\bureau\\log3d.txt");
  const auto lines = SplitCrLf(ReadFile(home.LogPath()));
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[5], "moved");
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], kRule);
}

TEST_F(LogTest, UnterminatedLastLineIsCompletedByTheHeader) {
  std::ofstream(home.LogPath(), std::ios::binary) << "left over";
  StartLog("c:\\windows\\bureau\\log3d.txt");
  const auto lines = SplitCrLf(ReadFile(home.LogPath()));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "left over");
  EXPECT_EQ(lines[1], kRule);
}

TEST_F(LogTest, WriteBeforeStartDoesNothing) {
  WriteLog("moved");
  struct stat st {};
  EXPECT_NE(::stat(home.LogPath().c_str(), &st), 0);
}

TEST_F(LogTest, MissingFolderFailsWithCode3AndKeepsThePathEmpty) {
  home.Point(home.Root() + "/does/not/exist");
  const int code = CodeOf([] { StartLog("c:\\windows\\bureau\\log3d.txt"); });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(platform::IOErrorText(code), "Nom de fichier incorrect");
  EXPECT_TRUE(LogFileName.empty());
}

TEST_F(LogTest, StateFolderUnderARegularFileFailsWithCode3) {
  std::ofstream(home.Root() + "/plain") << "x";
  home.Point(home.Root() + "/plain/state");
  EXPECT_FALSE(platform::EnsureStateFolder());
  EXPECT_EQ(CodeOf([] { StartLog("c:\\windows\\bureau\\log3d.txt"); }), 3);
}

TEST_F(LogTest, DeletedFileFailsWithCode2AndIsNotRecreated) {
  StartLog("c:\\windows\\bureau\\log3d.txt");
  ASSERT_EQ(::unlink(home.LogPath().c_str()), 0);
  EXPECT_EQ(CodeOf([] { WriteLog("moved"); }), 2);
  struct stat st {};
  EXPECT_NE(::stat(home.LogPath().c_str(), &st), 0);
}

TEST_F(LogTest, ReadOnlyFileFailsWithCode5) {
  StartLog("c:\\windows\\bureau\\log3d.txt");
  const std::string before = ReadFile(home.LogPath());
  ::chmod(home.LogPath().c_str(), 0444);
  // The write as seen by its user: 0 when it failed with code 5, the real
  // path and the system's reason; another number says what went wrong.
  const std::string path = home.LogPath();
  auto attempt = [&path]() -> int {
    try {
      WriteLog("moved");
    } catch (const platform::EInOutError& e) {
      if (e.ErrorCode != 5) return 10;
      return e.Detail() == path + ": Permission denied" ? 0 : 11;
    }
    return 12;
  };
  if (::geteuid() != 0) {
    EXPECT_EQ(attempt(), 0);
  } else {
    // Root writes through file modes: the case runs in a child process as
    // the unprivileged user "nobody", who owns the folder and the file.
    const struct passwd* nobody = ::getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    for (const std::string& p : {home.Root(), home.Root() + "/vantrel", path}) ASSERT_EQ(::chown(p.c_str(), uid, gid), 0) << p;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(20);
      ::_exit(attempt());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: another code, 11: another path or reason, 12: no error, 20: no user switch";
  }
  EXPECT_EQ(ReadFile(home.LogPath()), before);
}

// A named pipe in the log's place: with nobody reading it the start fails
// at once with the path and the reason (it must not wait for a reader, which
// would hold the viewer before its window for ever); with a reader the log's
// lines go down the pipe.
TEST_F(LogTest, NamedPipeWithoutAReaderFailsAtOnceWithOneItTakesTheLines) {
  ASSERT_EQ(::mkfifo(home.LogPath().c_str(), 0600), 0);
  auto start = std::async(std::launch::async, []() -> std::string {
    try {
      StartLog("c:\\windows\\bureau\\log3d.txt");
    } catch (const platform::EInOutError& e) {
      return e.Detail();
    }
    return "no error";
  });
  if (start.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Let the waiting open through, so that the test ends.
    const int unblock = ::open(home.LogPath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    start.wait();
    if (unblock >= 0) ::close(unblock);
    FAIL() << "the start waited for a reader of the named pipe";
  }
  EXPECT_EQ(start.get(), home.LogPath() + ": " + std::strerror(ENXIO));
  EXPECT_TRUE(LogFileName.empty());

  const int reader = ::open(home.LogPath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(CodeOf([] { StartLog("c:\\windows\\bureau\\log3d.txt"); }), 0);
  WriteLog("moved");
  std::string got(4096, '\0');
  const ssize_t n = ::read(reader, got.data(), got.size());
  ::close(reader);
  ASSERT_GT(n, 0);
  got.resize(static_cast<size_t>(n));
  EXPECT_NE(got.find("\r\nDebut du debugging : "), std::string::npos) << got;
  EXPECT_EQ(got.substr(got.size() - 7), "moved\r\n");
}

TEST(IOErrorText, Table) {
  const struct {
    int code;
    const char* text;
  } cases[] = {{2, "Fichier introuvable"},  {3, "Nom de fichier incorrect"}, {4, "Trop de fichiers ouverts"},
               {5, "Accès au fichier refusé"}, {101, "Disque plein"},         {13, "Erreur E/S 13"},
               {0, "Erreur E/S 0"},           {-7, "Erreur E/S -7"},          {100, "Erreur E/S 100"}};
  for (const auto& c : cases) {
    EXPECT_EQ(platform::IOErrorText(c.code), c.text) << c.code;
    EXPECT_STREQ(platform::EInOutError(c.code).what(), c.text);
  }
}

// What a failed call's errno becomes, and the words the error then shows. The
// errno values that are themselves codes with a message of their own (EINTR
// 4, EIO 5, ENETUNREACH 101) must not show that message.
TEST(IOCodeOf, EachCauseGetsItsOwnCodeAndWords) {
  ScopedStateHome home;
  ASSERT_TRUE(platform::EnsureStateFolder());
  const std::string inFolder = home.Root() + "/vantrel/none.txt", noFolder = home.Root() + "/none/none.txt";
  const struct {
    int err;
    std::string path;
    int code;
    const char* text;
    const char* reason;  // the usual words for the code, when no call told them
  } cases[] = {
      {ENOENT, inFolder, 2, "Fichier introuvable", "No such file or directory"},
      {ENOENT, noFolder, 3, "Nom de fichier incorrect", "No such file or directory"},
      {ENOTDIR, noFolder, 3, "Nom de fichier incorrect", "No such file or directory"},
      {EMFILE, "", 4, "Trop de fichiers ouverts", "Too many open files"},
      {ENFILE, "", 4, "Trop de fichiers ouverts", "Too many open files"},
      {EACCES, inFolder, 5, "Accès au fichier refusé", "Permission denied"},
      {EROFS, inFolder, 5, "Accès au fichier refusé", "Permission denied"},
      {ENOSPC, "", 101, "Disque plein", "No space left on device"},
      {EDQUOT, "", 101, "Disque plein", "No space left on device"},
      {EINTR, inFolder, 995, "Erreur E/S 995", "Interrupted system call"},
      {EIO, "", 1117, "Erreur E/S 1117", "Input/output error"},
      {ENETUNREACH, "", 1231, "Erreur E/S 1231", "Network is unreachable"},
      {ENXIO, inFolder, ENXIO, "Erreur E/S 6", "No such device or address"},
      {EISDIR, inFolder, EISDIR, "Erreur E/S 21", "Is a directory"},
      {EFBIG, "", EFBIG, "Erreur E/S 27", "File too large"},
  };
  for (const auto& c : cases) {
    const int code = platform::IOCodeOf(c.err, c.path);
    EXPECT_EQ(code, c.code) << std::strerror(c.err);
    EXPECT_EQ(platform::IOErrorText(code), c.text) << std::strerror(c.err);
    EXPECT_EQ(platform::RealFiles().FileService::Reason(code), c.reason) << std::strerror(c.err);
  }
}

// An input/output error of a real call: a write to a terminal whose other
// side is gone fails with EIO, and the error shows a device error with the
// system's words, not "access denied".
TEST_F(LogTest, AnInputOutputErrorIsNotReportedAsAccessDenied) {
  // (A session leader would take the terminal as its own and get its hang-up.)
  if (::getsid(0) == ::getpid()) GTEST_SKIP() << "the test runs as a session leader";
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  int handle = -1;
  ASSERT_EQ(platform::RealFiles().OpenAppend(terminal, false, &handle), 0);
  ::close(master);  // the terminal's other side is gone: writes fail with EIO
  const int code = platform::RealFiles().Write(handle, "x", 1);
  platform::RealFiles().Close(handle);
  EXPECT_EQ(code, 1117);
  EXPECT_EQ(platform::IOErrorText(code), "Erreur E/S 1117");
  EXPECT_EQ(platform::RealFiles().Reason(code), "Input/output error");
}

// A file service that fails one chosen step with one chosen code.
class FailingFiles : public platform::FileService {
 public:
  enum Step { kOpen, kWrite, kClose };
  FailingFiles(Step step, int code) : step_(step), code_(code) {}
  int OpenAppend(const std::string& path, bool create, int* handle) override {
    if (step_ == kOpen) return code_;
    return platform::RealFiles().OpenAppend(path, create, handle);
  }
  int Write(int handle, const char* data, size_t size) override {
    if (step_ == kWrite) return code_;
    return platform::RealFiles().Write(handle, data, size);
  }
  int Close(int handle) override {
    const int real = platform::RealFiles().Close(handle);
    return step_ == kClose ? code_ : real;
  }

 private:
  Step step_;
  int code_;
};

TEST_F(LogTest, EachFailingStepRaisesItsCode) {
  const struct {
    FailingFiles::Step step;
    int code;
  } cases[] = {{FailingFiles::kOpen, 4},   {FailingFiles::kOpen, 5},  {FailingFiles::kWrite, 101},
               {FailingFiles::kWrite, 5},  {FailingFiles::kClose, 101}, {FailingFiles::kClose, 28}};
  for (const auto& c : cases) {
    LogFileName.clear();
    FailingFiles fake(c.step, c.code);
    platform::SetFileService(&fake);
    EXPECT_EQ(CodeOf([] { StartLog("c:\\windows\\bureau\\log3d.txt"); }), c.code);
    EXPECT_TRUE(LogFileName.empty()) << "a failed start keeps the old path";
    platform::SetFileService(nullptr);
    StartLog("c:\\windows\\bureau\\log3d.txt");
    platform::SetFileService(&fake);
    EXPECT_EQ(CodeOf([] { WriteLog("moved"); }), c.code);
    platform::SetFileService(nullptr);
  }
}

TEST(MapPath, FixedFolderMapsToTheStateFolder) {
  ScopedStateHome home;
  EXPECT_EQ(platform::MapPath("c:\\windows\\bureau\\log3d.txt"), home.Root() + "/vantrel/log3d.txt");
  EXPECT_EQ(platform::MapPath("C:\\Windows\\Bureau\\log3d.txt"), home.Root() + "/vantrel/log3d.txt");
  EXPECT_EQ(platform::MapPath("/tmp/x.txt"), "/tmp/x.txt");
  EXPECT_EQ(platform::MapPath("c:\\windows\\bureaux\\a"), "c:/windows/bureaux/a");
}
