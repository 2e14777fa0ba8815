#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace MeshCutter {

/// Exit codes of `ragslice cut`.
inline constexpr int kCutExitCut = 0;
inline constexpr int kCutExitBadInput = 2;
inline constexpr int kCutExitNotSeparated = 3;

/// `ragslice cut MESH --point x,y,z --normal x,y,z [--mesh NAME] [--out FILE.glb] [--json]`,
/// with `args` the words after "cut".
///
/// Loads an OBJ or glTF model (core::LoadModel), takes its first mesh or the
/// first named NAME (a skinned mesh is cut as stored, in its rest pose), cuts
/// it by the plane (mesh coordinates) with the slicer and capping of
/// MeshCut, and prints a summary to `out`; with --json one line holding
/// {"result": "cut", "pieces": [{"vertices", "triangles", "submeshes",
/// "cap_triangles"} left, right], "cut_ms", "slice_ms", "cap_ms"}, where
/// cut_ms times the cut alone, the mesh already in memory; "result" is
/// "not separated" (and "pieces" empty) when the plane misses. With --out
/// both pieces go to one .glb: one mesh per piece, one primitive per
/// non-empty submesh with the cap last, skin weights, joints and bind poses
/// kept for a skinned mesh. Nothing is written without --out or when the
/// plane misses.
///
/// Returns kCutExitCut, kCutExitNotSeparated, or kCutExitBadInput with a
/// message on `err` (bad arguments, an unreadable model, no such mesh,
/// malformed or non-finite numbers, a zero normal, a mesh the cut rejects,
/// an output that cannot be written). --help prints the usage to `out` and
/// returns 0. The engine log (the slicer's lines) goes to its own sinks.
int RunCutCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

/// Adds the "cut" subcommand to `app` for its help listing; the subcommand
/// keeps every word after "cut" unparsed (its own --help included) in its
/// remaining(), for RunCutCommand. Returns the subcommand.
CLI::App* AddCutCommand(CLI::App& app);

}  // namespace MeshCutter
