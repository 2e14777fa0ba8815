#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace app {

/// Exit codes of `ragslice shatter`.
inline constexpr int kShatterExitDone = 0;
inline constexpr int kShatterExitBadInput = 2;

/// What `ragslice shatter --version` prints.
inline constexpr const char* kShatterVersion = "ragslice shatter 1.0";

/// `ragslice shatter MESH --pieces N [--seed S] [--mesh NAME|all] [--out FILE] [--inside-color C] [--json] [-v]`,
/// with `args` the words after "shatter".
///
/// Loads an OBJ or glTF model and breaks the chosen mesh (default: the first one a node draws) into
/// Voronoi fragments: N sites drawn uniformly in the mesh's bounds, in its own coordinates, from the
/// seed S (default 0; the same seed gives the same fragments). Prints a summary, or with --json one
/// object: the sites, every fragment's site, triangles, cap triangles, volume and whether it is
/// closed, the totals and the times. With --out the whole scene is written (.glb, or .gltf with a .bin beside it): the
/// mesh's node gives up its mesh for one child node per fragment, each with the mesh's materials
/// and the inside material (--inside-color) on the faces the breaking made.
///
/// Returns kShatterExitDone when a mesh was shattered, kShatterExitBadInput with a message on `err`
/// (or, with --json, {"error": ...} on `out`) for bad arguments, an unreadable model, no such mesh,
/// a skinned mesh (the fragments carry no skin weights), a mesh with no triangles or an output that
/// cannot be written. --help and --version print to `out` and return 0. Engine log lines reach
/// stderr only with -v.
int RunShatterCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

/// Adds the "shatter" subcommand to `app` for its help listing; the subcommand keeps every word
/// after "shatter" unparsed in its remaining(), for RunShatterCommand.
CLI::App* AddShatterCommand(CLI::App& app);

}  // namespace app
