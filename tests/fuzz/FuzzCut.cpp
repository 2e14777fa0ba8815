// The whole of `ragslice cut` on a model in memory: the first byte picks the format and the
// options, the rest is the file. The command runs in-process with --json and, for some inputs,
// --out (the scene encoded to memory). Every outcome must be one of the command's exit codes
// with one line of valid JSON; anything else (a crash, an exception, a leak, JSON that does not
// parse) is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/CutCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  // Bits 0-1: the format; 2: --out; 3: --mesh all; 4: fan caps; 5: --local; 6-7: the normal.
  static const char* const kNames[] = {"fuzz.obj", "fuzz.gltf", "fuzz.glb", "fuzz.obj"};
  static const char* const kNormals[] = {"y", "1,1,0", "-0.3,0.2,1", "x"};
  std::vector<std::string> args = {kNames[mode & 3], "--json", "--normal", kNormals[mode >> 6]};
  if (mode & 4) args.insert(args.end(), {"--out", "fuzz-out.glb"});
  if (mode & 8) args.insert(args.end(), {"--mesh", "all"});
  if (mode & 16) args.insert(args.end(), {"--cap", "fan"});
  if (mode & 32) args.push_back("--local");

  std::vector<uint8_t> written;
  app::CutInMemory memory{std::span<const uint8_t>(data + 1, size - 1), &written};
  std::ostringstream out, err;
  const int code = app::RunCutCommand(args, out, err, &memory);
  if (code != app::kCutExitCut && code != app::kCutExitBadInput && code != app::kCutExitNotSeparated) std::abort();
  const std::string text = out.str();
  if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1) std::abort();
  const nlohmann::json doc = nlohmann::json::parse(text);  // throws (a fault) when not JSON
  if ((code == app::kCutExitBadInput) != doc.contains("error")) std::abort();
  if (code == app::kCutExitCut && (mode & 4) && written.size() < 20) std::abort();
  return 0;
}
