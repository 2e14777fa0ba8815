/*
 * Stores a label's string and font size on top of the colour and raycast flag inherited from
 * Graphic.
 */
#pragma once

#include <string>
#include <utility>

#include "core/ui/Graphic.h"

namespace core {

/// A text label.
class Text final : public Graphic {
 public:
  const std::string& GetText() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }
  int FontSize() const { return fontSize_; }
  // Stored as given, without a range check.
  void SetFontSize(int size) { fontSize_ = size; }

 private:
  std::string text_;
  int fontSize_ = 14;
};

}  // namespace core
