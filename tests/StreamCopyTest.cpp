// Streamed copies into shared pixels: every width, alignment and store width
// leaves exactly the bytes of a plain copy, and nothing outside the rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/StreamCopy.h"

namespace {

// Restores the widest stores when a test ends.
struct StoreWidth {
  int before;
  explicit StoreWidth(int bytes) : before(platform::LimitStreamCopyWidth(bytes)) {}
  ~StoreWidth() { platform::LimitStreamCopyWidth(before); }
};

TEST(StreamCopy, EveryWidthAndAlignmentCopiesExactlyTheRows) {
  const size_t widths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 320, 641};
  constexpr ptrdiff_t kPitch = 700;  // pixels; rows of up to 641 plus offsets fit
  constexpr size_t kRows = 3;
  constexpr uint32_t kGuard = 0xDEADBEEFu;
  std::vector<uint32_t> source(kPitch * kRows + 64);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint32_t>(i * 2654435761u);
  std::vector<uint32_t> to(kPitch * kRows + 64), expected(to.size());
  int widthsTried = 0;
  for (int bytes : {16, 32, 64}) {
    StoreWidth limit(bytes);
    if (platform::StreamCopyWidth() != bytes) continue;  // this processor has no stores that wide
    ++widthsTried;
    for (size_t width : widths)
      for (size_t toOffset = 0; toOffset < 16; ++toOffset)
        for (size_t fromOffset : {0, 1, 3}) {
          std::fill(to.begin(), to.end(), kGuard);
          std::fill(expected.begin(), expected.end(), kGuard);
          for (size_t y = 0; y < kRows; ++y)
            std::memcpy(expected.data() + toOffset + y * kPitch, source.data() + fromOffset + y * kPitch, width * 4);
          platform::StreamCopyRows(to.data() + toOffset, kPitch, source.data() + fromOffset, kPitch, width, kRows);
          ASSERT_EQ(to, expected) << bytes << "-byte stores, width " << width << ", destination offset " << toOffset
                                  << ", source offset " << fromOffset;
        }
  }
  EXPECT_GE(widthsTried, 1);
}

TEST(StreamCopy, NoRowsOrNoWidthWritesNothing) {
  std::vector<uint32_t> from(64, 7u), to(64, 9u);
  platform::StreamCopyRows(to.data(), 8, from.data(), 8, 0, 8);
  platform::StreamCopyRows(to.data(), 8, from.data(), 8, 8, 0);
  EXPECT_EQ(to, std::vector<uint32_t>(64, 9u));
}

}  // namespace
