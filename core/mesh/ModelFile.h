#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/math/Mat4.h"
#include "core/math/Quat.h"
#include "core/math/Vec3.h"
#include "core/mesh/MeshData.h"

namespace core {

/// One node of a model's hierarchy, with its transform relative to its parent.
struct ModelNode {
  std::string name;
  int parent = -1;            // node index, -1 for a root
  std::vector<int> children;  // node indices, in file order
  Vec3 translation = Vec3::Zero();
  Quat rotation = Quat::Identity();
  Vec3 scale = Vec3::One();
  int mesh = -1;  // index into ModelFile::meshes, -1 for none
  int skin = -1;  // index into ModelFile::skins when the mesh is skinned, else -1

  Mat4 LocalMatrix() const { return Mat4::TRS(translation, rotation, scale); }
  /// Sets translation, rotation and scale from an affine matrix without shear; a negative
  /// determinant goes into a negative x scale.
  void SetLocalMatrix(const Mat4& m);
};

/// A skeleton: bone i of a skinned mesh drawn with this skin is node joints[i].
struct ModelSkin {
  std::string name;
  std::vector<int> joints;                // node indices
  std::vector<Mat4> inverseBindMatrices;  // one per joint: the meshes' bind poses
  int skeleton = -1;                      // root node the file names, -1 when it names none
};

enum class TrackPath { Translation, Rotation, Scale };
enum class TrackInterpolation { Linear, Step };

/// Keyframes of one node property. Times are seconds, non-decreasing; `vectors` holds the
/// keys of translation and scale tracks, `rotations` those of rotation tracks.
struct ModelTrack {
  int node = -1;
  TrackPath path = TrackPath::Translation;
  TrackInterpolation interpolation = TrackInterpolation::Linear;
  std::vector<float> times;
  std::vector<Vec3> vectors;
  std::vector<Quat> rotations;

  /// Value at time t (clamped to the first and last key): lerp between keys for vectors,
  /// normalised lerp along the shorter arc for rotations, the earlier key for Step.
  /// Expects a non-empty track of the matching kind.
  Vec3 SampleVector(float t) const;
  Quat SampleRotation(float t) const;
};

struct ModelAnimation {
  std::string name;
  std::vector<ModelTrack> tracks;
  float length = 0;  // last key time over all tracks
};

/// A model file as plain data, for the engine to turn into scene objects.
///
/// Conventions (no conversion on load or write): coordinates and units as the file has them
/// (glTF: right-handed, +Y up, metres), counter-clockwise front faces, quaternions (x, y, z, w).
/// Texture coordinates have their origin at the bottom-left corner (OBJ's convention); glTF
/// stores them from the top-left, so its V is flipped (v' = 1 - v) on read and write.
struct ModelFile {
  std::string source;  // the path it was read from
  std::vector<std::shared_ptr<MeshData>> meshes;
  /// Parallel to meshes: the material index (into `materials`) of each submesh, -1 for none.
  std::vector<std::vector<int>> submeshMaterials;
  std::vector<std::string> materials;  // material names
  /// Parallel to meshes where the reader fills it (OBJ): true when the file gave normals to only
  /// some of the mesh's faces and the others got area-weighted ones.
  std::vector<bool> filledNormals;
  std::vector<ModelNode> nodes;
  std::vector<int> roots;  // nodes of the file's scene (every parentless node when it has none)
  std::vector<ModelSkin> skins;
  std::vector<ModelAnimation> animations;

  /// Local-to-world matrix of every node (parents applied), parallel to nodes. O(nodes).
  std::vector<Mat4> NodeWorldMatrices() const;
};

/// Reads a model by extension: ".gltf" and ".glb" through LoadGltf; ".obj" through
/// LoadObjObjects, giving one mesh on one root node per object, both named after it (a file
/// without `o` lines: one, named after the file); materials from `usemtl`.
/// Throws MeshFileError for an unknown extension and whatever the reader throws.
ModelFile LoadModel(const std::filesystem::path& path);

/// LoadModel on bytes in memory, the format from `name`'s extension; `name` names them in
/// errors (and an OBJ file's unnamed object). A glTF model's external files are not read.
ModelFile LoadModelFromMemory(std::span<const uint8_t> bytes, const std::string& name);

}  // namespace core
