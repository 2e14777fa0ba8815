// The browser page's entry: the run of app/Run.h stepped from the browser's
// animation frames, which must never block. The URL's query stands for the
// command line: ?scene=NAME, seed=N, frames=N, demo (the built-in input).
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/FramePacer.h"
#include "app/Run.h"
#include "core/engine/Engine.h"
#include "core/log/Log.h"
#include "core/services/Prefs.h"

namespace {

// Where the browser's persistent store is mounted, and the preference file in it.
constexpr const char* kStoreDir = "/store";
constexpr const char* kPrefsFile = "/store/prefs.db";
// Most game frames run in one animation frame; a page hidden for a while then
// resumes at a slower game time rather than running every missed frame.
constexpr int kMaxFramesPerTick = 8;

struct Page {
  app::RunOptions options;
  std::unique_ptr<app::RunSession> session;
  double start = 0;  // ms, the clock of frame 0
  bool firstDrawn = false;
  std::vector<double> steps;      // ms of each game frame (drawn or not)
  std::vector<double> intervals;  // ms between animation frames
  double lastTick = 0;
};
Page page;

// clang-format off
EM_JS(char*, PageQuery, (), {
  return stringToNewUTF8(location.search.substring(1));
});

// Mounts the browser's persistent store and reads it into memory; calls
// ragslice_web_start(1) when that worked, (0) when the store is unavailable,
// with the reason in Module.ragsliceStoreProblem.
EM_JS(void, LoadStore, (const char* dir), {
  const path = UTF8ToString(dir);
  const fail = function(why) {
    Module.ragsliceStoreProblem = String(why);
    Module._ragslice_web_start(0);
  };
  // Without IndexedDB (some private modes) the store would abort the page.
  if (typeof indexedDB === "undefined" || !indexedDB) return fail("the browser has no IndexedDB");
  try {
    FS.mkdir(path);
    FS.mount(IDBFS, {}, path);
  } catch (e) {
    return fail(e);
  }
  FS.syncfs(true, function(error) {
    if (error) return fail(error);
    Module._ragslice_web_start(1);
  });
});

EM_JS(char*, StoreProblem, (), {
  return stringToNewUTF8(Module.ragsliceStoreProblem || "unknown");
});

// Copies the store to the browser's persistent store; one copy at a time, the
// last change always copied. A failure is reported once, and the file is then
// kept for this page's life only.
EM_JS(void, SaveStore, (const char* file), {
  const s = Module.ragsliceStore || (Module.ragsliceStore = {busy: false, again: false, failed: false});
  if (s.failed) return;
  if (s.busy) { s.again = true; return; }
  s.busy = true;
  const done = function(error) {
    s.busy = false;
    if (error) {
      s.failed = true;
      console.error("could not use preferences " + UTF8ToString(file) + ": the browser's store failed (" + error +
                    "); continuing in memory");
      return;
    }
    if (s.again) { s.again = false; s.busy = true; FS.syncfs(false, done); }
  };
  FS.syncfs(false, done);
});

EM_JS(void, ShowProblem, (const char* text), {
  if (Module.showProblem) Module.showProblem(UTF8ToString(text));
});

EM_JS(void, MarkFirstFrame, (), {
  if (Module.firstFrame === undefined) {
    Module.firstFrame = performance.now();
    console.log("page: first frame at " + Module.firstFrame.toFixed(0) + " ms after navigation");
  }
});
// clang-format on

bool ParseInt(std::string_view text, int& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() && out >= 0;
}

// "%41" and "+" as a form sends them.
std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size()) {
      int value = 0;
      const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
      if (error == std::errc() && end == text.data() + i + 3) {
        out += static_cast<char>(value);
        i += 2;
      } else {
        out += text[i];
      }
    } else {
      out += text[i];
    }
  }
  return out;
}

