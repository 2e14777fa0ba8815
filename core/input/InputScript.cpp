/*
 * Turns input script text into a list of timed commands and back. Parsing cuts the text into lines
 * and feeds them in order to one Parser, which splits a line into tokens, fills a ScriptCommand
 * from them and has its Checker confirm that the pointer or mode change fits what came before.
 * Mode, last frame and what is down or busy carry over from line to line, so order matters, and
 * the first failure ends the parse by exception. Writing goes the other way and tracks the mode
 * too, because it decides how pointers are spelled. Loading and saving add the file access around
 * these two.
 */
#include "core/input/InputScript.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace core {

namespace {

// Far beyond any run (about 19 days at 60 frames per second), and far from
// int overflow when durations are added.
constexpr long long kMaxFrame = 100'000'000;
// The same bound as kMaxFingerId in InputSource.h. The two must agree, or the parser would accept
// fingers whose events are then ignored.
constexpr int kMaxFinger = 99;
// Screen pixels: far beyond any screen, and small enough that interpolating
// and measuring between two points stays finite in float.
constexpr float kMaxCoordinate = 1e6f;
// The highest button number, so one less than kMouseButtonCount.
constexpr int kMaxButton = 2;

const char* ModeName(InputMode m) { return m == InputMode::Touch ? "touch" : "mouse"; }

// ---- tokens ----

struct Token {
  std::string text;
  bool quoted = false;
};

// Splits one line into words and quoted names. For example, tap "Main Menu" finger 1 # go gives
// four tokens, of which only the second is marked quoted. An empty or comment-only line gives
// none.
std::vector<Token> Tokenize(std::string_view line, int lineNo) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    // Counting '\r' as a blank lets files with CRLF line ends parse, since lines are cut at '\n'
    // alone.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Token t{"", true};
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char q = line[i++];
        if (q == '"') {
          closed = true;
          break;
        }
        if (q == '\\') {
          // A backslash as the last character leaves `closed` false, so it is reported below as an
          // unterminated quote.
          if (i >= line.size()) break;
          const char e = line[i++];
          if (e != '"' && e != '\\') throw ScriptError(lineNo, fmt::format("unknown escape \\{} in a quoted name", e));
          t.text += e;
        } else {
          t.text += q;
        }
      }
      if (!closed) throw ScriptError(lineNo, "unterminated quote");
      // An empty pair of quotes still makes a token, with empty text, so the command that reads it
      // can refuse it by name.
      out.push_back(std::move(t));
    } else {
      Token t;
      // '#' ends a word even without a blank before it: 30f#x is the word 30f and a comment.
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') {
        if (line[i] == '"') throw ScriptError(lineNo, "a quote inside a word");
        t.text += line[i++];
      }
      out.push_back(std::move(t));
    }
  }
  return out;
}

// ---- numbers and times ----

