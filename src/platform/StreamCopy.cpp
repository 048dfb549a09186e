/*
 * Each row goes through one of three copiers, chosen per call by a store width kept in a
 * process-wide atomic. That width starts at the widest the processor supports and can be lowered
 * but never raised past it, so the AVX copiers run only where their instructions exist. A copier
 * splits its row into head, streamed body and tail, and the caller fences once after the last row.
 */
#include "platform/StreamCopy.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <atomic>
#include <cstring>

namespace platform {
namespace {

// The widest stores this processor has, in bytes.
int Widest() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return 64;
  if (__builtin_cpu_supports("avx")) return 32;
  return 16;
}

std::atomic<int>& Width() {
  static std::atomic<int> width{Widest()};
  return width;
}

// Each copies the head with plain stores up to a destination aligned to the
// store width, the body with streaming stores, the tail with plain stores.
template <int kBytes>
size_t Head(uint32_t* to, size_t count) {
  // A pixel pointer is 4-byte aligned, so whole pixels reach the boundary.
  const size_t misaligned = reinterpret_cast<uintptr_t>(to) & (kBytes - 1);
  // With 32-byte stores and an address 20 past a boundary, (32 - 20) / 4 = 3 pixels come first; a
  // row of 2 gives 2, leaving body and tail empty.
  const size_t head = misaligned ? (kBytes - misaligned) / 4 : 0;
  return head < count ? head : count;
}

void Copy16(uint32_t* to, const uint32_t* from, size_t count) {
  size_t i = Head<16>(to, count);
  std::memcpy(to, from, i * 4);
  // Streaming stores fault on an unaligned destination, which the head rules out; the source may
  // have any alignment, hence the unaligned load.
  for (; i + 4 <= count; i += 4)
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
  std::memcpy(to + i, from + i, (count - i) * 4);
}

[[gnu::target("avx")]] void Copy32(uint32_t* to, const uint32_t* from, size_t count) {
  size_t i = Head<32>(to, count);
  std::memcpy(to, from, i * 4);
  for (; i + 8 <= count; i += 8)
    _mm256_stream_si256(reinterpret_cast<__m256i*>(to + i),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
  std::memcpy(to + i, from + i, (count - i) * 4);
  // Clears the upper register halves, so SSE code run afterwards pays no transition penalty.
  _mm256_zeroupper();
}

[[gnu::target("avx512f")]] void Copy64(uint32_t* to, const uint32_t* from, size_t count) {
  size_t i = Head<64>(to, count);
  std::memcpy(to, from, i * 4);
  for (; i + 16 <= count; i += 16) _mm512_stream_si512(reinterpret_cast<__m512i*>(to + i), _mm512_loadu_si512(from + i));
  std::memcpy(to + i, from + i, (count - i) * 4);
  _mm256_zeroupper();
}

}  // namespace

void StreamCopyRows(uint32_t* to, ptrdiff_t toPitch, const uint32_t* from, ptrdiff_t fromPitch, size_t width,
                    size_t rows) {
  void (*copy)(uint32_t*, const uint32_t*, size_t) = Copy16;
  switch (Width().load(std::memory_order_relaxed)) {
    case 64: copy = Copy64; break;
    case 32: copy = Copy32; break;
    default: break;
  }
  // The row number is made signed so that a negative pitch steps backwards.
  for (size_t y = 0; y < rows; ++y)
    copy(to + static_cast<ptrdiff_t>(y) * toPitch, from + static_cast<ptrdiff_t>(y) * fromPitch, width);
  // Streaming stores are weakly ordered: without the fence, a later store could become visible
  // before the pixels.
  _mm_sfence();
}

int StreamCopyWidth() { return Width().load(); }

int LimitStreamCopyWidth(int bytes) {
  const int widest = Widest();
  // On a 64-byte machine 40 gives 32; on a 32-byte one 64 gives 32.
  return Width().exchange(bytes < widest ? (bytes >= 32 ? 32 : 16) : widest);
}

}  // namespace platform
