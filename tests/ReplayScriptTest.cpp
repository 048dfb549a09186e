// The replay script format: a table of good and bad lines, the reader over
// real files (line numbers, file errors, line ends), the checks that span
// lines, and bounded memory on a 10-million-line script and 1 MB lines.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "replay/Recorder.h"
#include "replay/Script.h"

using namespace replay;

namespace {

// Owns one fresh directory per test and removes it with its contents when it goes out of scope, so
// cleanup also happens when an ASSERT returns early. Anything that uses a path inside must be
// finished before then.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/vantrel-script-XXXXXX";
    root_ = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    // The overload with an error_code reports a failed removal there instead of throwing, which a
    // destructor must not do.
    std::filesystem::remove_all(root_, ec);
  }
  std::string File(const std::string& name, const std::string& text) const {
    const std::string path = root_ + "/" + name;
    // Binary mode writes the bytes just as given, so "\r\n" and a missing last line end reach the
    // reader unchanged. The temporary stream is flushed and closed at the end of this statement,
    // before the path is handed out.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
};

// "event: <line as the recorder writes it>", "blank" or "error: <message>".
std::string Parse(const std::string& line) {
  ScriptEvent e;
  std::string message;
  switch (ParseLine(line, &e, &message)) {
    case LineResult::Blank: return "blank";
    // The event is spelled out again from its parsed values and the input text is not echoed, so
    // "move 0007 -0" has to come back as "move 7 0".
    case LineResult::Event: return "event: " + FormatEvent(e);
    case LineResult::Error: return "error: " + message;
  }
  // Reached when the result is none of the three listed values; no table row expects "?", so the
  // comparison would fail.
  return "?";
}

struct LineCase {
  const char* line;
  const char* expected;
};

// Expected texts are the normal form: runs of blanks become one space, and plus signs, leading
// zeros, trailing comments and a final "\r" disappear. The window rows sit on the limits:
// 2147475455 + 8192 = 2147483647, the largest edge that still fits in 32 bits.
const LineCase kGoodLines[] = {
    {"", "blank"},
    {"   \t ", "blank"},
    {"# a comment", "blank"},
    {"   # indented comment", "blank"},
    {"move 10 20", "event: move 10 20"},
    {"  move\t-5   +7   # the rest is a comment", "event: move -5 7"},
    {"move 1 2\r", "event: move 1 2"},
    {"move -2147483648 2147483647", "event: move -2147483648 2147483647"},
    {"move 0007 -0", "event: move 7 0"},
    {"down left 1 2", "event: down left 1 2"},
    {"down right -30000 480", "event: down right -30000 480"},
    {"up middle 640 0", "event: up middle 640 0"},
    {"key w", "event: key w"},
    {"key +", "event: key +"},
    {"key -", "event: key -"},
    {"key Escape", "event: key Escape"},
    {"key Return", "event: key Return"},
    {"key BackSpace", "event: key BackSpace"},
    {"key Tab", "event: key Tab"},
    {"key space", "event: key space"},
    {"key numbersign", "event: key numbersign"},
    {"key \xC3\xA9", "event: key \xC3\xA9"},  // é, an 8-bit character as UTF-8
    {"window 192 144 640 480", "event: window 192 144 640 480"},
    {"window -2147483648 -5 8192 1", "event: window -2147483648 -5 8192 1"},
    {"window 2147475455 0 8192 480", "event: window 2147475455 0 8192 480"},
    {"paint", "event: paint"},
    {"close", "event: close"},
    {"snap Frame-1_b", "event: snap Frame-1_b"},
    {"screen 1920 1080", "event: screen 1920 1080"},
    {"screen 2147483647 1", "event: screen 2147483647 1"},
};

