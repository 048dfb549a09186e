// Writing a PNG file that the disk cannot take: the writer's own error names
// the file and the system's reason, nothing else reaches standard error (not
// libpng's own report), and neither the picture nor a part of it is left.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/PngFile.h"

namespace {

// Files may not grow past `bytes` while it lives (a write past that fails
// with EFBIG, as on a full disk).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldSignal_);
  }
  bool Ok() const { return ok_; }

 private:
  rlimit old_{};
  void (*oldSignal_)(int) = nullptr;
  bool ok_ = false;
};

}  // namespace

TEST(PngFile, AWriteTheDiskRefusesSaysWhyOnceAndLeavesNoFile) {
  char tmpl[] = "/tmp/vantrel-png-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  const std::string path = (dir / "frame.png").string();
  // Noise does not compress: far more than the limit below.
  std::vector<uint32_t> pixels(256 * 256);
  uint32_t v = 12345;
  for (uint32_t& p : pixels) p = v = v * 1103515245u + 12345u;

  std::string error;
  bool written = true;
  testing::internal::CaptureStderr();
  {
    FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Ok());
    written = support::WritePngFile(path, pixels.data(), 256, 256, 256, support::PngChannels::Rgb, &error);
  }
  const std::string stderrText = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(written);
  EXPECT_EQ(error, path + ": " + std::strerror(EFBIG));
  EXPECT_EQ(stderrText, "");
  EXPECT_TRUE(std::filesystem::is_empty(dir)) << "a file is left in " << dir;

  // The same picture without the limit is written whole.
  EXPECT_TRUE(support::WritePngFile(path, pixels.data(), 256, 256, 256, support::PngChannels::Rgb, &error)) << error;
  std::vector<uint32_t> back;
  int w = 0, h = 0;
  ASSERT_TRUE(support::ReadPngFile(path, &back, &w, &h, &error)) << error;
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 256);
  EXPECT_EQ(back[1000] & 0xFFFFFFu, pixels[1000] & 0xFFFFFFu);
  std::filesystem::remove_all(dir);
}
