#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/mesh/MeshData.h"

namespace core {

/// Reads a Wavefront OBJ mesh.
///
/// - `v` (x y z, a fourth value or vertex colours ignored), `vt` (u [v], third value ignored),
///   `vn`, `f` with corners `v`, `v/vt`, `v//vn` or `v/vt/vn`; indices are 1-based, negative
///   ones count back from the last element read so far.
/// - Faces with more than three corners become a fan around their first corner.
/// - Every change of `o`, `g` or `usemtl` starts a new submesh, in order of first use;
///   faces under an (object, group, material) combination seen before go back to its submesh.
/// - One vertex per distinct (v, vt, vn) triple.
/// - Coordinates are taken as they stand (no axis or handedness change, counter-clockwise front
///   faces, the file's units); uv origin is the bottom-left corner, as OBJ has it.
/// - Normals: corners without `vn` get area-weighted normals of the faces that use them
///   (all of them when the file has none). uv stays empty when no face corner has `vt`;
///   otherwise corners without one get (0, 0).
/// - Ignored: `s`, `mtllib`, `l`, `p`, curves and any other statement.
///
/// Throws MeshFileError ("<file>: line N: ...") for a missing or unreadable file, a malformed
/// number, a face with fewer than three corners, an index of 0 or outside the elements read so
/// far, no vertex positions, no faces. Cost: linear in the file size.
/// `submeshMaterials`, when given, receives the `usemtl` name of each submesh ("" for none).
std::shared_ptr<MeshData> LoadObj(const std::filesystem::path& path,
                                  std::vector<std::string>* submeshMaterials = nullptr);

/// LoadObj on text already in memory; `sourceName` names it in errors and its stem names the mesh.
MeshData ParseObj(std::string_view text, const std::string& sourceName,
                  std::vector<std::string>* submeshMaterials = nullptr);

/// One object of an OBJ file (its `o NAME` lines) as a mesh of its own.
struct ObjObject {
  std::shared_ptr<MeshData> mesh;             // named after the object
  std::vector<std::string> submeshMaterials;  // the `usemtl` name of each submesh ("" for none)
  /// Some of its corners had no `vn` while the file has normals: they got area-weighted ones.
  bool filledNormals = false;
};

/// Reads an OBJ file as LoadObj does, but one mesh per object, in the order the objects first
/// have faces: faces under an `o` name seen before go back to its mesh, and submeshes are those
/// of (group, material) within each object. Faces before any `o` line (or under an unnamed
/// one) make a mesh named after the file's stem, so a file without `o` lines gives exactly the
/// mesh LoadObj gives. Objects without faces give no mesh; corners of different objects are
/// separate vertices even when they share positions. Throws what LoadObj throws.
std::vector<ObjObject> LoadObjObjects(const std::filesystem::path& path);

/// LoadObjObjects on text already in memory; `sourceName` names it in errors.
std::vector<ObjObject> ParseObjObjects(std::string_view text, const std::string& sourceName);

}  // namespace core