// Each message gives the reason, then the form that was expected. Several rows lie one step past a
// limit: 2147483000 + 648 = 2147483648 is the first edge that no longer fits. "key #" lacks its K
// because "#" starts a comment, which is why that key is spelled numbersign. Bytes that are not
// printable ASCII are quoted as \x escapes.
const LineCase kBadLines[] = {
    {"mvoe 1 2", "error: unknown word \"mvoe\"; expected screen, move, down, up, key, window, paint, close or snap"},
    {"MOVE 1 2", "error: unknown word \"MOVE\"; expected screen, move, down, up, key, window, paint, close or snap"},
    {"move", "error: missing X; expected move X Y"},
    {"move 1", "error: missing Y; expected move X Y"},
    {"move 1 2 3", "error: extra field \"3\"; expected move X Y"},
    {"move 1 x", "error: Y \"x\" is not an integer; expected move X Y"},
    {"move 1.5 2", "error: X \"1.5\" is not an integer; expected move X Y"},
    {"move - 2", "error: X \"-\" is not an integer; expected move X Y"},
    {"move 2147483648 0",
     "error: X \"2147483648\" is outside the 32-bit range (-2147483648 to 2147483647); expected move X Y"},
    {"move 0 -2147483649",
     "error: Y \"-2147483649\" is outside the 32-bit range (-2147483648 to 2147483647); expected move X Y"},
    {"move 99999999999999999999999 0",
     "error: X \"99999999999999999999999\" is outside the 32-bit range (-2147483648 to 2147483647); expected move "
     "X Y"},
    {"down 1 2", "error: missing Y; expected down BUTTON X Y"},
    {"down top 1 2", "error: BUTTON \"top\" is not left, right or middle; expected down BUTTON X Y"},
    {"up Left 1 2", "error: BUTTON \"Left\" is not left, right or middle; expected up BUTTON X Y"},
    {"key", "error: missing K; expected key K"},
    {"key #", "error: missing K; expected key K"},
    {"key ww", "error: K \"ww\" is not one printable character nor Escape, Return, BackSpace, Tab, space or "
               "numbersign; expected key K"},
    {"key \x01", "error: K \"\\x01\" is not one printable character nor Escape, Return, BackSpace, Tab, space or "
                 "numbersign; expected key K"},
    {"key \xE2\x82\xAC", "error: K \"\\xE2\\x82\\xAC\" is not one printable character nor Escape, Return, "
                         "BackSpace, Tab, space or numbersign; expected key K"},
    {"key escape", "error: K \"escape\" is not one printable character nor Escape, Return, BackSpace, Tab, space or "
                   "numbersign; expected key K"},
    {"key a b", "error: extra field \"b\"; expected key K"},
    {"window 1 2 3", "error: missing H; expected window X Y W H"},
    {"window 0 0 0 480", "error: W of the window must be 1 to 8192; expected window X Y W H"},
    {"window 0 0 640 8193", "error: H of the window must be 1 to 8192; expected window X Y W H"},
    {"window 0 0 -640 480", "error: W of the window must be 1 to 8192; expected window X Y W H"},
    {"window 2147483647 0 1 1", "error: the window ends outside the 32-bit range (X + W and Y + H must stay below "
                                "2147483648); expected window X Y W H"},
    {"window 0 2147483000 640 648", "error: the window ends outside the 32-bit range (X + W and Y + H must stay "
                                    "below 2147483648); expected window X Y W H"},
    {"paint now", "error: extra field \"now\"; expected paint"},
    {"close 1", "error: extra field \"1\"; expected close"},
    {"snap", "error: missing NAME; expected snap NAME"},
    {"snap a.b", "error: NAME \"a.b\" may hold only letters, digits, \"-\" and \"_\"; expected snap NAME"},
    {"snap ../up", "error: NAME \"../up\" may hold only letters, digits, \"-\" and \"_\"; expected snap NAME"},
    {"snap /etc/x", "error: NAME \"/etc/x\" may hold only letters, digits, \"-\" and \"_\"; expected snap NAME"},
    {"snap one two", "error: extra field \"two\"; expected snap NAME"},
    {"screen 0 768", "error: W of the screen must be at least 1; expected screen W H"},
    {"screen 1024 -1", "error: H of the screen must be at least 1; expected screen W H"},
};

}  // namespace

TEST(ReplayScript, GoodLinesGiveTheirEvent) {
  for (const LineCase& c : kGoodLines) EXPECT_EQ(Parse(c.line), c.expected) << "line: " << c.line;
}

