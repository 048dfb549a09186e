#include "replay/Script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace replay {

namespace {

constexpr size_t kBufferSize = 1 << 16;

struct Usage {
  const char* word;
  Command command;
  const char* fields;  // the field names after the word, space-separated
  int count;
};

constexpr Usage kUsages[] = {
    {"screen", Command::Screen, "W H", 2},          {"move", Command::Move, "X Y", 2},
    {"down", Command::Down, "BUTTON X Y", 3},       {"up", Command::Up, "BUTTON X Y", 3},
    {"key", Command::Key, "K", 1},                  {"window", Command::Window, "X Y W H", 4},
    {"paint", Command::Paint, "", 0},               {"close", Command::Close, "", 0},
    {"snap", Command::Snap, "NAME", 1},
};

struct KeyName {
  const char* name;
  unsigned char key;
};
constexpr KeyName kKeyNames[] = {{"Escape", 27}, {"Return", 13}, {"BackSpace", 8},
                                 {"Tab", 9},     {"space", ' '}, {"numbersign", '#'}};

bool IsCommandWord(const LineFields& f) {
  if (f.cut[0]) return false;
  for (const Usage& u : kUsages)
    if (f.field[0] == u.word) return true;
  return false;
}

std::string UsageText(const Usage& u) { return *u.fields ? std::string(u.word) + " " + u.fields : u.word; }

// The name of field i (1-based) of a usage.
std::string FieldName(const Usage& u, int i) {
  std::string_view rest = u.fields;
  for (int n = 1;; ++n) {
    const size_t space = rest.find(' ');
    if (n == i) return std::string(rest.substr(0, space));
    if (space == std::string_view::npos) return "";
    rest.remove_prefix(space + 1);
  }
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Splits text that holds no line end into fields, keeping what LineFields
// keeps. Returns false once a comment has started (nothing more counts).
class Tokenizer {
 public:
  explicit Tokenizer(LineFields& out) : out_(out) { Reset(); }
  void Reset() {
    for (int i = 0; i < kMaxFields; ++i) {
      out_.field[i].clear();
      out_.cut[i] = false;
    }
    out_.count = 0;
    inField_ = false;
    comment_ = false;
  }
  void Feed(const char* p, size_t n) {
    if (comment_) return;
    for (size_t i = 0; i < n; ++i) {
      const char c = p[i];
      if (c == '#') {
        comment_ = true;
        inField_ = false;
        return;
      }
      if (IsSpace(c)) {
        inField_ = false;
        continue;
      }
      if (!inField_) {
        inField_ = true;
        ++out_.count;
      }
      const int k = out_.count - 1;
      if (k >= kMaxFields) continue;
      if (out_.field[k].size() < kMaxFieldLength) out_.field[k].push_back(c);
      else out_.cut[k] = true;
    }
  }
  // True once the line's first word is whole (or too long to be a command):
  // what follows it on the line cannot change whether it is one.
  bool WordComplete() const { return out_.count >= 2 || (out_.count == 1 && (!inField_ || out_.cut[0])); }

 private:
  LineFields& out_;
  bool inField_ = false;
  bool comment_ = false;
};

enum class NumberResult { Ok, NotNumber, OutOfRange };

NumberResult ParseInt32(const std::string& text, bool cut, int32_t* value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return NumberResult::NotNumber;
  int64_t v = 0;
  bool big = cut;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return NumberResult::NotNumber;
    if (!big) {
      v = v * 10 + (c - '0');
      if (v > int64_t{1} << 32) big = true;
    }
  }
  if (big) return NumberResult::OutOfRange;
  if (negative) v = -v;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return NumberResult::OutOfRange;
  *value = static_cast<int32_t>(v);
  return NumberResult::Ok;
}

bool ValidSnapName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// One character of the key field: printable ASCII, or one UTF-8 character
// from U+00A0 to U+00FF (the 8-bit characters typing can give).
bool ParseKey(const std::string& text, unsigned char* key) {
  for (const KeyName& k : kKeyNames)
    if (text == k.name) {
      *key = k.key;
      return true;
    }
  if (text.size() == 1 && text[0] > ' ' && text[0] < 0x7F) {
    *key = static_cast<unsigned char>(text[0]);
    return true;
  }
  if (text.size() == 2) {
    const auto a = static_cast<unsigned char>(text[0]), b = static_cast<unsigned char>(text[1]);
    if ((a == 0xC2 || a == 0xC3) && (b & 0xC0) == 0x80) {
      const unsigned code = ((a & 0x1Fu) << 6) | (b & 0x3Fu);
      if (code >= 0xA0) {
        *key = static_cast<unsigned char>(code);
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::string Shown(std::string_view text) {
  std::string out = "\"";
  size_t shown = 0;
  for (char ch : text) {
    if (shown++ == 40) {
      out += "...";
      break;
    }
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out.push_back(ch);
    }
  }
  return out + "\"";
}

std::string PathText(std::string_view path) {
  std::string out;
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

LineResult ParseFields(const LineFields& f, ScriptEvent* event, std::string* message) {
  if (f.count == 0) return LineResult::Blank;
  const Usage* usage = nullptr;
  if (!f.cut[0])
    for (const Usage& u : kUsages)
      if (f.field[0] == u.word) usage = &u;
  if (!usage) {
    *message = "unknown word " + Shown(f.field[0]) +
               "; expected screen, move, down, up, key, window, paint, close or snap";
    return LineResult::Error;
  }
  // Built on error only: a good line allocates nothing.
  auto expected = [usage] { return "; expected " + UsageText(*usage); };
  if (f.count - 1 < usage->count) {
    *message = "missing " + FieldName(*usage, f.count) + expected();
    return LineResult::Error;
  }
  if (f.count - 1 > usage->count) {
    *message = "extra field " + Shown(f.field[usage->count + 1]) + expected();
    return LineResult::Error;
  }
  ScriptEvent e;
  e.command = usage->command;
  // Numbers from field `first` on, into the given places.
  auto numbers = [&](int first, std::initializer_list<int32_t*> into) {
    int i = first;
    for (int32_t* place : into) {
      switch (ParseInt32(f.field[i], f.cut[i], place)) {
        case NumberResult::Ok: break;
        case NumberResult::NotNumber:
          *message = FieldName(*usage, i) + " " + Shown(f.field[i]) + " is not an integer" + expected();
          return false;
        case NumberResult::OutOfRange:
          *message = FieldName(*usage, i) + " " + Shown(f.field[i]) +
                     " is outside the 32-bit range (-2147483648 to 2147483647)" + expected();
          return false;
      }
      ++i;
    }
    return true;
  };
  switch (e.command) {
    case Command::Screen:
      if (!numbers(1, {&e.w, &e.h})) return LineResult::Error;
      if (e.w < 1 || e.h < 1) {
        *message = std::string(e.w < 1 ? "W" : "H") + " of the screen must be at least 1" + expected();
        return LineResult::Error;
      }
      break;
    case Command::Move:
      if (!numbers(1, {&e.x, &e.y})) return LineResult::Error;
      break;
    case Command::Down:
    case Command::Up: {
      const std::string& b = f.field[1];
      if (b == "left") e.button = platform::MouseButton::Left;
      else if (b == "right") e.button = platform::MouseButton::Right;
      else if (b == "middle") e.button = platform::MouseButton::Middle;
      else {
        *message = "BUTTON " + Shown(b) + " is not left, right or middle" + expected();
        return LineResult::Error;
      }
      if (!numbers(2, {&e.x, &e.y})) return LineResult::Error;
      break;
    }
    case Command::Key:
      if (f.cut[1] || !ParseKey(f.field[1], &e.key)) {
        *message = "K " + Shown(f.field[1]) +
                   " is not one printable character nor Escape, Return, BackSpace, Tab, space or numbersign" +
                   expected();
        return LineResult::Error;
      }
      break;
    case Command::Window:
      if (!numbers(1, {&e.x, &e.y, &e.w, &e.h})) return LineResult::Error;
      if (e.w < 1 || e.w > kMaxWindowSide || e.h < 1 || e.h > kMaxWindowSide) {
        *message = std::string(e.w < 1 || e.w > kMaxWindowSide ? "W" : "H") + " of the window must be 1 to " +
                   std::to_string(kMaxWindowSide) + expected();
        return LineResult::Error;
      }
      if (int64_t{e.x} + e.w > std::numeric_limits<int32_t>::max() ||
          int64_t{e.y} + e.h > std::numeric_limits<int32_t>::max()) {
        *message = "the window ends outside the 32-bit range (X + W and Y + H must stay below 2147483648)" + expected();
        return LineResult::Error;
      }
      break;
    case Command::Snap:
      if (f.cut[1] || f.field[1].size() > kMaxSnapName) {
        *message = "NAME " + Shown(f.field[1]) + " is longer than " + std::to_string(kMaxSnapName) + " characters" +
                   expected();
        return LineResult::Error;
      }
      if (!ValidSnapName(f.field[1])) {
        *message = "NAME " + Shown(f.field[1]) + " may hold only letters, digits, \"-\" and \"_\"" + expected();
        return LineResult::Error;
      }
      e.name = f.field[1];
      break;
    case Command::Paint:
    case Command::Close: break;
  }
  *event = std::move(e);
  return LineResult::Event;
}

LineResult ParseLine(std::string_view line, ScriptEvent* event, std::string* message) {
  LineFields fields;
  Tokenizer t(fields);
  t.Feed(line.data(), line.size());
  return ParseFields(fields, event, message);
}

std::string FormatEvent(const ScriptEvent& e) {
  auto button = [](platform::MouseButton b) {
    return b == platform::MouseButton::Left ? "left" : b == platform::MouseButton::Right ? "right" : "middle";
  };
  auto n = [](int32_t v) { return std::to_string(v); };
  switch (e.command) {
    case Command::Screen: return "screen " + n(e.w) + " " + n(e.h);
    case Command::Move: return "move " + n(e.x) + " " + n(e.y);
    case Command::Down: return std::string("down ") + button(e.button) + " " + n(e.x) + " " + n(e.y);
    case Command::Up: return std::string("up ") + button(e.button) + " " + n(e.x) + " " + n(e.y);
    case Command::Window: return "window " + n(e.x) + " " + n(e.y) + " " + n(e.w) + " " + n(e.h);
    case Command::Paint: return "paint";
    case Command::Close: return "close";
    case Command::Snap: return "snap " + e.name;
    case Command::Key: {
      for (const KeyName& k : kKeyNames)
        if (e.key == k.key) return std::string("key ") + k.name;
      if (e.key > ' ' && e.key < 0x7F) return std::string("key ") + static_cast<char>(e.key);
      if (e.key >= 0xA0) {
        const char utf8[3] = {static_cast<char>(0xC0 | (e.key >> 6)), static_cast<char>(0x80 | (e.key & 0x3F)), 0};
        return std::string("key ") + utf8;
      }
      char text[96];
      std::snprintf(text, sizeof text, "# key 0x%02X (a character no command uses; the format cannot spell it)",
                    e.key);
      return text;
    }
  }
  return "";
}

// ---- reader -------------------------------------------------------------------

ScriptReader::ScriptReader() : buffer_(new char[kBufferSize]) {}

ScriptReader::~ScriptReader() {
  if (fd_ >= 0) ::close(fd_);
  if (spool_ >= 0 && spool_ != fd_) ::close(spool_);
}

bool ScriptReader::Open(const std::string& path, bool spool, std::string* message) {
  if (spool_ >= 0 && spool_ != fd_) ::close(spool_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = spool_ = -1;
  spooling_ = false;
  path_ = PathText(path);
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    *message = "cannot read " + path_ + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    *message = "cannot read " + path_ + ": " + std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno);
    return false;
  }
  if (spool && !S_ISREG(st.st_mode)) {
    // A pipe or a terminal can be read once only: keep a copy to read again.
    char tmpl[] = "/tmp/vantrel-replay-XXXXXX";
    spool_ = ::mkstemp(tmpl);
    if (spool_ < 0) {
      *message = "cannot read " + path_ + " twice: no temporary copy (" + std::strerror(errno) + ")";
      return false;
    }
    ::unlink(tmpl);
    spooling_ = true;
  }
  begin_ = end_ = 0;
  eof_ = false;
  line_ = 0;
  return true;
}

bool ScriptReader::Rewind(std::string* message) {
  if (spool_ >= 0) {
    ::close(fd_);
    fd_ = spool_;
    spooling_ = false;
  }
  if (::lseek(fd_, 0, SEEK_SET) != 0) {
    *message = "cannot read " + path_ + " again: " + std::strerror(errno);
    return false;
  }
  begin_ = end_ = 0;
  eof_ = false;
  line_ = 0;
  return true;
}

bool ScriptReader::Fill(std::string* message) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.get(), kBufferSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *message = "cannot read " + path_ + ": " + std::strerror(errno);
      return false;
    }
    if (spooling_ && n > 0) {
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(spool_, buffer_.get() + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          *message = "cannot keep a copy of " + path_ + " to read twice: " + std::strerror(w < 0 ? errno : ENOSPC);
          return false;
        }
        done += w;
      }
    }
    begin_ = 0;
    end_ = static_cast<size_t>(n);
    if (n == 0) eof_ = true;
    return true;
  }
}

