// The viewer's own scene rendered many times over: both cones under random
// rotations and scales (fixed seed), in each of the four views, solid and
// wireframe, each frame hashed as it stands on the render surface. Any change
// to what the rasterizer writes — one pixel, one colour level, one pixel
// outside the view — changes the hash. Two images of such scenes are kept as
// goldens, to see what a change did when the hash moves.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

#include "TestSupport.h"
#include "platform/RasterInternal.h"
#include "scene/Frame.h"
#include "support/TransMat.h"
#include "world/World.h"

using namespace testing_support;

namespace {

constexpr int kW = 640, kH = 480;

// The hashes of the whole run, solid and wireframe. A change to either is a
// change of the rendered pixels: look at the goldens below before accepting
// a new value.
constexpr uint64_t kSolidHash = 0x30A9D4CD80187294ull;
constexpr uint64_t kWireframeHash = 0x89054A2CFF21B7D2ull;

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r;
  const float* pa = &a._11;
  const float* pb = &b._11;
  float* pr = &r._11;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += pa[i * 4 + k] * pb[k * 4 + j];
      pr[i * 4 + j] = s;
    }
  return r;
}

// Deterministic numbers that do not depend on the library's distributions.
struct Rng {
  std::mt19937 gen;
  explicit Rng(uint32_t seed) : gen(seed) {}
  float Uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(gen() / 4294967296.0); }
};

// A rotation about a random axis, a uniform scale (sometimes a mirror), or
// both, as the two drags and the keys leave a cone. One rotation in eight is
// a drag of 50 pixels straight across or down: a quarter turn about a screen
// axis, which stands the base and side fans on their edges.
D3DMATRIX RandomObjectMatrix(Rng& rng) {
  D3DMATRIX rot, scale;
  if (rng.gen() % 8 == 0) {
    const bool across = rng.gen() % 2 == 0;
    const float sign = rng.gen() % 2 == 0 ? 1.0f : -1.0f;
    const D3DVECTOR axis{across ? 0.0f : 50.0f * sign, across ? 50.0f * sign : 0.0f, 0.0f};
    RotationMatrix(rot, axis, static_cast<float>(50 * 3.141592653589793238462643383279502884L / 100));
  } else {
    const D3DVECTOR axis{rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-1, 1)};
    RotationMatrix(rot, axis, rng.Uniform(-3.2f, 3.2f));
  }
  float s = rng.Uniform(0.2f, 2.5f);
  if (rng.gen() % 5 == 0) s = -s;
  ScaleMatrix(scale, s, s, s);
  switch (rng.gen() % 4) {
    case 0: return rot;
    case 1: return scale;
    default: return Multiply(rot, scale);
  }
}

// A 64-bit hash of the whole surface, four words in parallel lanes.
uint64_t HashSurface(uint64_t h) {
  const uint32_t* p = World->BackSurface->Pixels();
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t lane[4] = {h, h ^ 1, h ^ 2, h ^ 3};
  for (int i = 0; i < kW * kH; i += 8)
    for (int k = 0; k < 4; ++k) {
      const uint64_t word = uint64_t{p[i + 2 * k]} | uint64_t{p[i + 2 * k + 1]} << 32;
      lane[k] = (lane[k] ^ word) * kMul;
      lane[k] ^= lane[k] >> 29;
    }
  uint64_t out = 0;
  for (uint64_t l : lane) out = (out ^ l) * kMul;
  return out;
}

class RasterSceneHash : public ::testing::Test {
 protected:
  void SetUp() override {
    v = std::make_unique<Viewer>();
    ASSERT_TRUE(CanRender(World));
  }
  void TearDown() override { v.reset(); }