// The check after the loop passes the length 10 itself, because a string built from the literal
// alone would stop at the NUL: "move" is 4 characters, then NUL, "x", blank, "1", blank, "2".
TEST(ReplayScript, BadLinesSayWhatWasExpected) {
  for (const LineCase& c : kBadLines) EXPECT_EQ(Parse(c.line), c.expected) << "line: " << c.line;
  // A NUL byte inside a word: the table above cannot hold it in a C string.
  EXPECT_EQ(Parse(std::string("move\0x 1 2", 10)),
            "error: unknown word \"move\\x00x\"; expected screen, move, down, up, key, window, paint, close or snap");
}

TEST(ReplayScript, LongFieldsAreReportedNotKept) {
  // A field of 1,048,576 digits. The message may quote just its first 40 characters and "...", yet
  // the number must still be judged out of range and not cut down to something that fits.
  const std::string digits(1 << 20, '7');
  EXPECT_EQ(Parse("move 1 " + digits),
            "error: Y \"7777777777777777777777777777777777777777...\" is outside the 32-bit range (-2147483648 to "
            "2147483647); expected move X Y");
  // A name of exactly kMaxSnapName characters is accepted and one more is refused. The message
  // below says 100, so changing the constant means changing these expected texts too.
  EXPECT_EQ(Parse("snap " + std::string(kMaxSnapName, 'a')), "event: snap " + std::string(kMaxSnapName, 'a'));
  EXPECT_EQ(Parse("snap " + std::string(kMaxSnapName + 1, 'a')),
            "error: NAME \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...\" is longer than 100 characters; expected snap "
            "NAME");
  // A name of a megabyte must give the same message as one that is a single character too long.
  EXPECT_EQ(Parse("snap " + std::string(1 << 20, 'a')),
            "error: NAME \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...\" is longer than 100 characters; expected snap "
            "NAME");
  EXPECT_EQ(Parse(std::string(1 << 20, 'x')),
            "error: unknown word \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\"; expected screen, move, down, up, "
            "key, window, paint, close or snap");
  // Many fields: the first extra one is named, however many follow.
  std::string many = "paint";
  for (int i = 0; i < 100000; ++i) many += " f" + std::to_string(i);
  EXPECT_EQ(Parse(many), "error: extra field \"f0\"; expected paint");
}

// Ties the recorder to the parser: a line that LineFor writes must parse, and formatting the
// result must give the same line again. A change to the spelling on one side alone fails here.
TEST(ReplayScript, RecorderLinesParseBackToTheSameEvent) {
  using platform::Event;
  using platform::EventType;
  using platform::MouseButton;
  // The members are left, top, right and bottom, while the script wants a position and a size: 690
  // - 50 = 640 and 520 - 40 = 480, hence "window 50 40 640 480" for the Moved event.
  const RECT bounds{50, 40, 690, 520};
  // Events are filled by position, so key presses carry a button and a point merely to reach the
  // character after them; none of these show up in the line. The character 0xFF becomes the two
  // UTF-8 bytes C3 BF.
  struct Case {
    Event event;
    const char* line;
  } cases[] = {
      {Event{EventType::MouseMove, MouseButton::Left, -3, 700}, "move -3 700"},
      {Event{EventType::MouseDown, MouseButton::Right, 10, 20}, "down right 10 20"},
      {Event{EventType::MouseUp, MouseButton::Middle, 10, 20}, "up middle 10 20"},
      {Event{EventType::KeyPress, MouseButton::Left, 0, 0, 's'}, "key s"},
      {Event{EventType::KeyPress, MouseButton::Left, 0, 0, 27}, "key Escape"},
      {Event{EventType::KeyPress, MouseButton::Left, 0, 0, ' '}, "key space"},
      {Event{EventType::KeyPress, MouseButton::Left, 0, 0, '#'}, "key numbersign"},
      {Event{EventType::KeyPress, MouseButton::Left, 0, 0, 0xFF}, "key \xC3\xBF"},
      {Event{EventType::Paint}, "paint"},
      {Event{EventType::CloseRequest}, "close"},
      {Event{EventType::Moved}, "window 50 40 640 480"},
  };
  for (const Case& c : cases) {
    const std::string line = Recorder::LineFor(c.event, bounds);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(Parse(line), std::string("event: ") + c.line);
  }
  // What the format cannot spell is kept as a comment; the loop's own quit
  // marker is not an event of the form.
  const std::string odd = Recorder::LineFor(Event{EventType::KeyPress, MouseButton::Left, 0, 0, 0x85}, bounds);
  EXPECT_EQ(odd, "# key 0x85 (a character no command uses; the format cannot spell it)");
  // Starting with "#" makes the unspellable key a comment to the parser, so a recording that
  // contains one can still be read.
  EXPECT_EQ(Parse(odd), "blank");
  EXPECT_EQ(Recorder::LineFor(Event{EventType::Quit}, bounds), "");
  // An all-zero rectangle has width 0 and height 0, which a window line may not have (1 to 8192).
  // The recorder must therefore give something the parser skips, not a line that it would refuse.
  EXPECT_EQ(Parse(Recorder::LineFor(Event{EventType::Moved}, RECT{0, 0, 0, 0})), "blank");
}