ScriptReader::Status ScriptReader::Next(ScriptEvent* event, std::string* message) {
  for (;;) {
    if (begin_ == end_ && eof_) return Status::End;
    Tokenizer t(fields_);
    bool ended = false;  // a line end or the end of the file was reached
    bool any = false;
    while (!ended) {
      if (begin_ == end_) {
        if (!Fill(message)) return Status::Error;
        if (eof_) {
          ended = true;
          break;
        }
      }
      const char* start = buffer_.get() + begin_;
      const void* nl = std::memchr(start, '\n', end_ - begin_);
      const size_t n = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : end_ - begin_;
      t.Feed(start, n);
      any = true;
      begin_ += n;
      if (nl) {
        ++begin_;
        ended = true;
      } else if (t.WordComplete() && !IsCommandWord(fields_)) {
        // The line is an unknown word whatever follows: stop here rather
        // than read (and, from a pipe, keep a copy of) a line that may
        // never end, such as the endless zeros of a device.
        break;
      }
    }
    if (!any && eof_ && begin_ == end_) {
      // Nothing after the last line end.
      if (fields_.count == 0) return Status::End;
    }
    ++line_;
    std::string what;
    switch (ParseFields(fields_, event, &what)) {
      case LineResult::Blank: continue;
      case LineResult::Event: return Status::Event;
      case LineResult::Error:
        *message = path_ + ":" + std::to_string(line_) + ": " + what;
        return Status::Error;
    }
  }
}

