#pragma once

#include <span>
#include <string_view>

namespace StackCore {

/// A setting's field name and the heading the scene author sees for it (an
/// inspector or a scene file shows the heading beside the value).
struct FieldHeading {
  std::string_view field;
  std::string_view heading;
};

/// The heading of `field` in `table`, or an empty view when it has none.
constexpr std::string_view HeadingOf(std::span<const FieldHeading> table, std::string_view field) {
  for (const FieldHeading& f : table)
    if (f.field == field) return f.heading;
  return {};
}

}  // namespace StackCore