namespace {

// Checks a whole file; "ok <events> <snaps> <screen w>x<h>" or the message.
std::string Check(const std::string& path, bool frames = true) {
  ScriptReader reader;
  std::string message;
  // No spooling here: these are paths to ordinary files, which can be read again from the start
  // without a copy.
  if (!reader.Open(path, false, &message)) return message;
  ScriptSummary s;
  if (!CheckScript(reader, frames, &s, &message)) return message;
  return "ok " + std::to_string(s.events) + " " + std::to_string(s.snaps) + " " + std::to_string(s.screenWidth) +
         "x" + std::to_string(s.screenHeight);
}

}  // namespace

TEST(ReplayScript, FileErrorsNameTheFileAndLine) {
  TempDir dir;
  const std::string& r = dir.Root();
  struct Case {
    const char* name;
    const char* text;
    std::string expected;
  } cases[] = {
      {"good", "# c\n\nscreen 800 600\nmove 1 2\r\nsnap a\nsnap b", "ok 4 2 800x600"},
      {"empty", "", "ok 0 0 1024x768"},
      {"only-comments", "# one\n# two\n", "ok 0 0 1024x768"},
      {"no-line-end", "paint\nclose", "ok 2 0 1024x768"},
      {"bad-third", "move 1 2\n\nmvoe 3 4\n", r + "/bad-third:3: unknown word \"mvoe\"; expected screen, move, down, "
                                                  "up, key, window, paint, close or snap"},
      {"bad-last", "paint\npaint 1", r + "/bad-last:2: extra field \"1\"; expected paint"},
      {"screen-late", "# first\nmove 1 2\nscreen 800 600\n",
       r + "/screen-late:3: screen must be the first event; expected it before any other"},
      {"screen-twice", "screen 800 600\nscreen 800 600\n",
       r + "/screen-twice:2: screen must be the first event; expected it before any other"},
      {"duplicate", "snap a\nmove 1 2\nsnap b\n\nsnap a\n",
       r + "/duplicate:5: snap name \"a\" is already used at line 1; expected a new name"},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(dir.File(c.name, c.text)), c.expected) << c.name;
  EXPECT_EQ(Check(dir.File("snap-no-frames", "move 1 2\nsnap a\n"), false),
            r + "/snap-no-frames:2: snap a needs a frames folder; expected --frames DIR");
  EXPECT_EQ(Check(r + "/missing"), "cannot read " + r + "/missing: No such file or directory");
  // Linux lets a directory be opened for reading and fails the read instead, so this must come out
  // as an error and not as an empty script.
  EXPECT_EQ(Check(r), "cannot read " + r + ": Is a directory");
  // The line break in the file name is quoted as \x0A, which keeps the message on one line.
  EXPECT_EQ(Check(r + "/bad\nname"), "cannot read " + r + "/bad\\x0Aname: No such file or directory");
  if (::geteuid() != 0) {  // root reads anything
    // Mode 0 takes away read permission from the owner too. The directory can still be removed
    // afterwards, since deleting a file needs rights on its directory, not on the file.
    const std::string locked = dir.File("locked", "paint\n");
    ::chmod(locked.c_str(), 0);
    EXPECT_EQ(Check(locked), "cannot read " + locked + ": Permission denied");
  }
}

