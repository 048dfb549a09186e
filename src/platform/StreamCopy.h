// StreamCopy.h — copies into memory that another process reads.
//
// Owns: copying pixels with stores that go past this processor's caches to
// memory, for destinations read by someone else (the display server's view
// of a shared image) rather than by this program.
//
// Promises:
// - StreamCopyRows leaves exactly the bytes a std::memcpy of each row would,
//   for any width and any alignment of either side; source and destination
//   must not overlap.
// - Every store is visible to other processors when it returns (it ends with
//   one store fence), so a request sent afterwards finds the pixels in place.
// - The widest stores the processor has are chosen once, at the first call:
//   512-bit with AVX-512F, 256-bit with AVX, 128-bit otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Copies `rows` rows of `width` pixels; pitches are counted in pixels.
void StreamCopyRows(uint32_t* to, ptrdiff_t toPitch, const uint32_t* from, ptrdiff_t fromPitch, size_t width,
                    size_t rows);

// The store width StreamCopyRows uses, in bytes (for tests: 16, 32 or 64).
int StreamCopyWidth();
// Makes StreamCopyRows use stores of at most `bytes` (16, 32 or 64, as far as the
// processor has them), to test every width on one machine; the width before.
int LimitStreamCopyWidth(int bytes);

}  // namespace platform
