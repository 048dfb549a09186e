// The stored cone vertices, to the bit.
#include <gtest/gtest.h>

#include <bit>

#include "scene/SceneSetup.h"
#include "world/World.h"

namespace {
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

class ConesTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildCones(&w); }  // no device: geometry only
  void TearDown() override { SegmentCount = 0; }
  TWorld w;
};
}  // namespace

TEST_F(ConesTest, EveryArrayHas103FullyWrittenVertices) {
  EXPECT_EQ(SegmentCount, 100);
  for (const auto* fan : {&w.Cone1Side, &w.Cone1Base, &w.Cone2Side, &w.Cone2Base}) {
    ASSERT_EQ(fan->size(), 103u);
    for (const D3DLVERTEX& v : *fan) {
      EXPECT_EQ(v.dwReserved, 0u);
      EXPECT_EQ(v.dcSpecular, 0u);
      EXPECT_EQ(v.dvTU, 0.0f);
      EXPECT_EQ(v.dvTV, 0.0f);
      EXPECT_EQ(v.dcColor >> 24, 0xFFu);
    }
  }
}

TEST_F(ConesTest, StoredValuesOfConeOne) {
  const struct {
    int element;
    uint32_t sideX, sideY, sideColor, baseX, baseY, baseColor;
  } rows[] = {
      {0, 0x3F19999A, 0x3F19999A, 0xFFFF8080, 0x3F19999A, 0x3F19999A, 0xFFFF8080},
      {1, 0x3F29ACA4, 0x3FCC8C24, 0xFF0000FF, 0x3F09868F, 0x3FCC8C24, 0xFF0000FF},
      {2, 0x3F19999A, 0x3FCCCCCD, 0xFFFF00FF, 0x3F19999A, 0x3FCCCCCD, 0xFFFF00FF},
      {3, 0x3F09868F, 0x3FCC8C24, 0xFF0000FF, 0x3F29ACA4, 0x3FCC8C24, 0xFF0000FF},
      {26, 0xBECBCA29, 0x3F29ACA4, 0xFFFFFFFF, 0x3FCC8C24, 0x3F29ACA4, 0xFFFF00FF},
      {51, 0x3F09868F, 0xBECBCA29, 0xFF00FFFF, 0x3F29ACA4, 0xBECBCA29, 0xFF0000FF},
      {76, 0x3FCC8C24, 0x3F09868F, 0xFFFFFFFF, 0xBECBCA29, 0x3F09868F, 0xFFFF00FF},
      {101, 0x3F29ACA4, 0x3FCC8C24, 0xFF00FFFF, 0x3F09868F, 0x3FCC8C24, 0xFF0000FF},
      {102, 0x3F19999A, 0x3FCCCCCD, 0xFFFF00FF, 0x3F19999A, 0x3FCCCCCD, 0xFFFF00FF},
  };
  for (const auto& r : rows) {
    const D3DLVERTEX& s = w.Cone1Side[r.element];
    const D3DLVERTEX& b = w.Cone1Base[r.element];
    EXPECT_EQ(Bits(s.x), r.sideX) << r.element;
    EXPECT_EQ(Bits(s.y), r.sideY) << r.element;
    EXPECT_EQ(s.dcColor, r.sideColor) << r.element;
    EXPECT_EQ(Bits(b.x), r.baseX) << r.element;
    EXPECT_EQ(Bits(b.y), r.baseY) << r.element;
    EXPECT_EQ(b.dcColor, r.baseColor) << r.element;
    EXPECT_EQ(s.z, r.element == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(b.z, 0.0f);
  }
}

TEST_F(ConesTest, StoredValuesOfConeTwo) {
  EXPECT_EQ(Bits(w.Cone2Side[0].x), 0xBF19999Au);
  EXPECT_EQ(w.Cone2Side[0].z, 1.0f);
  EXPECT_EQ(Bits(w.Cone2Side[1].x), 0xBF09868Fu);
  EXPECT_EQ(Bits(w.Cone2Side[1].y), 0x3ECBCA29u);
  for (int e : {2, 102}) {
    EXPECT_EQ(Bits(w.Cone2Side[e].x), 0xBF19999Au) << e;
    EXPECT_EQ(Bits(w.Cone2Side[e].y), 0x3ECCCCCDu) << e;
  }
  EXPECT_EQ(Bits(w.Cone2Base[1].x), 0xBF29ACA4u);
  EXPECT_EQ(Bits(w.Cone2Base[1].y), 0x3ECBCA29u);
  for (size_t i = 0; i < 103; ++i) {
    EXPECT_EQ(w.Cone2Side[i].dcColor, w.Cone1Side[i].dcColor) << i;
    EXPECT_EQ(w.Cone2Base[i].dcColor, w.Cone1Base[i].dcColor) << i;
  }
}

TEST_F(ConesTest, SideRingGreenRuns) {
  const std::vector<std::pair<int, int>> runs = {{4, 6},   {10, 12}, {16, 18}, {22, 25}, {29, 31}, {35, 37},
                                                 {41, 43}, {48, 50}, {54, 56}, {60, 62}, {66, 69}, {73, 75},
                                                 {79, 81}, {85, 87}, {92, 94}, {98, 100}};
  for (int i = 0; i <= 101; ++i) {
    bool green = false;
    for (auto [a, b] : runs) green |= i >= a && i <= b;
    const D3DCOLOR c = w.Cone1Side[i + 1].dcColor;
    EXPECT_EQ((c >> 8) & 0xFF, green ? 0xFFu : 0u) << "i = " << i;
    EXPECT_EQ((c >> 16) & 0xFF, (i % 2) ? 0xFFu : 0u) << "i = " << i;
    EXPECT_EQ(c & 0xFF, 0xFFu);
  }
}

TEST_F(ConesTest, BaseRingAlternatesBlueAndMagenta) {
  for (int e = 1; e <= 102; ++e) EXPECT_EQ(w.Cone1Base[e].dcColor, (e % 2) ? 0xFF0000FFu : 0xFFFF00FFu) << e;
}

TEST_F(ConesTest, OnlyCentresArePink) {
  for (const auto* fan : {&w.Cone1Side, &w.Cone1Base, &w.Cone2Side, &w.Cone2Base})
    for (size_t i = 0; i < fan->size(); ++i) EXPECT_EQ((*fan)[i].dcColor == 0xFFFF8080u, i == 0) << i;
}

TEST_F(ConesTest, RingsOverlapByOneSegment) {
  for (const auto* fan : {&w.Cone1Side, &w.Cone1Base, &w.Cone2Side, &w.Cone2Base}) {
    EXPECT_EQ((*fan)[1].x, (*fan)[101].x);
    EXPECT_EQ((*fan)[1].y, (*fan)[101].y);
    EXPECT_EQ((*fan)[2].x, (*fan)[102].x);
    EXPECT_EQ((*fan)[2].y, (*fan)[102].y);
  }
  EXPECT_NE(w.Cone1Side[1].dcColor, w.Cone1Side[101].dcColor);
}
