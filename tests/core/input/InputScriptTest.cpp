/*
 * Takes text input scripts through parsing, writing, loading, recording and replaying, and checks
 * the input the engine then reports. ParseInputScript turns the text into ScriptCommands, and a
 * ScriptedInputSource feeds those to Input while Engine::Frame or TestWorld::Step advances the
 * frames. The parser tests compare commands with lists built by Cmd; the replay test compares the
 * text that Snapshot makes of each frame. Engine and Input are reached through static calls and so
 * are shared by the tests: a source has to be set with Input::SetSource before the first frame
 * that is checked.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/input/Input.h"
#include "core/input/InputScript.h"
#include "core/input/RecordingInputSource.h"
#include "core/input/ScriptedInputSource.h"
#include "core/ui/Button.h"
#include "core/ui/Canvas.h"
#include "core/ui/RectTransform.h"
#include "tests/support/TestWorld.h"

using namespace core;
using testing_support::TestWorld;

namespace {

// The defaults match what the parser gives a command that names no such part: finger 0, no points,
// no duration, touch mode. An expected list therefore spells out just what its script line says.
ScriptCommand Cmd(int frame, ScriptOp op, int pointer = 0, std::vector<Vec2> points = {}, int frames = 0,
                  std::string target = "", KeyCode key = KeyCode::None, InputMode mode = InputMode::Touch) {
  ScriptCommand c = ScriptCommand::Of(op, frame);
  c.pointer = pointer;
  c.points = std::move(points);
  c.frames = frames;
  c.target = std::move(target);
  c.key = key;
  c.mode = mode;
  return c;
}

// Line numbers depend on the layout of the text, so they are cleared before commands from two
// texts are compared. The list is taken by value: the caller's commands keep their lines, which
// ParsesEveryCommand reads after this call.
std::vector<ScriptCommand> WithoutLines(std::vector<ScriptCommand> v) {
  for (ScriptCommand& c : v) c.line = 0;
  return v;
}

// Beyond the commands, this covers the spellings the parser has to accept: a tab after the time, a
// key name in lower case, a quoted path with a space in it, times in frames and in seconds, and
// times relative to the command before. The line check in ParsesEveryCommand counts the comment
// and the blank line at the top, so adding lines there changes it.
const char* kGoodScript = R"(# every command once

0f mode touch
10f press 100 200          # a trailing comment
+2f move 110.5 220 over 4f
+4f release
0.5s tap "Canvas/Debug Panel/Next" finger 2
+1f drag 0.1s 0 0 10 10 20 0 finger 1
40f	key C
+0f keydown LeftShift
+1s keyup leftshift
100f mode mouse
+0f move 5 5
+1f press 5 5 button 1
+1f release 6 6 button 1
+1f end
)";

// The process id keeps test processes that run side by side apart. Within one process the same
// name gives the same path, so each test uses names of its own.
std::filesystem::path TempFile(const std::string& name) {
  return std::filesystem::temp_directory_path() / fmt::format("ragslice-{}-{}", ::getpid(), name);
}

}  // namespace

TEST(InputScript, ParsesEveryCommand) {
  const InputScript s = ParseInputScript(kGoodScript);
  // Times end up as absolute frames, at 60 frames a second by default: 0.5s is frame 30, the
  // drag's 0.1s lasts 6 frames, and +1s after frame 40 is frame 100. The move begins at 12 and
  // runs for 4 frames, so the release at 12 + 4 = 16 comes at the first frame where the finger is
  // free again.
  const std::vector<ScriptCommand> expected = {
      Cmd(0, ScriptOp::Mode),
      Cmd(10, ScriptOp::Press, 0, {{100, 200}}),
      Cmd(12, ScriptOp::Move, 0, {{110.5f, 220}}, 4),
      Cmd(16, ScriptOp::Release),
      Cmd(30, ScriptOp::Tap, 2, {}, 0, "Canvas/Debug Panel/Next"),
      Cmd(31, ScriptOp::Drag, 1, {{0, 0}, {10, 10}, {20, 0}}, 6),
      Cmd(40, ScriptOp::Key, 0, {}, 0, "", KeyCode::C),
      Cmd(40, ScriptOp::KeyDown, 0, {}, 0, "", KeyCode::LeftShift),
      Cmd(100, ScriptOp::KeyUp, 0, {}, 0, "", KeyCode::LeftShift),
      Cmd(100, ScriptOp::Mode, 0, {}, 0, "", KeyCode::None, InputMode::Mouse),
      Cmd(100, ScriptOp::Move, 0, {{5, 5}}),
      Cmd(101, ScriptOp::Press, 1, {{5, 5}}),
      Cmd(102, ScriptOp::Release, 1, {{6, 6}}),
      Cmd(103, ScriptOp::End),
  };
  EXPECT_EQ(WithoutLines(s.commands), expected);
  EXPECT_EQ(s.commands[1].line, 4);
  EXPECT_EQ(s.EndFrame(), 103);
  // With a frame length of 1/30 s the same half second is frame 15 instead of 30.
  EXPECT_EQ(ParseInputScript("0.5s press 1 1", 1.0f / 30.0f).commands[0].frame, 15);

  // Writing and reading back gives the same commands.
  const InputScript again = ParseInputScript(WriteInputScript(s));
  // Lines are left out here because the written text need not lay the commands out as the source
  // did.
  EXPECT_EQ(WithoutLines(again.commands), expected);
  EXPECT_EQ(ParseInputScript("").commands.size(), 0u);
  // Frame 0 is a real end frame, so a script without commands answers -1.
  EXPECT_EQ(ParseInputScript("").EndFrame(), -1);
}

TEST(InputScript, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    int line;
    // Matched as a part of the error text, so a case may give just the words that matter, such as
    // "bad time".
    const char* message;
  } cases[] = {
      {"0f prss 1 2", 1, "unknown command \"prss\""},
      {"\n# c\n5 press 1 2", 3, "bad time \"5\""},
      {"1.5f press 1 2", 1, "bad time \"1.5f\""},
      {"-1f press 1 2", 1, "bad time"},
      {"99999999999f press 1 1", 1, "bad time"},
      {"10f press 1 2\n5f release", 2, "time goes back: frame 5 after frame 10"},
      {"0f press 1", 1, "missing y"},
      {"0f press 1 abc", 1, "bad y \"abc\""},
      {"0f press 1 nan", 1, "bad y \"nan\""},
      {"0f press 1 2 extra", 1, "unexpected \"extra\""},
      {"0f press 1 2 finger", 1, "missing a number"},
      {"0f press 1 2 finger 100", 1, "bad finger \"100\" (0 to 99)"},
      {"0f release button 1", 1, "the mouse (button 1) is not down"},
      {"0f press 1 2 button 3", 1, "bad button \"3\" (0 to 2)"},
      {"0f press 1 2 button 2\n1f mode mouse", 2, "mode change while button 2 is down (line 1)"},
      {"0f mode mouse\n0f press 1 2 finger 1", 2, "\"finger\" needs touch mode"},
      {"0f mode mouse\n0f press 1 2 button 3", 2, "bad button \"3\" (0 to 2)"},
      {"0f mode mouse\n0f move 1 1 button 1", 2, "takes no button"},
      {"0f mode pen", 1, "unknown mode \"pen\""},
      {"0f press 1 2\n1f press 3 4", 2, "finger 0 is already down (line 1)"},
      {"0f move 1 2", 1, "finger 0 is not down"},
      {"0f release finger 3", 1, "finger 3 is not down"},
      {"0f drag 10f 0 0 5 5\n5f press 1 1", 2, "finger 0 is busy with the drag of line 1 until frame 10"},
      {"0f press 0 0\n0f move 1 1 over 5f\n+4f release", 3, "busy with the move of line 2 until frame 5"},
      {"0f tap Canvas/A\n0f release", 2, "busy with the tap of line 1 until frame 1"},
      {"0f drag 10f 0 0", 1, "drag needs at least two points"},
      {"0f drag 0f 0 0 1 1", 1, "duration \"0f\" is shorter than one frame"},
      {"0f drag x 0 0 1 1", 1, "bad duration \"x\""},
      {"0f key Q\n0f keyup Q", 2, "key Q is busy with the tap of line 1"},
      {"0f keydown Q\n1f keydown Q", 2, "key Q is already down (line 1)"},
      {"0f keyup Q", 1, "key Q is not down"},
      {"0f key Foo", 1, "unknown key \"Foo\""},
      {"0f press 1 2\n1f mode mouse", 2, "mode change while finger 0 is down (line 1)"},
      {"0f drag 5f 1 1 2 2\n1f mode mouse", 2, "mode change while finger 0 is busy until frame 5"},
      {"0f end\n\n1f press 1 1", 3, "a command after the end of line 1"},
      {"0f drag 10f 0 0 1 1\n5f end", 2, "end at frame 5 comes before the input running until frame 10"},
      {"0f end extra", 1, "unexpected \"extra\""},
      {"0f tap \"Canvas/A", 1, "unterminated quote"},
      {"0f tap \"\"", 1, "empty tap target"},
      {"0f tap \"a\\n\"", 1, "unknown escape"},
      {"\"0f\" press 1 1", 1, "expected a time, found a quoted name"},
      // Beyond any screen: interpolating between such points gives NaN.
      {"0f press 1 2\n1f move 1e30 5", 2, "x coordinate 1e+30 is out of range"},
      {"0f drag 5f 0 0 3 -1e7", 1, "y coordinate -10000000 is out of range"},
      {"0f press 1 inf", 1, "bad y \"inf\""},
      {"0f press 1 2\n1f release 1e38 0", 2, "out of range"},
  };
  for (const Case& c : cases) {
    try {
      ParseInputScript(c.text);
      // Records the failure without leaving the loop, so one script that is wrongly accepted does
      // not hide the cases after it.
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const ScriptError& e) {
      EXPECT_EQ(e.Line(), c.line) << c.text;
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << "\n -> " << e.what();
      // Text parsed from memory has no file name, so the message begins with the line itself;
      // rfind with position 0 tests for a prefix.
      EXPECT_EQ(std::string(e.what()).rfind(fmt::format("line {}: ", c.line), 0), 0u) << e.what();
    }
  }
}

// Only regular files within the size cap are read: a FIFO is not waited on,
// a device not read for ever, a directory not taken for an empty script.
TEST(InputScript, OnlyRegularFilesOfBoundedSizeAreRead) {
  const auto fifo = TempFile("script.fifo");
  // mkfifo fails when the path exists, so a FIFO left by an earlier run has to go first.
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto dir = TempFile("script.dir");
  std::filesystem::create_directories(dir);
  const auto big = TempFile("big.txt");
  { std::ofstream(big) << "0f end\n"; }
  // One byte past the cap is the smallest size that must be refused. The stream above is closed at
  // the end of its block, before the size is changed.
  std::filesystem::resize_file(big, kMaxScriptBytes + 1);  // sparse: nothing is written
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {{fifo.string(), "not a regular file (a FIFO)"},
               {"/dev/zero", "not a regular file (a character device)"},
               {dir.string(), "not a regular file (a directory)"},
               {big.string(), "larger than the 1073741824 bytes accepted"}};
  for (const auto& c : cases) {
    try {
      LoadInputScript(c.path);
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const ScriptError& e) {
      // A ScriptError would mean that the content had been read and parsed, while these paths have
      // to be refused before that. Its handler comes first so that it counts as a failure here.
      ADD_FAILURE() << "parsed " << c.path << ": " << e.what();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.path + ": ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  std::filesystem::remove(fifo);
  std::filesystem::remove(dir);
  std::filesystem::remove(big);
}

TEST(InputScript, FilesReadAndWrite) {
  const auto missing = TempFile("missing.txt");
  try {
    LoadInputScript(missing.string());
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind(missing.string() + ": cannot read", 0), 0u) << e.what();
  }

  const auto bad = TempFile("bad.txt");
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before LoadInputScript opens the file.
  std::ofstream(bad) << "0f press 1 1\n1f jump\n";
  try {
    LoadInputScript(bad.string());
    ADD_FAILURE() << "no error";
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.Line(), 2);
    // For a file, the path goes in front of the same "line N: " text that parsing from memory
    // gives.
    EXPECT_EQ(std::string(e.what()), bad.string() + ": line 2: unknown command \"jump\"");
  }

  const auto out = TempFile("out.txt");
  const InputScript s = ParseInputScript(kGoodScript);
  SaveInputScript(s, out.string());
  EXPECT_EQ(WithoutLines(LoadInputScript(out.string()).commands), WithoutLines(s.commands));
  // Neither the folder "sub" nor its parent exists; saving has to report that and not create them.
  EXPECT_THROW(SaveInputScript(s, (missing / "sub" / "x.txt").string()), std::runtime_error);
  std::filesystem::remove(bad);
  std::filesystem::remove(out);
}

namespace {

// Everything Input answers in one frame, plus the clicks so far.
std::string Snapshot(int clicks) {
  // Two frames are compared as text, so whatever is left out here cannot be seen to differ. fmt
  // prints a float with enough digits to tell it from every other, so equal text also means equal
  // coordinates, and a failed comparison shows which part changed.
  std::string s = fmt::format("{} mouse({} {})", Input::Mode() == InputMode::Touch ? "touch" : "mouse",
                              Input::MousePosition().x, Input::MousePosition().y);
  for (int b = 0; b < 3; ++b)
    s += fmt::format(" b{}:{}{}{}", b, Input::GetMouseButtonDown(b), Input::GetMouseButton(b),
                     Input::GetMouseButtonUp(b));
  for (const Touch& t : Input::Touches())
    s += fmt::format(" t{}({} {} d{} {} {})", t.fingerId, t.position.x, t.position.y, t.deltaPosition.x,
                     t.deltaPosition.y, static_cast<int>(t.phase));
  // Starts at 1, so code 0 is not asked. A key is printed just when one of its three answers is
  // true, which keeps idle keys out of the text.
  for (int k = 1; k < kKeyCodeCount; ++k) {
    const auto key = static_cast<KeyCode>(k);
    if (Input::GetKeyDown(key) || Input::GetKey(key) || Input::GetKeyUp(key))
      s +=
          fmt::format(" {}:{}{}{}", KeyCodeName(key), Input::GetKeyDown(key), Input::GetKey(key), Input::GetKeyUp(key));
  }
  return s + fmt::format(" clicks {}", clicks);
}

struct Played {
  // One Snapshot per frame, taken after that frame has run.
  std::vector<std::string> frames;
  // The script text of the run, empty unless Play was told to record.
  std::string recording;
};

// Builds a scene with a button, plays `source` for `frames` frames (recording
// it when asked), and returns the snapshot of every frame.
Played Play(std::shared_ptr<InputSource> source, int frames, bool record) {
  // Both the first run and the replay have to start from the same empty engine, or objects left
  // from the first run would take part in the second.
  Engine::Reset();
  SceneObject& canvas = CreateObject("Canvas");
  canvas.AddComponent<Canvas>();
  SceneObject& ok = CreateObject("OK Button", &canvas.transform());
  // The button hangs from the middle of the bottom edge, from 100 to 200 up; the script's mouse
  // press at 540 150 is meant to hit it.
  ok.AddComponent<RectTransform>().Set({0.5f, 0}, {0.5f, 0}, {-100, 100}, {100, 200});
  int clicks = 0;
  // The listener keeps a reference to the local counter, so the frames have to run while this
  // function is still active.
  ok.AddComponent<Button>().onClick.AddListener([&] { ++clicks; });

  std::shared_ptr<RecordingInputSource> recorder;
  if (record) {
    recorder = std::make_shared<RecordingInputSource>(source);
    // The recorder wraps the source and takes its place, so Input reads through it and it sees
    // what is delivered in each frame.
    source = recorder;
  }
  Input::SetSource(source);
  Played run;
  for (int i = 0; i < frames; ++i) {
    Engine::Frame();
    run.frames.push_back(Snapshot(clicks));
  }
  // Read after the last frame, since the text has to cover the whole run.
  if (recorder) run.recording = recorder->Text();
  return run;
}

}  // namespace

TEST(InputScript, RecordingReplaysToTheSameLatchedInput) {
  TestWorld world;
  const char* script = R"(
0f    tap "Canvas/OK Button"
3f    drag 7f 100 100 400 500 300 900
4f    press 800 800 finger 2
+2f   move 810.25 790 over 3f finger 2
12f   release finger 2
12f   press 10 10                   # a press and a release in one frame:
12f   release 20 20                 # read in two frames
13f   press 30 30 finger 4
14f   release finger 4
14f   press 40 40 finger 4          # the same finger again, a frame later
16f   release finger 4
16f   key C
16f   keydown Space
16f   press 300 300 button 1        # the mouse beside the touches: its right button
17f   move 320 310 over 2f button 1
19f   release button 1
20f   keyup Space
20f   drag 1f 5 5 6 6 button 2
21f   mode mouse
22f   move 600 50                   # hover
23f   press 540 150                 # on the button, clicks with the mouse
24f   release
25f   drag 4f 0 0 90 90 button 1
30f   tap "OK Button" button 0
40f   end
)";
  const InputScript parsed = ParseInputScript(script);
  // The script ends at frame 40, so 43 frames are played, 0 to 42. The extra ones show that
  // nothing is left pressed after the end.
  const int frames = parsed.EndFrame() + 3;
  const Played first = Play(std::make_shared<ScriptedInputSource>(parsed), frames, true);
  const InputScript recorded = ParseInputScript(first.recording);
  // A recording runs to the last frame played, 43 - 1 = 42, and not just to the last input.
  EXPECT_EQ(recorded.EndFrame(), frames - 1);
  const Played replay = Play(std::make_shared<ScriptedInputSource>(recorded), frames, false);
  ASSERT_EQ(replay.frames.size(), first.frames.size());
  for (size_t i = 0; i < first.frames.size(); ++i) EXPECT_EQ(replay.frames[i], first.frames[i]) << "frame " << i;
  // The three clicks are the touch tap at frame 0, the mouse press and release at 23 and 24, and
  // the mouse tap at 30.
  EXPECT_NE(first.frames.back().find("clicks 3"), std::string::npos) << first.frames.back();
  EXPECT_TRUE(world.Errors().empty());
  // The recording holds only what took effect, frame by frame.
  EXPECT_EQ(first.recording.find("tap"), std::string::npos);
  // Taps and drags have been resolved into plain presses, moves and releases by then, so a replay
  // does not have to look up a button by its name.
  EXPECT_EQ(first.recording.find("drag"), std::string::npos);
}

// A mouse beside a touch screen (the window): its right and middle buttons
// answer mouse-button queries 1 and 2 and make no touch; its left button is
// finger 0, the first touch. A touch screen's finger 1 stays a touch and
// presses no mouse button.
TEST(InputScript, TouchModeMouseButtonsAreMouseButtons) {
  TestWorld world;
  Input::SetSource(std::make_shared<ScriptedInputSource>(ParseInputScript(R"(
0f press 100 200 button 1
1f release button 1
2f press 300 400 finger 1
3f release finger 1
4f press 500 600 button 0
5f press 10 20 button 2
6f release button 2
6f release button 0
)")));
  struct Seen {
    bool down1, down2, down0;
    int touches;
    Vec3 mouse;
  };
  // One entry per frame. A finger released in frame 3 is still counted as a touch in that frame,
  // and the mouse position stays at the last place pressed. In frame 5 the middle button moves the
  // mouse to 10 20 while finger 0 remains the single touch.
  const Seen expected[] = {
      {true, false, false, 0, {100, 200, 0}},   // right button: no touch
      {false, false, false, 0, {100, 200, 0}},  //
      {false, false, true, 1, {300, 400, 0}},   // finger 1: a touch, mouse button 0 as the primary touch
      {false, false, false, 1, {300, 400, 0}},  //
      {false, false, true, 1, {500, 600, 0}},   // left button: finger 0 and button 0
      {false, true, false, 1, {10, 20, 0}},     // middle button beside it
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    world.Step();
    const Seen& e = expected[i];
    EXPECT_EQ(Input::GetMouseButtonDown(1), e.down1) << "frame " << i;
    EXPECT_EQ(Input::GetMouseButtonDown(2), e.down2) << "frame " << i;
    EXPECT_EQ(Input::GetMouseButtonDown(0), e.down0) << "frame " << i;
    EXPECT_EQ(Input::TouchCount(), e.touches) << "frame " << i;
    // In frame 2 the one touch was finger 1; here it has to be finger 0, which the touch count
    // alone would not show.
    if (i == 4) {
      EXPECT_EQ(Input::GetTouch(0).fingerId, 0);
    }
    EXPECT_EQ(Input::MousePosition(), e.mouse) << "frame " << i;
  }
}
