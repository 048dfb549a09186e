// The program entry: open the display, then run the viewer on it.
#include <cstdio>
#include <string>

#include "app/Program.h"
#include "platform/SdlWindowSystem.h"

int main() {
  std::string error;
  auto display = platform::SdlWindowSystem::Open(&error);
  if (!display) {
    std::fprintf(stderr,
                 "vantrel: cannot open a display (%s). Run it inside a desktop session, or start a virtual one "
                 "first: Xvfb :99 & DISPLAY=:99 vantrel\n",
                 error.c_str());
    return 1;
  }
  return RunProgram(*display);
}
