#pragma once

#include "core/engine/Component.h"

/// Keeps its object (the whole hierarchy of its root) alive across every
/// later scene load, to the end of the run.
class DontDestroyCode : public core::Behaviour {
 public:
  void Awake() override;
};