// ---- checker ------------------------------------------------------------------

bool CheckScript(ScriptReader& reader, bool haveFramesFolder, ScriptSummary* summary, std::string* message) {
  ScriptSummary s;
  std::unordered_map<std::string, int64_t> snaps;
  ScriptEvent e;
  auto fail = [&](const std::string& what) {
    *message = reader.Path() + ":" + std::to_string(reader.Line()) + ": " + what;
    return false;
  };
  for (;;) {
    switch (reader.Next(&e, message)) {
      case ScriptReader::Status::Error: return false;
      case ScriptReader::Status::End:
        s.lines = reader.Line();
        *summary = s;
        return true;
      case ScriptReader::Status::Event: break;
    }
    if (e.command == Command::Screen) {
      if (s.events != 0) return fail("screen must be the first event; expected it before any other");
      s.screenWidth = e.w;
      s.screenHeight = e.h;
    }
    if (e.command == Command::Snap) {
      if (!haveFramesFolder) return fail("snap " + e.name + " needs a frames folder; expected --frames DIR");
      const auto [it, fresh] = snaps.emplace(e.name, reader.Line());
      if (!fresh)
        return fail("snap name " + Shown(e.name) + " is already used at line " + std::to_string(it->second) +
                    "; expected a new name");
      ++s.snaps;
    }
    ++s.events;
  }
}

}  // namespace replay
