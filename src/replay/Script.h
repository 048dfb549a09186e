// Script.h — the replay script: a session as plain text, one event a line.
//
// Owns: the script format, its line parser and a streaming reader of script
// files.
//
// The format (what --record writes and --replay reads):
//   # a comment, to the end of the line; blank lines are ignored
//   screen W H            the screen the window is centred on (first event
//                         only; 1024 768 when absent)
//   move X Y              the pointer moved to client point (X, Y)
//   down BUTTON X Y       a button went down; BUTTON is left, right or middle
//   up BUTTON X Y         a button went up
//   key K                 a typed character: one printable character (key w,
//                         key +; UTF-8 for U+00A0..U+00FF), or Escape,
//                         Return, BackSpace, Tab, space, or numbersign for
//                         "#", which would otherwise start a comment
//   window X Y W H        the window's outer rectangle is now this
//   paint                 the window is exposed
//   close                 the window manager asks the window to close
//   snap NAME             write the client area as NAME.png (NAME: letters,
//                         digits, "-" and "_", at most 100 of them)
// Fields are separated by spaces or tabs; a CR before the line end is
// ignored. Coordinates are 32-bit integers in client pixels and may lie
// outside the window. W and H of a window are 1 to 8192 (and X + W, Y + H
// stay in the 32-bit range); those of the screen are at least 1.
//
// Promises:
// - Memory does not grow with the length of a line or of the file: the
//   tokenizer keeps at most kMaxFields fields of kMaxFieldLength characters
//   a line (a longer field is a number out of range or a name too long, and
//   is reported as such). Only the checker keeps something per line: the
//   names of the snaps, to refuse a duplicate.
// - A line whose first word is not a command is refused as soon as that word
//   ends, without reading the rest of the line, which may never end (the
//   zeros of /dev/zero): nothing endless is read or copied from a pipe.
// - Every error is one line: the file name, the line number and what was
//   expected, e.g. `s.replay:3: unknown word "mvoe"; expected screen, move,
//   down, up, key, window, paint, close or snap`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/Window.h"

namespace replay {

enum class Command { Screen, Move, Down, Up, Key, Window, Paint, Close, Snap };

struct ScriptEvent {
  Command command = Command::Paint;
  platform::MouseButton button = platform::MouseButton::Left;  // down, up
  int32_t x = 0, y = 0;  // move, down, up: the point; window: the corner
  int32_t w = 0, h = 0;  // screen, window: the size
  unsigned char key = 0;  // key: the 8-bit character
  std::string name;       // snap
};

constexpr int kMaxFields = 6;         // a command and up to four fields, plus one to report as extra
constexpr size_t kMaxFieldLength = 256;
constexpr size_t kMaxSnapName = 100;
constexpr int32_t kMaxWindowSide = 8192;

// The fields of one line, as the tokenizer keeps them.
struct LineFields {
  std::string field[kMaxFields];
  bool cut[kMaxFields] = {};  // the field was longer than kMaxFieldLength
  int count = 0;              // every field of the line, kept or not
};

enum class LineResult { Blank, Event, Error };

// Turns the fields of one line into an event. On error, *message says what
// was expected (without file name or line number).
LineResult ParseFields(const LineFields& fields, ScriptEvent* event, std::string* message);

// Splits one line (without its line end) into fields and parses it.
LineResult ParseLine(std::string_view line, ScriptEvent* event, std::string* message);

// The line for an event, as the recorder writes it ("move 10 20"). Keys that
// the format cannot spell come out as a comment.
std::string FormatEvent(const ScriptEvent& event);

// A field for a message: quoted, control and non-ASCII bytes as \xNN, cut
// after 40 characters.
std::string Shown(std::string_view text);

// A path for a message: as given, but control bytes and bytes outside
// printable ASCII as \xNN, so a message stays one line.
std::string PathText(std::string_view path);

// Reads a script file line by line through a fixed buffer.
class ScriptReader {
 public:
  ScriptReader();
  ~ScriptReader();
  ScriptReader(const ScriptReader&) = delete;
  ScriptReader& operator=(const ScriptReader&) = delete;

  // Opens the file; when spool is true and the file cannot be read twice (a
  // pipe), what is read is also copied to a temporary file that Rewind
  // switches to.
  bool Open(const std::string& path, bool spool, std::string* message);
  // Starts again from the first line.
  bool Rewind(std::string* message);

  enum class Status { Event, End, Error };
  // The next event; on Error, *message is the whole line to show
  // ("path:line: what was expected").
  Status Next(ScriptEvent* event, std::string* message);
  int64_t Line() const { return line_; }
  const std::string& Path() const { return path_; }

 private:
  bool Fill(std::string* message);
  std::string path_;
  int fd_ = -1;
  int spool_ = -1;
  bool spooling_ = false;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
  int64_t line_ = 0;
  LineFields fields_;
};

// What the first pass learns from a whole, valid script.
struct ScriptSummary {
  int32_t screenWidth = 1024, screenHeight = 768;
  int64_t events = 0;
  int64_t snaps = 0;
  int64_t lines = 0;
};

// Reads the whole script and checks every line, and what spans lines: screen
// only as the first event, snap names used once, and a frames folder given
// when there is a snap. Stops at the first error.
bool CheckScript(ScriptReader& reader, bool haveFramesFolder, ScriptSummary* summary, std::string* message);

}  // namespace replay