std::optional<float> ToFloat(std::string_view s) {
  float v = 0.0f;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  // from_chars stops at the first character it can't use, so `p != end` refuses trailing text such
  // as 1.5x. It also reads "inf" and "nan", which the isfinite test turns away.
  if (ec != std::errc() || p != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<long long> ToInt(std::string_view s) {
  long long v = 0;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  // Overflow of long long arrives here as an error code, so a very long number is malformed rather
  // than wrapped.
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

// "30f" or "0.5s" as frames; nullopt when malformed.
std::optional<long long> ToFrames(std::string_view s, float frameTime) {
  // The shortest valid form is one digit and a unit, as in 5f.
  if (s.size() < 2) return std::nullopt;
  const char unit = s.back();
  s.remove_suffix(1);
  if (unit == 'f') {
    auto v = ToInt(s);
    if (!v || *v < 0 || *v > kMaxFrame) return std::nullopt;
    return v;
  }
  if (unit == 's') {
    auto v = ToFloat(s);
    // The bound is tested on the quotient before rounding, which keeps llround's argument within a
    // range it can represent.
    if (!v || *v < 0.0f || *v / frameTime > static_cast<float>(kMaxFrame)) return std::nullopt;
    // At 60 frames per second 0.5s gives 30 frames, and 0.01s is 0.6 of a frame and rounds to 1.
    return std::llround(static_cast<double>(*v) / static_cast<double>(frameTime));
  }
  return std::nullopt;
}

// ---- checking the sequence ----

struct PointerTrack {
  bool down = false;
  int downLine = 0;
  int busyUntil = -1;  // a drag, tap or timed move runs it until this frame
  int busyLine = 0;
  const char* busyWhat = "";
};

// Tracks which pointers are down and which are busy. The two are separate: State() finds the down
// flag, Motion() the busy span. In mouse mode all buttons share one motion, so a drag with button
// 0 until frame 40 also refuses a press of button 1 at frame 35. Parser runs the checks first and
// records the new state only when they pass.
class Checker {
 public:
  // Pointer `p` of the current mode; in mouse mode one shared track holds the
  // motion of the mouse and `buttons` the button states.
  void CheckFree(int line, int frame, int pointer) {
    // `busyUntil` is exclusive: a tap at frame 30 sets 31, and the next command for that pointer
    // may come at 31. A fresh track holds -1, which no frame is below.
    const PointerTrack& t = Motion(pointer);
    if (frame < t.busyUntil)
      throw ScriptError(line, fmt::format("{} is busy with the {} of line {} until frame {}", Name(pointer), t.busyWhat,
                                          t.busyLine, t.busyUntil));
  }
  void Busy(int line, int pointer, int until, const char* what) {
    PointerTrack& t = Motion(pointer);
    t.busyUntil = until;
    t.busyLine = line;
    t.busyWhat = what;
  }
  void RequireUp(int line, int pointer) {
    const PointerTrack& t = State(pointer);
    if (t.down) throw ScriptError(line, fmt::format("{} is already down (line {})", Name(pointer), t.downLine));
  }
  void RequireDown(int line, int pointer) {
    if (!State(pointer).down) throw ScriptError(line, fmt::format("{} is not down", Name(pointer)));
  }
  void SetDown(int line, int pointer, bool down) {
    PointerTrack& t = State(pointer);
    t.down = down;
    t.downLine = line;
  }
  // Everything must be up and idle before the mode changes, because the same pointer number
  // selects other tracks afterwards. Times never go back, so spans that have ended by this frame
  // can't block anything in the new mode.
  void ModeChange(int line, int frame) {
    for (auto* tracks : {&fingers_, &buttons_})
      for (const auto& [id, t] : *tracks) {
        if (t.down)
          throw ScriptError(line, fmt::format("mode change while {} {} is down (line {})",
                                              tracks == &fingers_ ? "finger" : "button", id, t.downLine));
      }
    for (const auto& [id, t] : fingers_)
      if (frame < t.busyUntil)
        throw ScriptError(line, fmt::format("mode change while finger {} is busy until frame {}", id, t.busyUntil));
    if (frame < mouse_.busyUntil)
      throw ScriptError(line, fmt::format("mode change while the mouse is busy until frame {}", mouse_.busyUntil));
  }
  // The button tracks are left out because Busy() writes through Motion(), which yields a finger's
  // track or mouse_ but never a button's.
  int LatestBusy() const {
    int latest = mouse_.busyUntil;
    for (const auto& [id, t] : fingers_) latest = std::max(latest, t.busyUntil);
    return latest;
  }

  InputMode mode = InputMode::Touch;

 private:
  // In touch mode a pointer below 0 is the mouse's button -1 - p.
  PointerTrack& State(int p) {
    // Indexing the map creates a track that is up and idle for a pointer not seen before. In touch
    // mode code -2 selects button 1 and code -3 button 2.
    if (mode == InputMode::Touch) return p < 0 ? buttons_[-1 - p] : fingers_[p];
    return buttons_[p];
  }
  PointerTrack& Motion(int p) { return mode == InputMode::Touch && p >= 0 ? fingers_[p] : mouse_; }
  std::string Name(int p) const {
    if (mode == InputMode::Touch)
      return p < 0 ? fmt::format("the mouse (button {})", -1 - p) : fmt::format("finger {}", p);
    return fmt::format("the mouse (button {})", p);
  }

  std::map<int, PointerTrack> fingers_, buttons_;
  PointerTrack mouse_;
};

// Reads one command per Line() call and collects them until Take(). The members hold both the line
// being read (tokens_, next_, line_) and what must last between lines.
class Parser {
 public:
  explicit Parser(float frameTime) : frameTime_(frameTime) {}

  void Line(std::string_view text, int lineNo) {
    line_ = lineNo;
    tokens_ = Tokenize(text, lineNo);
    next_ = 0;
    // Blank and comment lines leave here, before the test for a finished script, so they may still
    // follow "end".
    if (tokens_.empty()) return;
    if (ended_) Fail(fmt::format("a command after the end of line {}", endLine_));

    ScriptCommand c;
    c.line = lineNo;
    // The time is read before the command word, and relative times count from lastFrame_, which
    // still holds the previous command's frame.
    c.frame = Time(Word("a time"));
    const std::string op = Word("a command");
    if (op == "mode") {
      c.op = ScriptOp::Mode;
      const std::string m = Word("touch or mouse");
      if (m == "touch")
        c.mode = InputMode::Touch;
      else if (m == "mouse")
        c.mode = InputMode::Mouse;
      else
        Fail(fmt::format("unknown mode \"{}\" (touch or mouse)", m));
      // Done() comes before the check so that stray words are reported ahead of a sequence error.
      // The new mode is set last, since ModeChange names pointers of the old one.
      Done();
      check_.ModeChange(line_, c.frame);
      check_.mode = c.mode;
    } else if (op == "press") {
      c.op = ScriptOp::Press;
      c.points.push_back(Point());
      const int p = SetPointer(c, PointerOption(false, nullptr));
      check_.CheckFree(line_, c.frame, p);
      check_.RequireUp(line_, p);
      check_.SetDown(line_, p, true);
    } else if (op == "move") {
      c.op = ScriptOp::Move;
      c.points.push_back(Point());
      // `over` writes straight into c.frames; without it the value stays 0, which means arriving
      // at once.
      const int p = SetPointer(c, PointerOption(check_.mode == InputMode::Mouse, &c.frames));
      check_.CheckFree(line_, c.frame, p);
      // A mouse can move with no button held, but a finger has no position until it is down.
      if (check_.mode == InputMode::Touch) check_.RequireDown(line_, p);
      // The sum can't overflow: both parts are at most kMaxFrame, so it stays within 200 million.
      if (c.frames > 0) check_.Busy(line_, p, c.frame + c.frames, "move");
    } else if (op == "release") {
      c.op = ScriptOp::Release;
      // The point is optional, so the next word decides: an option word means no point, while any
      // other word must start a coordinate pair.
      if (next_ < tokens_.size() && !IsPointerWord(tokens_[next_].text)) c.points.push_back(Point());
      const int p = SetPointer(c, PointerOption(false, nullptr));
      check_.CheckFree(line_, c.frame, p);
      check_.RequireDown(line_, p);
      check_.SetDown(line_, p, false);
    } else if (op == "tap") {
      c.op = ScriptOp::Tap;
      // Next() instead of Word(), because a target is the one argument that may be quoted.
      const Token& t = Next("a UI object name or path");
      if (t.text.empty()) Fail("empty tap target");
      c.target = t.text;
      const int p = SetPointer(c, PointerOption(false, nullptr));
      check_.CheckFree(line_, c.frame, p);
      check_.RequireUp(line_, p);
      // A tap takes the pointer for its own press and release, so it is marked busy for one frame
      // and never recorded as down.
      check_.Busy(line_, p, c.frame + 1, "tap");
    } else if (op == "drag") {
      c.op = ScriptOp::Drag;
      // The duration comes first because the list of points has no count and runs up to the first
      // option word or the end of the line.
      c.frames = Duration(Word("a duration"));
      while (next_ < tokens_.size() && !IsPointerWord(tokens_[next_].text)) c.points.push_back(Point());
      if (c.points.size() < 2) Fail("drag needs at least two points");
      const int p = SetPointer(c, PointerOption(false, nullptr));
      check_.CheckFree(line_, c.frame, p);
      check_.RequireUp(line_, p);
      check_.Busy(line_, p, c.frame + c.frames, "drag");
    } else if (op == "key" || op == "keydown" || op == "keyup") {
      c.op = op == "key" ? ScriptOp::Key : (op == "keydown" ? ScriptOp::KeyDown : ScriptOp::KeyUp);
      const std::string name = Word("a key name");
      auto key = ParseKeyCode(name);
      if (!key) Fail(fmt::format("unknown key \"{}\"", name));
      c.key = *key;
      Done();
      CheckKey(c);
    } else if (op == "end") {
      c.op = ScriptOp::End;
      Done();
      // The end may fall on the last frame in use but not before it: after a drag from frame 10
      // over 20f, "end" is accepted from frame 30 on.
      const int busy = std::max(check_.LatestBusy(), keysBusyUntil_);
      if (c.frame < busy)
        Fail(fmt::format("end at frame {} comes before the input running until frame {}", c.frame, busy));
      ended_ = true;
      endLine_ = line_;
    } else {
      Fail(fmt::format("unknown command \"{}\"", op));
    }
    // Reached only when the command passed its checks; a failure leaves by exception before
    // anything is stored.
    lastFrame_ = c.frame;
    script_.commands.push_back(std::move(c));
  }

  // Moves the commands out, so call it once, after the last line.
  InputScript Take() { return std::move(script_); }

 private:
  [[noreturn]] void Fail(const std::string& message) const { throw ScriptError(line_, message); }

  const Token& Next(const char* what) {
    if (next_ >= tokens_.size()) Fail(fmt::format("missing {}", what));
    return tokens_[next_++];
  }
  std::string Word(const char* what) {
    const Token& t = Next(what);
    if (t.quoted) Fail(fmt::format("expected {}, found a quoted name", what));
    return t.text;
  }
  void Done() const {
    if (next_ < tokens_.size()) Fail(fmt::format("unexpected \"{}\"", tokens_[next_].text));
  }

  int Time(const std::string& word) {
    // The '+' must be stripped here because from_chars doesn't accept one. After a command at
    // frame 30, +10f means frame 40; as the first command it means frame 10.
    const bool relative = !word.empty() && word[0] == '+';
    auto frames = ToFrames(relative ? std::string_view(word).substr(1) : std::string_view(word), frameTime_);
    if (!frames) Fail(fmt::format("bad time \"{}\" (use 30f, 0.5s, +10f or +0.5s)", word));
    // Added as long long and compared with the limit before the cast, so the narrowing to int
    // keeps the value.
    const long long frame = (relative ? lastFrame_ : 0) + *frames;
    if (frame > kMaxFrame) Fail(fmt::format("time \"{}\" is too far", word));
    if (frame < lastFrame_) Fail(fmt::format("time goes back: frame {} after frame {}", frame, lastFrame_));
    return static_cast<int>(frame);
  }

  int Duration(const std::string& word) {
    auto frames = ToFrames(word, frameTime_);
    if (!frames) Fail(fmt::format("bad duration \"{}\" (use 10f or 0.2s)", word));
    if (*frames < 1) Fail(fmt::format("duration \"{}\" is shorter than one frame", word));
    return static_cast<int>(*frames);
  }

  float Number(const char* what) {
    const std::string w = Word(what);
    auto v = ToFloat(w);
    if (!v) Fail(fmt::format("bad {} \"{}\"", what, w));
    return *v;
  }
  Vec2 Point() {
    const float x = Coordinate("x");
    const float y = Coordinate("y");
    return {x, y};
  }
  float Coordinate(const char* what) {
    const float v = Number(what);
    if (std::fabs(v) > kMaxCoordinate)
      Fail(fmt::format("{} coordinate {} is out of range (at most {} pixels either way)", what, v, kMaxCoordinate));
    return v;
  }

  // "over" counts as an option word too. In a drag it then ends the points and is refused as an
  // unexpected option, not as a bad coordinate.
  static bool IsPointerWord(const std::string& w) { return w == "finger" || w == "button" || w == "over"; }

  // Sets the command's pointer from PointerOption's code; returns the code.
  static int SetPointer(ScriptCommand& c, int code) {
    // A code of -2 becomes button 1 with `mouse` set; a code of 3 stays finger or button 3 with
    // `mouse` clear.
    c.mouse = code < 0;
    c.pointer = code < 0 ? -1 - code : code;
    return code;
  }

  // The trailing options: "finger N" / "button N", and "over D" where `over`
  // is given. A move in mouse mode takes no pointer. In touch mode "button
  // N" is the mouse: button 0 is finger 0, buttons 1 and 2 come back as
  // -1 - N.
  int PointerOption(bool noPointer, int* over) {
    int pointer = 0;
    bool havePointer = false, haveOver = false;
    while (next_ < tokens_.size()) {
      const std::string w = Word("an option");
      // A second "over", or one on a command that passes no `over`, fails this test and ends in
      // the final branch as unexpected. The same holds for a second pointer.
      if (w == "over" && over && !haveOver) {
        *over = Duration(Word("a duration"));
        haveOver = true;
      } else if ((w == "finger" || w == "button") && !havePointer) {
        const bool touch = check_.mode == InputMode::Touch;
        if (noPointer) Fail("a move in mouse mode moves the mouse: it takes no button");
        if (!touch && w == "finger") Fail("\"finger\" needs touch mode (mouse mode has buttons)");
        const std::string n = Word("a number");
        auto v = ToInt(n);
        const int max = w == "finger" ? kMaxFinger : kMaxButton;
        if (!v || *v < 0 || *v > max) Fail(fmt::format("bad {} \"{}\" (0 to {})", w, n, max));
        pointer = static_cast<int>(*v);
        // Button 0 keeps code 0 and so shares the track of finger 0: pressing both at once is
        // refused as already down.
        if (touch && w == "button" && pointer > 0) pointer = -1 - pointer;
        havePointer = true;
      } else {
        Fail(fmt::format("unexpected \"{}\"", w));
      }
    }
    return pointer;
  }

  // The key counterpart of Checker: tests the key's state and records the new one in the same
  // call. Unlike pointers, keys keep their state across mode changes.
  void CheckKey(const ScriptCommand& c) {
    KeyTrack& k = keys_[c.key];
    const std::string_view name = KeyCodeName(c.key);
    if (c.frame < k.busyUntil)
      Fail(fmt::format("key {} is busy with the tap of line {} until frame {}", name, k.line, k.busyUntil));
    if (c.op == ScriptOp::KeyUp) {
      if (!k.down) Fail(fmt::format("key {} is not down", name));
      k.down = false;
    } else {
      if (k.down) Fail(fmt::format("key {} is already down (line {})", name, k.line));
      // Only "keydown" leaves the key held. "key" releases by itself one frame later, so it leaves
      // `down` false and is guarded by busyUntil instead.
      k.down = c.op == ScriptOp::KeyDown;
      if (c.op == ScriptOp::Key) {
        k.busyUntil = c.frame + 1;
        keysBusyUntil_ = std::max(keysBusyUntil_, k.busyUntil);
      }
    }
    // Remembers the latest command for this key, which the messages above name as the tap or press
    // in the way.
    k.line = line_;
  }

  struct KeyTrack {
    bool down = false;
    int busyUntil = -1;
    int line = 0;
  };

  float frameTime_;
  InputScript script_;
  Checker check_;
  std::map<KeyCode, KeyTrack> keys_;
  int keysBusyUntil_ = -1;
  std::vector<Token> tokens_;
  size_t next_ = 0;
  int line_ = 0;
  int lastFrame_ = 0;
  bool ended_ = false;
  int endLine_ = 0;
};

// ---- writing ----

std::string Quote(const std::string& s) {
  // These characters would split a bare word, start a comment or be refused inside it, so such a
  // name goes in quotes. Only '"' and '\\' are escaped, matching the two escapes Tokenize knows.
  const bool plain = !s.empty() && s.find_first_of(" \t\r\n\"#\\") == std::string::npos;
  if (plain) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// Pointer 0 is left out because the parser assumes it when no option is given. The result starts
// with its own blank, so callers append it directly.
std::string PointerText(InputMode mode, int pointer, bool mouse = false) {
  if (pointer == 0) return "";
  return fmt::format(" {} {}", mode == InputMode::Touch && !mouse ? "finger" : "button", pointer);
}

// fmt's "{}" gives the shortest digits that read back as the same float, so coordinates survive a
// round trip.
std::string PointText(Vec2 p) { return fmt::format("{} {}", p.x, p.y); }

}  // namespace

// Takes the maximum over all commands, since an early one can outlast later ones: a drag at frame
// 10 over 50f ends at 60, after a key at 20 that ends at 21.
int InputScript::EndFrame() const {
  int end = -1;
  for (const ScriptCommand& c : commands) {
    int last = c.frame;
    switch (c.op) {
      case ScriptOp::Move:
      case ScriptOp::Drag:
        last += c.frames;
        break;
      case ScriptOp::Tap:
      case ScriptOp::Key:
        last += 1;
        break;
      default:
        break;
    }
    end = std::max(end, last);
  }
  return end;
}

InputScript ParseInputScript(std::string_view text, float frameTime) {
  // Written as !(x > 0) so that NaN is refused too. This is not a ScriptError because no line of
  // the text is to blame.
  if (!(frameTime > 0.0f) || !std::isfinite(frameTime))
    throw std::invalid_argument("ParseInputScript: frame time must be positive");
  Parser parser(frameTime);
  int lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    const size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    // Checked on the raw line, so a NUL is refused inside comments as well; Tokenize would take it
    // as an ordinary character of a word.
    if (line.find('\0') != std::string_view::npos) throw ScriptError(lineNo, "a NUL byte in the text");
    parser.Line(line, lineNo);
    // The last line may lack its newline. When it has one, the text becomes empty instead and no
    // extra line is counted.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return parser.Take();
}

namespace {

// Reads a script file: a regular file of at most kMaxScriptBytes. Opened
// without blocking and checked on the open descriptor, so a FIFO, a device
// (/dev/zero) or a directory is refused rather than waited on or read for ever.
std::string ReadScriptFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(fmt::format("{}: cannot read: {}", path, std::strerror(errno)));
  // Closes the descriptor on every way out, including the throws below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::runtime_error(fmt::format("{}: cannot read: {}", path, std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) {
    const char* kind = S_ISDIR(st.st_mode)    ? "a directory"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISCHR(st.st_mode)  ? "a character device"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "not a regular file";
    throw std::runtime_error(fmt::format("{}: not a regular file ({})", path, kind));
  }
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size > kMaxScriptBytes)
    throw std::runtime_error(
        fmt::format("{}: file of {} bytes is larger than the {} bytes accepted", path, size, kMaxScriptBytes));
  std::string text(static_cast<size_t>(size), '\0');
  size_t got = 0;
  // Never past the size found: a file that grows while read is cut there.
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    // A read interrupted by a signal has moved no data and is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(fmt::format("{}: cannot read: {}", path, std::strerror(errno)));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // Cuts off the zero bytes left over when the file turned out shorter than fstat reported.
  text.resize(got);
  return text;
}

}  // namespace

