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
