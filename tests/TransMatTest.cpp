// Matrices, normalisation and colour packing, to the bit where values are
// given as bit patterns and to seven significant digits elsewhere.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "support/TransMat.h"

namespace {
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
// Reads the matrix as 16 consecutive floats, row after row, so row r and column c are at r * 4 +
// c.
const float* Elements(const D3DMATRIX& m) { return &m._11; }
}  // namespace

TEST(TransMat, IdentityConstant) {
  const float* e = Elements(IdentityMatrix);
  // Indices 0, 5, 10 and 15 are the diagonal.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(e[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
}

// The axes have different lengths and signs, yet the match is exact: at angle zero the axis must
// leave no rounding behind.
TEST(TransMat, ZeroAngleGivesTheIdentityForAnyAxis) {
  const D3DVECTOR axes[] = {{1, 0, 0}, {0, 5, 0}, {2, 3, 6}, {-1, -1, 0.5f}};
  for (const auto& axis : axes) {
    D3DMATRIX m{};
    RotationMatrix(m, axis, 0.0f);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Elements(m)[i], Elements(IdentityMatrix)[i]) << i;
  }
}

TEST(TransMat, ZeroAxisGivesTheIdentity) {
  D3DMATRIX m{};
  // A leftover value that has to be overwritten, so returning early without writing the matrix
  // would fail.
  m._12 = 7;
  RotationMatrix(m, D3DVECTOR{0, 0, 0}, 0.0f);
  // memcmp compares bits, so a negative zero fails here although it would pass EXPECT_EQ.
  EXPECT_EQ(std::memcmp(&m, &IdentityMatrix, sizeof m), 0);
  RotationMatrix(m, D3DVECTOR{0, 0, 0}, 1.0f);  // not a caller's case, but still no NaN
  EXPECT_EQ(std::memcmp(&m, &IdentityMatrix, sizeof m), 0);
}

// The axis has length 2, so the result also shows that it is normalised. As a float, half pi lies
// slightly above the true value, so its cosine is about -4.37e-8 and not zero; that is the bit
// pattern expected on the diagonal.
TEST(TransMat, QuarterTurnAboutZ) {
  const float halfPi = std::bit_cast<float>(0x3FC90FDBu);
  D3DMATRIX m{};
  RotationMatrix(m, D3DVECTOR{0, 0, 2}, halfPi);
  EXPECT_EQ(m._12, -1.0f);
  EXPECT_EQ(m._21, 1.0f);
  EXPECT_EQ(Bits(m._11), 0xB33BBD2Eu);
  EXPECT_EQ(Bits(m._22), 0xB33BBD2Eu);
  EXPECT_EQ(m._33, 1.0f);
  EXPECT_EQ(m._13, 0.0f);
  EXPECT_EQ(m._23, 0.0f);
  EXPECT_EQ(m._31, 0.0f);
  EXPECT_EQ(m._32, 0.0f);
  EXPECT_EQ(m._44, 1.0f);
  // The row vector (1, 0, 0) goes to (c, -s, 0).
  EXPECT_FLOAT_EQ(1 * m._11, std::cos(halfPi));
  EXPECT_EQ(1 * m._12, -1.0f);
}

// The axis has length 7, since 4 + 9 + 36 = 49, and no zero component, so all nine rotation
// elements are exercised.
TEST(TransMat, RotationAboutTwoThreeSix) {
  D3DMATRIX m{};
  RotationMatrix(m, D3DVECTOR{2, 3, 6}, 0.5f);
  const double expected[3][3] = {{0.8875758, -0.3959463, 0.2354479},
                                 {0.4259261, 0.9000674, -0.09200906},
                                 {-0.1754883, 0.1819484, 0.9675219}};
  const float* e = Elements(m);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const double v = e[r * 4 + c];
      // The tolerance is relative to each element: 0.09200906 may be off by about 4.6e-8,
      // 0.9675219 by about 4.8e-7.
      EXPECT_NEAR(v, expected[r][c], std::fabs(expected[r][c]) * 5e-7) << r << "," << c;
    }
  EXPECT_EQ(m._14, 0.0f);
  EXPECT_EQ(m._41, 0.0f);
  EXPECT_EQ(m._44, 1.0f);
}

TEST(TransMat, ScaleCopiesItsFactors) {
  D3DMATRIX m;
  // Fills the matrix with NaN patterns, so any element ScaleMatrix fails to write shows up in the
  // comparison.
  std::memset(&m, 0xFF, sizeof m);
  ScaleMatrix(m, 2, 3, 4);
  const float expected[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(&m, expected, sizeof m), 0);
  ScaleMatrix(m, -0.0f, 0, 0);
  EXPECT_EQ(Bits(m._11), 0x80000000u) << "copied unchanged, sign of zero included";
}

// The length is 5, so the results are the floats nearest 0.6 and 0.8, with a positive zero between
// them.
TEST(TransMat, NormalizeThreeFour) {
  D3DVECTOR out{};
  NormalizeVector(D3DVECTOR{3, 0, 4}, out);
  EXPECT_EQ(Bits(out.x), 0x3F19999Au);
  EXPECT_EQ(Bits(out.y), 0u);
  EXPECT_EQ(Bits(out.z), 0x3F4CCCCDu);
}

// Each component is scaled by 255 and rounded, with alpha in the top byte, then red, green and
// blue. 0.25 gives 63.75, so 64 or 0x40; 0.75 gives 191.25, so 191 or 0xBF. In the last case -1
// and NaN become 0, and 2 becomes 255.
TEST(TransMat, PackRGBA) {
  const struct {
    float r, g, b, a;
    D3DCOLOR expected;
  } cases[] = {
      {1, 0.5f, 0.5f, 1, 0xFFFF8080},  // 127.5 rounds to the even 128
      {0, 0, 0, 1, 0xFF000000},
      {0, 1, 1, 1, 0xFF00FFFF},
      {1, 1, 1, 1, 0xFFFFFFFF},
      {0, 0, 1, 1, 0xFF0000FF},
      {1, 0, 1, 1, 0xFFFF00FF},
      {0, 0, 0, 0, 0x00000000},
      {0.25f, 0.75f, 0, 0, 0x0040BF00},  // 63.75 and 191.25 round to nearest
      {-1, 2, NAN, 1, 0xFF00FF00},            // outside 0..1: clamped
  };
  for (const auto& c : cases)
    EXPECT_EQ(PackRGBA(c.r, c.g, c.b, c.a), c.expected) << c.r << " " << c.g << " " << c.b << " " << c.a;
}
