// The program entry: open the display, then run the viewer on it.
#include <clocale>
#include <cstdio>
#include <string>

#include "app/Program.h"
#include "platform/SdlWindowSystem.h"

int main() {
  // The log's time text follows the user's time format, as set when the
  // program starts.
  std::setlocale(LC_TIME, "");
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
