#pragma once

#include <string>
#include <utility>

#include "core/ui/Graphic.h"

namespace core {

/// A filled rect (panel backgrounds, button faces). The sprite is a name for
/// the renderer; an empty name draws the plain colour.
class Image final : public Graphic {
 public:
  const std::string& Sprite() const { return sprite_; }
  void SetSprite(std::string name) { sprite_ = std::move(name); }

 private:
  std::string sprite_;
};

}  // namespace core
