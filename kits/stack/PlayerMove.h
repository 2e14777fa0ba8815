#pragma once

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/physics/Rigidbody.h"
#include "kits/stack/UserInputEntity.h"

namespace StackCore {

/// Walks the carrier with the floating joystick: while the pointer is held
/// and dragged, the body moves at 2 units per second along the drag (screen
/// right is world +x, screen up world +z), with no vertical velocity, and this
/// object faces that way. With the pointer up nothing is written.
class PlayerMove : public core::Behaviour {
 public:
  static constexpr float kSpeed = 2.0f;

  core::Ref<core::Rigidbody> _player;  // the body whose velocity is driven; set in the scene

  PlayerMove() = default;
  /// A copy makes its own joystick (with the screen width of that moment).
  PlayerMove(const PlayerMove& other) : core::Behaviour(other), _player(other._player) {}

  const UserInput::UserInputEntity& Entity() const { return _entity; }

  void Update() override;
  void OnCloned(const core::CloneMap& map) override { _player = map.Remap(_player); }

 private:
  UserInput::UserInputEntity _entity;
};

}  // namespace StackCore