TEST(ReplayScript, PipeIsReadTwiceThroughACopy) {
  TempDir dir;
  const std::string fifo = dir.Root() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string text = "screen 800 600\nmove 1 2\npaint\n";
  // Opening a FIFO blocks until the other end is opened as well, so the writer needs its own
  // thread; on a single thread the first open would wait forever.
  std::thread writer([&] { std::ofstream(fifo) << text; });
  ScriptReader reader;
  std::string message;
  // A pipe gives its bytes once. Spooling keeps a copy while they are read, and Rewind below
  // depends on that copy.
  ASSERT_TRUE(reader.Open(fifo, /*spool=*/true, &message)) << message;
  ScriptSummary s;
  ASSERT_TRUE(CheckScript(reader, false, &s, &message)) << message;
  writer.join();
  EXPECT_EQ(s.events, 3);
  // CheckScript has consumed the whole script, so the reader must go back to the start before Next
  // can give the events again.
  ASSERT_TRUE(reader.Rewind(&message)) << message;
  ScriptEvent e;
  std::string again;
  while (reader.Next(&e, &message) == ScriptReader::Status::Event) again += FormatEvent(e) + "\n";
  // Comparing with the input works because `text` is already in the normal form that FormatEvent
  // writes, one event to a line.
  EXPECT_EQ(again, text);
}

namespace {
// Checks what a pipe gives: `head`, then `fill` over and over until the
// reader goes away or 256 MiB have been sent. Returns the check's message;
// `sent` is how much the writer got into the pipe.
std::string CheckEndlessPipe(const std::string& head, char fill, long long* sent) {
  TempDir dir;
  const std::string fifo = dir.Root() + "/fifo";
  if (::mkfifo(fifo.c_str(), 0600) != 0) return "no fifo";
  std::atomic<long long> total{0};
  std::thread writer([&] {
    // The reader's leaving fails the write (EPIPE) instead of ending the test.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask belongs to this thread alone. That is enough, because SIGPIPE is sent to the thread
    // whose write failed.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const std::string more(1 << 16, fill);
    // An empty head must be skipped: writing zero bytes returns 0, which the loop below takes as
    // the end.
    std::string block = head.empty() ? more : head;
    // The cap lets the test finish, with a large `sent`, even if the reader never stops reading.
    while (total < (256LL << 20)) {
      const ssize_t n = ::write(fd, block.data(), block.size());
      if (n <= 0) break;
      total += n;
      // A pipe may take part of a block. If 6 of the 11 bytes of "paint\nmvoe " went through,
      // "mvoe " is sent next, and filler follows only after that.
      block = n == static_cast<ssize_t>(block.size()) ? more : block.substr(static_cast<size_t>(n));
    }
    ::close(fd);
  });
  std::string message = "ok";
  {
    // The reader lives in this inner block so that it is gone before join(). If it still held the
    // pipe open without reading, the writer would wait on a full pipe and join() would never
    // return.
    ScriptReader reader;
    ScriptSummary s;
    if (!reader.Open(fifo, /*spool=*/true, &message)) {
      // Let the writer's open through, so that it ends.
      const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      // O_NONBLOCK makes the open for reading return at once, even if no writer is there yet.
      // After this close the writer has no reader left and its write fails.
      if (fd >= 0) ::close(fd);
    } else if (CheckScript(reader, true, &s, &message)) {
      // A script that passes gives "ok", which contains none of the expected texts, so the
      // caller's search fails as it should.
      message = "ok";
    }
  }
  // Joining first makes the byte count final before it is handed to the caller.
  writer.join();
  *sent = total;
  return message;
}
}  // namespace

