/*
 * Turns a stream of input events into one fixed state per frame. Latch clears the last frame's
 * edges, gathers the events held back earlier and those the source polls, applies them in order,
 * builds the public touch list, tells the observers, then hands the pointers to the UI. An event
 * that would change a pointer or key a second time goes to `deferred` and opens the next frame's
 * list. The queries only read the single State behind S(), which has no locking. SetSource,
 * SetMode and AddLatchObserver register the input system with the engine on first use.
 */
#include "core/input/Input.h"

#include <algorithm>
#include <array>
#include <exception>
#include <stdexcept>
#include <string>

#include "core/engine/Engine.h"
#include "core/engine/Event.h"
#include "core/ui/EventSystem.h"

namespace core {

namespace {

// `down` and `up` are edges that BeginFrame clears; `held` lasts from press to release. A press
// sets `down` and `held` together.
struct ButtonState {
  bool down = false;
  bool held = false;
  bool up = false;
};

// An ended touch keeps its slot until the next BeginFrame, so queries can still see its last
// position and phase.
struct TouchSlot {
  Touch touch;
  Vec2 frameStart;  // position when this frame's latch began
};

struct State {
  InputMode mode = InputMode::Touch;
  std::shared_ptr<InputSource> source;
  // Set by SetSource and acted on in the next Latch, which then releases what the old source left
  // down.
  bool sourceChanged = false;
  std::array<ButtonState, kMouseButtonCount> buttons{};
  Vec2 mouse;
  std::vector<TouchSlot> slots;
  std::vector<Touch> touches;  // public view of `slots`
  // -1 when no touch leads. Once the primary touch lifts, the fingers still down do not inherit
  // the role.
  int primaryFinger = -1;      // the touch mirrored to mouse button 0
  std::array<bool, kKeyCodeCount> keyHeld{}, keyDown{}, keyUp{};
  std::vector<InputEvent> deferred;
  std::vector<InputEvent> applied;
  Event<std::span<const InputEvent>> observers;
  int frames = 0;
  // per-latch scratch, kept to reuse their storage
  std::vector<InputEvent> events;
  std::vector<int> movedOn, waiting;  // pointer ids; keys as -1 - key
  std::vector<PointerSample> samples;
  ~State();
};

// Set once the state is destroyed at exit: a source it still holds (a
// recorder) may unhook itself then, from a state that is half gone.
bool stateGone = false;
State::~State() { stateGone = true; }

State& S() {
  static State s;
  return s;
}

class InputSystem final : public EngineSystem {
 public:
  void LatchInput() override { Input::Latch(); }
  void OnEngineReset() override { Input::Reset(); }
};

// The system is static because the engine is given a reference to it. `added` survives
// Input::Reset, so AddSystem is called once per process.
void EnsureInputSystem() {
  static InputSystem system;
  static bool added = false;
  if (!added) {
    Engine::AddSystem(system);
    added = true;
  }
}

bool Contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

TouchSlot* FindTouch(int finger) {
  for (TouchSlot& t : S().slots)
    if (t.touch.fingerId == finger) return &t;
  return nullptr;
}

// Skips a touch that ended this frame though its slot is still there, so late events for that
// finger cannot revive it.
TouchSlot* ActiveTouch(int finger) {
  TouchSlot* t = FindTouch(finger);
  return t && t->touch.phase != TouchPhase::Ended ? t : nullptr;
}

bool AnyActiveTouch() {
  for (const TouchSlot& t : S().slots)
    if (t.touch.phase != TouchPhase::Ended) return true;
  return false;
}

// Forgets pointers without any up edge. Held keys and the mouse position stay; `touches` is
// emptied as well so that the queries agree at once.
void DropPointers() {
  State& s = S();
  s.slots.clear();
  s.touches.clear();
  s.primaryFinger = -1;
  s.buttons = {};
}

// What an event did. None is neither recorded nor counted; Move is recorded as a plain move;
// Transition is recorded and uses up the one change its pointer or key has in this frame.
enum class Effect { None, Move, Transition };

Effect ApplyMousePointer(const InputEvent& e) {
  State& s = S();
  if (e.type == InputEventType::PointerMove) {
    s.mouse = e.position;
    return Effect::Move;
  }
  if (e.pointer < 0 || e.pointer >= kMouseButtonCount) return Effect::None;
  ButtonState& b = s.buttons[static_cast<size_t>(e.pointer)];
  if (e.type == InputEventType::PointerDown) {
    s.mouse = e.position;
    // A repeated down only moves the mouse, so `down` is not raised again while the button is
    // held.
    if (b.held) return Effect::Move;
    b.down = b.held = true;
    return Effect::Transition;
  }
  // An up without a matching down is dropped before it can move the mouse.
  if (!b.held) return Effect::None;
  s.mouse = e.position;
  b.held = false;
  b.up = true;
  return Effect::Transition;
}

Effect ApplyTouch(const InputEvent& e) {
  State& s = S();
  if (e.pointer < 0 || e.pointer > kMaxFingerId) return Effect::None;
  TouchSlot* slot = ActiveTouch(e.pointer);
  const bool primary = slot && e.pointer == s.primaryFinger;
  if (e.type == InputEventType::PointerDown && !slot) {
    // Only a finger that lands while no other is down becomes primary. With fingers 0 and 1 down,
    // lifting 0 releases button 0, and a finger 2 landing while 1 stays down does not press it
    // again.
    if (!AnyActiveTouch()) {
      s.primaryFinger = e.pointer;
      s.buttons[0].down = s.buttons[0].held = true;
      s.mouse = e.position;
    }
    s.slots.push_back({{e.pointer, e.position, {}, TouchPhase::Began}, e.position});
    return Effect::Transition;
  }
  // Moves and ups of a finger that is not down have no effect.
  if (!slot) return Effect::None;
  slot->touch.position = e.position;
  if (primary) s.mouse = e.position;
  if (e.type != InputEventType::PointerUp) return Effect::Move;  // a down of a finger already down moves it
  slot->touch.phase = TouchPhase::Ended;
  if (primary) {
    s.buttons[0].held = false;
    s.buttons[0].up = true;
    s.primaryFinger = -1;
  }
  return Effect::Transition;
}

Effect ApplyKey(const InputEvent& e) {
  State& s = S();
  const int k = static_cast<int>(e.key);
  // Key value 0 and values outside the arrays are ignored. Below, a repeated down of a held key
  // has no effect, so it gives no second `keyDown`.
  if (k <= 0 || k >= kKeyCodeCount) return Effect::None;
  const size_t i = static_cast<size_t>(k);
  if (e.type == InputEventType::KeyDown && !s.keyHeld[i]) {
    s.keyHeld[i] = s.keyDown[i] = true;
    return Effect::Transition;
  }
  if (e.type == InputEventType::KeyUp && s.keyHeld[i]) {
    s.keyHeld[i] = false;
    s.keyUp[i] = true;
    return Effect::Transition;
  }
  return Effect::None;
}

// Touch mode: a mouse's right or middle button, which is no finger.
Effect ApplyMouseButton(const InputEvent& e) {
  State& s = S();
  // Button 0 is refused here because ApplyEvents has already turned the left button into finger 0.
  if (e.pointer < 1 || e.pointer >= kMouseButtonCount) return Effect::None;
  ButtonState& b = s.buttons[static_cast<size_t>(e.pointer)];
  // The one mouse position is the mouse's own unless a touch-screen finger leads it.
  const bool ownsPosition = s.primaryFinger < 0 || s.primaryFinger == 0;
  if (e.type == InputEventType::PointerDown && !b.held) {
    b.down = b.held = true;
  } else if (e.type == InputEventType::PointerUp && b.held) {
    b.held = false;
    b.up = true;
  } else {
    // Reached by moves, repeated downs and stray ups; they count only as moves, and only while the
    // button is held.
    if (!b.held) return Effect::None;
    if (ownsPosition) s.mouse = e.position;
    return Effect::Move;
  }
  if (ownsPosition) s.mouse = e.position;
  return Effect::Transition;
}

// Ids of the pointers a latch orders: fingers from 0, a touch-mode mouse's
// buttons 1 and 2 after the fingers, keys below 0.
constexpr int kMouseButtonId = kMaxFingerId + 1;

// True when pointer `id` went down in this frame and is still down: a move of
// it then belongs to the press; after an up it belongs to the next frame.
bool WentDownThisFrame(int id) {
  State& s = S();
  // Asked only about ids that already changed this frame, so a button that is held now must have
  // gone down in it.
  if (s.mode == InputMode::Mouse) return id >= 0 && id < kMouseButtonCount && s.buttons[static_cast<size_t>(id)].held;
  if (id >= kMouseButtonId) {
    const ButtonState& b = s.buttons[static_cast<size_t>(id - kMouseButtonId)];
    return b.down && b.held;
  }
  const TouchSlot* t = FindTouch(id);
  return t && t->touch.phase == TouchPhase::Began;
}

// In touch mode a finger that would become the primary touch drives mouse
// button 0; when button 0 already went down or up this frame it waits, so
// that the mirrored button too changes at most once per frame.
bool TakesOverButtonTooSoon(const InputEvent& e) {
  const State& s = S();
  return s.mode == InputMode::Touch && !e.mouse && e.type == InputEventType::PointerDown && !AnyActiveTouch() &&
         (s.buttons[0].down || s.buttons[0].up);
}

// Up events for everything that is down, in the current mode.
void AppendReleases(std::vector<InputEvent>& out) {
  State& s = S();
  if (s.mode == InputMode::Mouse) {
    // These are ordinary up events, so they pass through ApplyEvents and show up as edges, ended
    // touches and applied events.
    for (int b = 0; b < kMouseButtonCount; ++b)
      if (s.buttons[static_cast<size_t>(b)].held) out.push_back({InputEventType::PointerUp, b, s.mouse});
  } else {
    for (const TouchSlot& t : s.slots)
      if (t.touch.phase != TouchPhase::Ended)
        out.push_back({InputEventType::PointerUp, t.touch.fingerId, t.touch.position});
    // Starts at 1 because button 0 mirrors the primary touch, whose own up event releases it.
    for (int b = 1; b < kMouseButtonCount; ++b)
      if (s.buttons[static_cast<size_t>(b)].held) {
        InputEvent up{InputEventType::PointerUp, b, s.mouse};
        up.mouse = true;
        out.push_back(up);
      }
  }
  for (int k = 1; k < kKeyCodeCount; ++k)
    if (s.keyHeld[static_cast<size_t>(k)]) out.push_back({InputEventType::KeyUp, 0, {}, static_cast<KeyCode>(k)});
}

void BeginFrame() {
  State& s = S();
  for (ButtonState& b : s.buttons) b.down = b.up = false;
  s.keyDown.fill(false);
  s.keyUp.fill(false);
  // Ended touches go here, one latch after they lifted, which gives them exactly one frame in the
  // public list.
  std::erase_if(s.slots, [](const TouchSlot& t) { return t.touch.phase == TouchPhase::Ended; });
  for (TouchSlot& t : s.slots) {
    // Stationary is the starting assumption; EndFrame turns it into Moved if the position has
    // changed by then.
    t.touch.phase = TouchPhase::Stationary;
    t.frameStart = t.touch.position;
  }
}

void ApplyEvents() {
  State& s = S();
  s.applied.clear();
  s.movedOn.clear();  // ids that made a transition this frame
  s.waiting.clear();  // ids whose events now wait for the next frame
  // Works on a copy because the mouse flag may be cleared below, and a deferred event is stored
  // with that change.
  for (InputEvent e : s.events) {
    // A mouse's left button is finger 0; in mouse mode every event is the mouse's.
    if (e.mouse && (s.mode == InputMode::Mouse || e.pointer == 0)) e.mouse = false;
    if (e.type == InputEventType::SetMode) {
      if (e.mode != s.mode) {
        // A mode change takes effect in the middle of the list: pointers that are down vanish
        // without ups, and the events after it are read in the new mode.
        DropPointers();
        s.mode = e.mode;
        s.applied.push_back(e);
      }
      continue;
    }
    const bool isKey = e.type == InputEventType::KeyDown || e.type == InputEventType::KeyUp;
    const bool isMove = e.type == InputEventType::PointerMove;
    // Every mouse-mode move moves the one mouse: they share pointer 0.
    const int id = isKey                                  ? -1 - static_cast<int>(e.key)
                   : isMove && s.mode == InputMode::Mouse ? 0
                   : e.mouse                              ? kMouseButtonId + e.pointer
                                                          : e.pointer;
    // An event waits if an earlier one of its id waits, which keeps their order, or if its id
    // already changed and this is not a move of a fresh press. For finger 0 sending down, move,
    // up, move, the first two apply now; the up and the last move wait. In the next frame the up
    // applies and the move waits once more, then finds no touch and is dropped.
    const bool wait = Contains(s.waiting, id) || (Contains(s.movedOn, id) && !(isMove && WentDownThisFrame(id))) ||
                      TakesOverButtonTooSoon(e);
    if (wait) {
      s.deferred.push_back(e);
      if (!Contains(s.waiting, id)) s.waiting.push_back(id);
      continue;
    }
    const Effect effect = isKey                        ? ApplyKey(e)
                          : s.mode == InputMode::Mouse ? ApplyMousePointer(e)
                          : e.mouse                    ? ApplyMouseButton(e)
                                                       : ApplyTouch(e);
    if (effect == Effect::None) continue;
    if (effect == Effect::Transition) {
      s.movedOn.push_back(id);
      s.applied.push_back(e);
    } else {
      // Rebuilt as a move because the event may have been a repeated down; recording it as a down
      // would break the rule of one change per pointer.
      InputEvent move{InputEventType::PointerMove, s.mode == InputMode::Mouse ? 0 : e.pointer, e.position};
      move.mouse = e.mouse;
      s.applied.push_back(move);
    }
  }
}

void EndFrame() {
  State& s = S();
  s.touches.clear();
  for (TouchSlot& t : s.slots) {
    if (t.touch.phase == TouchPhase::Began) {
      // A touch that began this frame has no earlier position to compare with, so its delta is
      // zero even if it moved after landing.
      t.touch.deltaPosition = {};
    } else {
      t.touch.deltaPosition = t.touch.position - t.frameStart;
      // Ended is kept even when the finger moved on its way up; only Stationary can become Moved.
      // A touch from (10, 10) to (14, 10) gets delta (4, 0) and Moved.
      if (t.touch.phase == TouchPhase::Stationary && !(t.touch.position == t.frameStart))
        t.touch.phase = TouchPhase::Moved;
    }
    s.touches.push_back(t.touch);
  }
}

void SendPointersToUi() {
  State& s = S();
  s.samples.clear();
  const ButtonState& b0 = s.buttons[0];
  if (s.mode == InputMode::Touch) {
    for (const Touch& t : s.touches)
      s.samples.push_back({t.fingerId, t.position, t.phase == TouchPhase::Began, t.phase != TouchPhase::Ended,
                           t.phase == TouchPhase::Ended, true});
    // The mirrored button goes along as pointer -1, an id no finger can have, and only while it is
    // held or in the frame it goes up.
    if (b0.held || b0.up) s.samples.push_back({-1, s.mouse, b0.down, b0.held, b0.up, false});
  } else {
    // In mouse mode a sample is sent every frame, pressed or not, so the UI also learns where an
    // idle mouse is. Buttons 1 and 2 are not passed on.
    s.samples.push_back({-1, s.mouse, b0.down, b0.held, b0.up, true});
  }
  EventSystem::ProcessPointers(s.samples);
}

bool KeyFlag(const std::array<bool, kKeyCodeCount>& flags, KeyCode key) {
  const int k = static_cast<int>(key);
  return k > 0 && k < kKeyCodeCount && flags[static_cast<size_t>(k)];
}

// Null for a button out of range, which the three queries below turn into false.
const ButtonState* Button(int button) {
  return button >= 0 && button < kMouseButtonCount ? &S().buttons[static_cast<size_t>(button)] : nullptr;
}

}  // namespace

bool Input::GetMouseButtonDown(int button) { return Button(button) && Button(button)->down; }
bool Input::GetMouseButton(int button) { return Button(button) && Button(button)->held; }
bool Input::GetMouseButtonUp(int button) { return Button(button) && Button(button)->up; }
Vec3 Input::MousePosition() { return {S().mouse.x, S().mouse.y, 0.0f}; }

int Input::TouchCount() { return static_cast<int>(S().touches.size()); }
Touch Input::GetTouch(int index) {
  const auto& t = S().touches;
  if (index < 0 || index >= static_cast<int>(t.size()))
    throw std::out_of_range("Input::GetTouch: index " + std::to_string(index) + " outside [0, " +
                            std::to_string(t.size()) + ")");
  return t[static_cast<size_t>(index)];
}
const std::vector<Touch>& Input::Touches() { return S().touches; }

bool Input::GetKeyDown(KeyCode key) { return KeyFlag(S().keyDown, key); }
bool Input::GetKey(KeyCode key) { return KeyFlag(S().keyHeld, key); }
bool Input::GetKeyUp(KeyCode key) { return KeyFlag(S().keyUp, key); }
bool Input::AnyKeyDown() {
  const auto& d = S().keyDown;
  return std::find(d.begin(), d.end(), true) != d.end();
}

InputMode Input::Mode() { return S().mode; }
bool Input::TouchSupported() { return S().mode == InputMode::Touch; }
void Input::SetMode(InputMode mode) {
  EnsureInputSystem();
  State& s = S();
  // Setting the current mode again must not drop the pointers that are down.
  if (mode == s.mode) return;
  DropPointers();
  s.mode = mode;
}

void Input::SetSource(std::shared_ptr<InputSource> source) {
  EnsureInputSystem();
  State& s = S();
  s.source = std::move(source);
  // The new source is stored at once, but what is down stays down until the next Latch. Installing
  // the same source again also triggers the releases.
  s.sourceChanged = true;
}
const std::shared_ptr<InputSource>& Input::Source() { return S().source; }
int Input::LatchedFrames() { return S().frames; }
// A view of a buffer that the next latch clears and refills; copy the events to keep them longer.
std::span<const InputEvent> Input::AppliedEvents() { return S().applied; }

int Input::AddLatchObserver(std::function<void(std::span<const InputEvent>)> observer) {
  EnsureInputSystem();
  return S().observers.Subscribe(std::move(observer));
}
void Input::RemoveLatchObserver(int token) {
  if (!stateGone) S().observers.Unsubscribe(token);
}

void Input::Latch() {
  State& s = S();
  // Has to come first: it clears the old edges and ended touches before any event of the new frame
  // can set fresh ones.
  BeginFrame();

  s.events.clear();
  if (s.sourceChanged) {
    // The old source's waiting events die with it; what it left down goes up.
    s.sourceChanged = false;
    s.deferred.clear();
    AppendReleases(s.events);
  } else {
    // The events held back go into the list before the source is polled. `events` was just
    // cleared, so the swap leaves `deferred` empty for this frame.
    s.events.swap(s.deferred);
  }
  s.deferred.clear();
  if (s.source) {
    try {
      s.source->Poll(s.events);
    } catch (...) {
      // A source that throws does not stop the frame: the events already in the list are still
      // applied.
      Engine::LogException("Input source", std::current_exception());
    }
  }

  ApplyEvents();
  EndFrame();
  ++s.frames;
  // Observers run once the state is complete and before the UI dispatch, so they see the frame's
  // events ahead of any click handler. An exception is logged and the UI still gets its pointers.
  try {
    s.observers.Raise(std::span<const InputEvent>(s.applied));
  } catch (...) {
    Engine::LogException("Input latch observer", std::current_exception());
  }
  SendPointersToUi();
}

void Input::Reset() {
  State& s = S();
  // The source goes before the observers are cleared, so one destroyed here can still remove its
  // own observer.
  s.source.reset();
  s.sourceChanged = false;
  s.mode = InputMode::Touch;
  // State is wiped directly instead of through release events, so nothing reports an up after a
  // reset.
  DropPointers();
  s.mouse = {};
  s.keyHeld.fill(false);
  s.keyDown.fill(false);
  s.keyUp.fill(false);
  s.deferred.clear();
  s.applied.clear();
  s.observers.Clear();
  s.frames = 0;
}

}  // namespace core
