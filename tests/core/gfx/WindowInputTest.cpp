#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/window/GlWindow.h"
#include "platform/window/WindowInput.h"

using core::InputEvent;
using core::InputEventType;

namespace {

class WindowEvents : public ::testing::Test {
 protected:
  WindowEvents() {
    window::WindowOptions options;
    options.width = 200;
    options.height = 400;
    options.surface = window::Surface::Offscreen;
    window_ = window::GlWindow::Open(options);
    input_ = std::make_unique<window::WindowInput>(*window_);
  }
  std::vector<InputEvent> Translate(const SDL_Event& e) {
    std::vector<InputEvent> out;
    input_->Translate(e, out);
    return out;
  }
  std::unique_ptr<window::GlWindow> window_;
  std::unique_ptr<window::WindowInput> input_;
};

SDL_Event Button(Uint32 type, Uint8 button, int x, int y, Uint32 which = 0) {
  SDL_Event e{};
  e.type = type;
  e.button.button = button;
  e.button.x = x;
  e.button.y = y;
  e.button.which = which;
  return e;
}

}  // namespace

// The left button is finger 0, the right and middle buttons the mouse's
// buttons 1 and 2 (no fingers); y runs up from the bottom.
TEST_F(WindowEvents, MouseButtonsWithTheOriginBottomLeft) {
  auto down = Translate(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 50, 100));
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].type, InputEventType::PointerDown);
  EXPECT_EQ(down[0].pointer, 0);
  EXPECT_FLOAT_EQ(down[0].position.x, 50.0f * window_->DrawableWidth() / 200.0f);
  EXPECT_FLOAT_EQ(down[0].position.y, static_cast<float>(window_->DrawableHeight()) - 100.0f);
  auto right = Translate(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 10, 10));
  ASSERT_EQ(right.size(), 1u);
  EXPECT_EQ(right[0].type, InputEventType::PointerUp);
  EXPECT_EQ(right[0].pointer, 1);
  EXPECT_TRUE(right[0].mouse);
  EXPECT_FALSE(down[0].mouse);
  auto middle = Translate(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 10, 10));
  ASSERT_EQ(middle.size(), 1u);
  EXPECT_EQ(middle[0].pointer, 2);
  EXPECT_TRUE(middle[0].mouse);
  // Dragging with the right button moves the mouse, not a finger.
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.state = SDL_BUTTON_RMASK;
  auto moved = Translate(motion);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].type, InputEventType::PointerMove);
  EXPECT_EQ(moved[0].pointer, 1);
  EXPECT_TRUE(moved[0].mouse);
  // SDL's copies of touches as mouse events are dropped: a finger presses once.
  EXPECT_TRUE(Translate(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 5, SDL_TOUCH_MOUSEID)).empty());
}

// Touches keep a finger id of their own for as long as they are down.
TEST_F(WindowEvents, TouchesAreFingersWithTheirOwnIds) {
  SDL_Event e{};
  e.type = SDL_FINGERDOWN;
  e.tfinger.fingerId = 7777;
  e.tfinger.x = 0.5f;
  e.tfinger.y = 0.25f;
  auto down = Translate(e);
  ASSERT_EQ(down.size(), 1u);
  const int finger = down[0].pointer;
  EXPECT_GE(finger, 1);  // finger 0 is the mouse's left button
  EXPECT_FLOAT_EQ(down[0].position.y, window_->DrawableHeight() * 0.75f);
  e.tfinger.fingerId = 8888;
  EXPECT_NE(Translate(e).at(0).pointer, finger);
  e.type = SDL_FINGERUP;
  e.tfinger.fingerId = 7777;
  auto up = Translate(e);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].pointer, finger);
  e.type = SDL_FINGERMOTION;
  EXPECT_TRUE(Translate(e).empty());  // that finger is gone
}

// Keys reach the game; Escape and the close button ask to quit instead.
TEST_F(WindowEvents, KeysReachTheGameEscapeQuits) {
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_c;
  auto c = Translate(key);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].type, InputEventType::KeyDown);
  EXPECT_EQ(c[0].key, core::KeyCode::C);
  EXPECT_FALSE(input_->QuitRequested());
  key.key.keysym.sym = SDLK_ESCAPE;
  EXPECT_TRUE(Translate(key).empty());
  EXPECT_TRUE(input_->QuitRequested());
}