// A line that never ends (a device's endless zeros, garbage from a pipe):
// once its first word is known not to be a command, the check says so
// without reading on, so nothing endless is read or copied aside.
TEST(ReplayScript, AnEndlessLineWithAnUnknownWordIsRefusedWithoutReadingOn) {
  std::string zeros;
  // The quoting limit counts characters of the input, not of the message: 40 NUL bytes are shown
  // as 40 escapes of four characters each.
  for (int i = 0; i < 40; ++i) zeros += "\\x00";
  const struct {
    const char* name;
    std::string head;
    char fill;
    std::string expected;
  } cases[] = {
      {"zeros", "", '\0', ":1: unknown word \"" + zeros + "...\""},
      {"word then zeros", "paint\nmvoe ", '\0', ":2: unknown word \"mvoe\""},
      {"word then comment", "mvoe#", 'c', ":1: unknown word \"mvoe\""},
      {"word then blanks", "mvoe", ' ', ":1: unknown word \"mvoe\""},
      {"long word", "", 'x', ":1: unknown word \"" + std::string(40, 'x') + "...\""},
  };
  for (const auto& c : cases) {
    long long sent = 0;
    const std::string message = CheckEndlessPipe(c.head, c.fill, &sent);
    // Searches inside the message because it starts with a temporary path that this test does not
    // know.
    EXPECT_NE(message.find(c.expected + "; expected screen, move,"), std::string::npos) << c.name << ": " << message;
    // `sent` also counts bytes still waiting in the pipe's own buffer, so the limit leaves room
    // for them. Reading on would take it towards the writer's 256 MiB cap.
    EXPECT_LT(sent, 4LL << 20) << c.name << ": the reader took " << sent << " bytes of an endless line";
  }
}

namespace {
// On Linux ru_maxrss is the peak of the whole process in KiB. It never goes down, so callers take
// it before and after and look at the difference.
long PeakKiB() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}
}  // namespace

// Ten million lines, and lines of a megabyte: the reader's memory stays that
// of one buffer and a few short fields.
TEST(ReplayScript, HugeScriptsUseBoundedMemory) {
  TempDir dir;
  const std::string path = dir.Root() + "/huge.replay";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string block;
    // A block is 900 moves and 100 button presses, 18,500 bytes in all. Written 10,000 times it
    // gives ten million lines, about 185 MB, without the test holding them in memory.
    for (int i = 0; i < 1000; ++i) block += i % 10 == 9 ? "down left 123456 -7890\n" : "move 123456 -7890\n";
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
    // A megabyte of blanks inside a line, a megabyte of comment, and a
    // megabyte-long line with no line end at the end of the file.
    const std::string blanks(1 << 20, ' ');
    std::fputs(("move 1" + blanks + "2\n").c_str(), f);
    std::fputs(("# " + std::string(1 << 20, 'c') + "\n").c_str(), f);
    std::fputs(("paint" + blanks).c_str(), f);
    std::fclose(f);
  }
  // Taken after the file is written, so the test's own megabyte strings are already part of the
  // peak and are not charged to the reader.
  const long before = PeakKiB();
  ScriptReader reader;
  std::string message;
  ASSERT_TRUE(reader.Open(path, false, &message)) << message;
  ScriptSummary s;
  ASSERT_TRUE(CheckScript(reader, false, &s, &message)) << message;
  // Ten million lines from the blocks, plus the move with blanks inside and the final paint. The
  // long comment adds a line but no event, so `lines` is one higher.
  EXPECT_EQ(s.events, 10000002);
  EXPECT_EQ(s.lines, 10000003);
  const long grown = PeakKiB() - before;
  // The limit is 8 MiB, far below the file's size, so a reader that kept the text or a record per
  // line would exceed it.
  EXPECT_LT(grown, 8 * 1024) << "peak resident memory grew by " << grown << " KiB while reading";

  // The same with an error on the last of 10 million lines.
  {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    std::fputs("\nmove 1 " "x\n", f);
    std::fclose(f);
  }
  // Opening the same reader again must start afresh: a line count carried over from the first pass
  // would show in the message below.
  ASSERT_TRUE(reader.Open(path, false, &message)) << message;
  EXPECT_FALSE(CheckScript(reader, false, &s, &message));
  EXPECT_EQ(message, path + ":10000004: Y \"x\" is not an integer; expected move X Y");
}
