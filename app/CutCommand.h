#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace app {

/// Exit codes of `ragslice cut`.
inline constexpr int kCutExitOk = 0;  // --list, --help, --version
inline constexpr int kCutExitCut = 0;
inline constexpr int kCutExitBadInput = 2;
inline constexpr int kCutExitNotSeparated = 3;

/// What `ragslice --version` and `ragslice cut --version` print.
inline constexpr const char* kProgramVersion = "ragslice 2.0";
inline constexpr const char* kCutVersion = "ragslice cut 2.0";

/// The model and the output in memory instead of files (a fuzz target, the browser build): MESH
/// names the model (its extension tells the format), `model` holds its bytes, and with --out the
/// scene goes to `written` as binary glTF, whatever the extension; no file is read or written.
struct CutInMemory {
  std::span<const uint8_t> model;
  std::vector<uint8_t>* written = nullptr;
};

/// `ragslice cut MESH [--normal N] [--point x,y,z] [--mesh NAME|all] [--out FILE] ...`, with `args`
/// the words after "cut".
///
/// Loads an OBJ or glTF model, cuts the chosen meshes by the plane (world coordinates of the
/// scene unless --local; the point defaults to the centre of the meshes' bounds; the normal
/// takes x, -y, +z, ... as shorthands) with exact caps (--cap fan for the in-game fan), and
/// prints a summary or, with --json, one object. A mesh without normals gets area-weighted ones,
/// one without texture coordinates zero uvs; both are noted, not refused. With --out the whole
/// scene is written (.glb, or .gltf with a .bin beside it): every cut mesh replaced by its two
/// pieces on child nodes of its node (same transform, same skin), materials, textures, other
/// nodes, skins and animations kept, the caps with their own material (--cap-color). --list
/// prints the meshes instead of cutting.
///
/// Returns kCutExitCut when at least one mesh was cut, kCutExitNotSeparated when the plane
/// separates none (nothing is written), kCutExitBadInput with a message on `err` (or, with
/// --json, {"error": ...} on `out`) for bad arguments, an unreadable model, no such mesh, a cut
/// that gives coordinates that are not finite, or an output that cannot be written. --help and
/// --version print to `out` and return kCutExitOk, as --list does. Engine log lines reach stderr
/// only with -v. The model-level work is modelcut::CutModel's; the command has its options and
/// printing.
int RunCutCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const CutInMemory* memory = nullptr);

/// Adds the "cut" subcommand to `app` for its help listing; the subcommand keeps every word after
/// "cut" unparsed (its own --help included) in its remaining(), for RunCutCommand.
CLI::App* AddCutCommand(CLI::App& app);

}  // namespace app