InputScript LoadInputScript(const std::string& path, float frameTime) {
  const std::string text = ReadScriptFile(path);
  // Only parsing is inside the try: errors from ReadScriptFile already carry the path. Message()
  // is passed on rather than what(), which would repeat the "line N: " prefix.
  try {
    return ParseInputScript(text, frameTime);
  } catch (const ScriptError& e) {
    throw ScriptError(e.Line(), e.Message(), path);
  }
}

std::string WriteInputScript(const InputScript& script) {
  std::string out = kInputScriptHeader;
  // Must start in the mode the parser starts in. WriteScriptLine updates it through the reference,
  // so commands have to be written in order.
  InputMode mode = InputMode::Touch;
  for (const ScriptCommand& c : script.commands) out += WriteScriptLine(c, mode);
  return out;
}

std::string WriteScriptLine(const ScriptCommand& c, InputMode& mode) {
  // Times are written as absolute frames, so the text reads back the same whatever frame time the
  // parser is given.
  std::string line = fmt::format("{}f ", c.frame);
  switch (c.op) {
    case ScriptOp::Mode:
      line += fmt::format("mode {}", ModeName(c.mode));
      mode = c.mode;
      break;
    case ScriptOp::Press:
      // at() throws std::out_of_range for a command built in code without its point.
      line += "press " + PointText(c.points.at(0)) + PointerText(mode, c.pointer, c.mouse);
      break;
    case ScriptOp::Move:
      line += "move " + PointText(c.points.at(0));
      // Left out at 0 because the parser refuses a duration under one frame; a missing "over"
      // reads back as 0.
      if (c.frames > 0) line += fmt::format(" over {}f", c.frames);
      // In mouse mode the parser accepts no pointer on a move, so none is written.
      if (mode == InputMode::Touch) line += PointerText(mode, c.pointer, c.mouse);
      break;
    case ScriptOp::Release:
      line += "release";
      if (!c.points.empty()) (line += ' ') += PointText(c.points[0]);
      line += PointerText(mode, c.pointer, c.mouse);
      break;
    case ScriptOp::Tap:
      line += "tap " + Quote(c.target) + PointerText(mode, c.pointer, c.mouse);
      break;
    case ScriptOp::Drag:
      line += fmt::format("drag {}f", c.frames);
      for (Vec2 p : c.points) (line += ' ') += PointText(p);
      line += PointerText(mode, c.pointer, c.mouse);
      break;
    case ScriptOp::Key:
      line += fmt::format("key {}", KeyCodeName(c.key));
      break;
    case ScriptOp::KeyDown:
      line += fmt::format("keydown {}", KeyCodeName(c.key));
      break;
    case ScriptOp::KeyUp:
      line += fmt::format("keyup {}", KeyCodeName(c.key));
      break;
    case ScriptOp::End:
      line += "end";
      break;
  }
  line += '\n';
  return line;
}

void SaveInputScript(const InputScript& script, const std::string& path) {
  // Opening truncates, so the old contents are lost even if the write then fails. Binary mode
  // keeps '\n' as a single byte.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(fmt::format("{}: cannot write: {}", path, std::strerror(errno)));
  out << WriteInputScript(script);
  // Flushing here brings out errors of buffered data while they can still be tested; the
  // destructor would drop them.
  out.flush();
  if (!out) throw std::runtime_error(fmt::format("{}: cannot write", path));
}

}  // namespace core
