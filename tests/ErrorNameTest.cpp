#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/DxErrors.h"

TEST(ErrorName, Table) {
  const struct {
    uint32_t code;
    const char* name;
  } cases[] = {
      {0, "No error"},
      {0x887602BC, "D3DERR_BADMAJORVERSION"},
      {0x887602BD, "D3DERR_BADMINORVERSION"},
      {0x887602C1, "D3DERR_INITFAILED"},
      {0x887602C2, "D3DERR_INITFAILED"},
      {0x887602C3, "D3DERR_DEVICEAGGREGATED"},
      {0x887602F8, "D3DERR_SCENE_IN_SCENE"},
      {0x88760307, "D3DERR_NOCURRENTVIEWPORT"},
      {0x88760800, "D3DERR_INVALIDVERTEXFORMAT"},
      {0x88760826, "D3DERR_CONFLICTINGTEXTUREPALETTE"},
      {0x88760827, "Unrecognized Error"},
      {0x887602BE, "Unrecognized Error"},  // 702: a gap in the list
      {0x88760005, "Unrecognized Error"},  // a surface error
      {0x80004005, "Unrecognized Error"},  // a general failure
      {0x80070057, "Unrecognized Error"},
      {0x000002BC, "Unrecognized Error"},  // the right n without the facility
      {0x889602BC, "Unrecognized Error"},
      {1, "Unrecognized Error"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorName(static_cast<HRESULT>(c.code)), c.name) << std::hex << c.code;
}

TEST(ErrorName, KnowsSeventyFiveCodesAndSeventyFourNames) {
  int known = 0;
  std::set<std::string> names;
  for (uint32_t n = 0; n < 0x10000; ++n) {
    const std::string name = ErrorName(static_cast<HRESULT>(0x88760000u + n));
    if (name != "Unrecognized Error") {
      ++known;
      names.insert(name);
      EXPECT_EQ(name.rfind("D3DERR_", 0), 0u) << n;
    }
  }
  EXPECT_EQ(known, 75);
  EXPECT_EQ(names.size(), 74u);
}
