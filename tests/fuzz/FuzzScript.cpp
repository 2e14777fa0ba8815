// Input script text in, a script or a ScriptError out. A parsed script must
// write out and read back to the same commands.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/input/InputScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  core::InputScript script;
  try {
    script = core::ParseInputScript(text);
  } catch (const core::ScriptError&) {
    return 0;
  }
  for (const core::ScriptCommand& c : script.commands)
    for (const core::Vec2 p : c.points)
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) __builtin_trap();
  const core::InputScript again = core::ParseInputScript(core::WriteInputScript(script));
  if (again.commands.size() != script.commands.size()) __builtin_trap();
  for (size_t i = 0; i < again.commands.size(); ++i) {
    core::ScriptCommand a = again.commands[i], b = script.commands[i];
    a.line = b.line = 0;
    if (!(a == b)) __builtin_trap();
  }
  return 0;
}