  // What key "s" and key "w" leave: solid with clockwise culling, wireframe
  // with counter-clockwise culling.
  static void UseMode(bool solid) {
    World->Device->SetRenderState(D3DRENDERSTATE_FILLMODE, solid ? D3DFILL_SOLID : D3DFILL_WIREFRAME);
    World->Device->SetRenderState(D3DRENDERSTATE_CULLMODE, solid ? D3DCULL_CW : D3DCULL_CCW);
  }
  static void UseView(int view) {
    D3DVIEWPORT7 vp{DWORD(view % 2 * 320), DWORD(view / 2 * 240), 320, 240, 0, 1};
    ASSERT_EQ(World->Device->SetViewport(&vp), 0);
  }
  static void Clear() { std::fill_n(World->BackSurface->WritablePixels(), kW * kH, 0u); }

  // Renders `scenes` random scenes in one mode, cycling through the views,
  // and folds every frame's hash into one.
  static uint64_t Run(bool solid, int scenes) {
    Rng rng(20261215);
    UseMode(solid);
    Clear();
    uint64_t h = 0;
    for (int i = 0; i < scenes; ++i) {
      WorldMatrix1 = RandomObjectMatrix(rng);
      WorldMatrix2 = RandomObjectMatrix(rng);
      UseView(i % 4);
      RenderScene(World);
      h = HashSurface(h);
    }
    return h;
  }

  // Four scenes side by side, one per view.
  static void RenderFourViews(bool solid) {
    Rng rng(7);
    UseMode(solid);
    Clear();
    for (int view = 0; view < 4; ++view) {
      WorldMatrix1 = RandomObjectMatrix(rng);
      WorldMatrix2 = RandomObjectMatrix(rng);
      UseView(view);
      RenderScene(World);
    }
  }

  ScopedStateHome home;
  std::unique_ptr<Viewer> v;
};

constexpr int kScenes = 4000;

TEST_F(RasterSceneHash, SolidScenes) {
  const uint64_t h = Run(true, kScenes);
  std::printf("solid hash of %d scenes: 0x%016" PRIX64 "\n", kScenes, h);
  EXPECT_EQ(h, kSolidHash) << std::hex << "got 0x" << h;
}

// The same scenes through the code paths other processors take: the
// triangle fill four pixels at a time (no 256-bit vectors), eight pixels
// merged with the old ones (256-bit vectors without AVX-512VL, BW and DQ;
// the default here stores under a lane mask where the processor has it), and
// the vertex stage on two lanes (no 256-bit vectors). Each gives the same
// pixels.
TEST_F(RasterSceneHash, EveryOtherCodePathGivesTheSameScenes) {
  struct Case {
    const char* name;
    bool solid;
    bool wideFill, maskedStores, wideVertexStage;
  };
  const Case cases[] = {
      {"four-pixel fill", true, false, true, true},
      {"eight-pixel merges", true, true, false, true},
      {"two-lane vertex stage, solid", true, true, true, false},
      {"two-lane vertex stage, wireframe", false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool wide = raster::detail::UseWideVectors(c.wideFill);
    const bool masked = raster::detail::UseMaskedStores(c.maskedStores);
    const bool wideVertex = raster::detail::UseWideVertexVectors(c.wideVertexStage);
    const uint64_t h = Run(c.solid, kScenes);
    raster::detail::UseWideVertexVectors(wideVertex);
    raster::detail::UseMaskedStores(masked);
    raster::detail::UseWideVectors(wide);
    EXPECT_EQ(h, c.solid ? kSolidHash : kWireframeHash) << std::hex << "got 0x" << h;
  }
}

TEST_F(RasterSceneHash, WireframeScenes) {
  const uint64_t h = Run(false, kScenes);
  std::printf("wireframe hash of %d scenes: 0x%016" PRIX64 "\n", kScenes, h);
  EXPECT_EQ(h, kWireframeHash) << std::hex << "got 0x" << h;
}

TEST_F(RasterSceneHash, SolidFourViewsGolden) {
  RenderFourViews(true);
  EXPECT_TRUE(MatchesGolden("solid_four_views", World->BackSurface->Pixels(), kW, kH, kW));
}

TEST_F(RasterSceneHash, WireframeFourViewsGolden) {
  RenderFourViews(false);
  EXPECT_TRUE(MatchesGolden("wireframe_four_views", World->BackSurface->Pixels(), kW, kH, kW));
}

}  // namespace