// The query's options; a bad value is reported and left at its default.
app::RunOptions ParseQuery(std::string_view query) {
  app::RunOptions options;
  options.display.window = true;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t eq = pair.find('=');
    const std::string key = Unescape(pair.substr(0, eq));
    const std::string value = eq == std::string_view::npos ? std::string() : Unescape(pair.substr(eq + 1));
    int number = 0;
    if (key == "demo") {
      options.demo = value.empty() || value == "1" || value == "true";
    } else if (key == "scene") {
      options.scene = value;
    } else if (key == "seed" && ParseInt(value, number)) {
      options.seed = static_cast<uint32_t>(number);
    } else if (key == "frames" && ParseInt(value, number)) {
      options.frames = number;
    } else if (!key.empty()) {
      core::Log::Warning("page: ignored the URL parameter '" + key + (value.empty() ? "" : "=" + value) + "'");
    }
  }
  return options;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
  return values[at];
}

// The line the native run prints, then whether the run did what it shows
// (the native exit status).
void PrintSummary() {
  const app::RunSummary summary = page.session->Summary();
  std::cout << app::FormatSummary(summary) << std::endl;
  const bool ok = summary.kitScene ? summary.outcome.ok : summary.match.Sliced();
  std::cout << "page: outcome " << (ok ? "ok" : "failed") << std::endl;
}

// The page keeps the run's last frame on screen; the run is not finished, since
// ending it would wait for the cutters' threads, which the browser's main
// thread must not.
void EndRun() {
  emscripten_cancel_main_loop();
  std::cout << "page: " << page.session->Frames() << " frames in " << page.intervals.size() + 1
            << " animation frames; game frame median " << Percentile(page.steps, 0.5) << " ms, p95 "
            << Percentile(page.steps, 0.95) << " ms; animation frame interval median "
            << Percentile(page.intervals, 0.5) << " ms, p95 " << Percentile(page.intervals, 0.95) << " ms" << std::endl;
}

// One animation frame: the game frames due by now at 1/60 s each, the last of
// them drawn.
void Tick() {
  const double now = emscripten_get_now();
  if (page.lastTick > 0) page.intervals.push_back(now - page.lastTick);
  page.lastTick = now;
  const double frameMs = 1000.0 * static_cast<double>(core::Engine::FrameTime());
  const app::FramePacer pacer(frameMs / 1000.0);
  if (page.start == 0) page.start = now;
  app::RunSession& session = *page.session;
  int due = pacer.Due(session.Frames(), (now - page.start) / 1000.0);
  if (due <= 0) return;
  if (due > kMaxFramesPerTick) {
    page.start = now - (session.Frames() + kMaxFramesPerTick - 1) * frameMs;
    due = kMaxFramesPerTick;
  }
  try {
    for (int i = 0; i < due; ++i) {
      const double started = emscripten_get_now();
      const bool more = session.Step(/*behind=*/i + 1 < due);
      page.steps.push_back(emscripten_get_now() - started);
      if (session.ReachedEnd() || !more) PrintSummary();
      if (!more) {
        EndRun();
        return;
      }
    }
  } catch (const std::exception& e) {
    core::Log::Error(std::string("page: ") + e.what());
    ShowProblem(e.what());
    emscripten_cancel_main_loop();
    return;
  }
  if (!page.firstDrawn) {
    page.firstDrawn = true;
    MarkFirstFrame();
  }
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void ragslice_web_start(int storeLoaded) {
  if (storeLoaded) {
    page.options.prefsPath = kPrefsFile;
    core::Prefs::SetWriteListener([] { SaveStore(kPrefsFile); });
  } else {
    char* why = StoreProblem();
    core::Log::Error(std::string("could not open preferences ") + kPrefsFile + ": the browser's store failed (" + why +
                     "); using defaults in memory");
    free(why);
    page.options.prefsPath = ":memory:";
  }
  try {
    page.session = std::make_unique<app::RunSession>(page.options);
  } catch (const std::exception& e) {
    core::Log::Error(std::string("page: ") + e.what());
    ShowProblem(e.what());
    return;
  }
  emscripten_set_main_loop(Tick, 0, false);
}

int main() {
  // Where the page's preloaded files put the blade scene's figure.
  setenv("RAGSLICE_DATA_DIR", "/data", 0);
  char* query = PageQuery();
  page.options = ParseQuery(query);
  free(query);
  LoadStore(kStoreDir);
  return 0;
}
