#pragma once

#include <memory>
#include <vector>

#include "core/engine/Component.h"
#include "core/engine/SceneObject.h"
#include "core/render/Material.h"

namespace shatter {

/// How Fragment treats the fragments of an earlier call.
enum class FragmentMode {
  New,    // always make new fragments (earlier ones are kept unless deleted first)
  Reuse,  // keep the existing fragments when there are any
};

/// Splits the mesh of its object (MeshFilter + MeshRenderer) into Voronoi
/// fragments. The fragments are children of one new object, "<name>
/// Fragments", a sibling of this object with the same local position and
/// rotation, so that deactivating the whole leaves them in the scene. This
/// object's scale is baked into the fragments' meshes: the root and every
/// fragment carry unit scale, so a fragment that turns stays rigid. Each
/// fragment object,
/// "<name> Fragment <k>", sits at its piece's centre (the mesh around it) and
/// draws with this object's materials plus `insideMaterial` for the faces the
/// cuts made.
class MeshShatter : public core::Behaviour {
 public:
  /// Number of Voronoi sites; at most this many fragments (cells that miss
  /// the mesh make none). Values below 1 make one fragment.
  int voronoiFragmentAmount = 10;
  /// Material of the cut faces; a plain grey one when unset.
  std::shared_ptr<core::Material> insideMaterial;

  MeshShatter() = default;
  /// A copy has no fragments: those of the original stay the original's.
  MeshShatter(const MeshShatter& other);

  void SetVoronoiFragmentAmount(int amount) { voronoiFragmentAmount = amount; }
  /// Destroys every fragment made so far, and their root (at the end of the
  /// frame, or at once outside a frame), and empties the list.
  void DeleteAllFragments();
  /// Makes the fragments: sites from the engine's random generator inside the
  /// mesh's bounds, the mesh cut along their cells. Throws
  /// core::MissingReferenceError when the object has no mesh filter with a
  /// mesh, std::invalid_argument for a mesh that fails validation.
  void Fragment(FragmentMode mode = FragmentMode::New);
  /// The fragments made and not destroyed since, in site order.
  std::vector<core::SceneObject*> AllFragments() const;
  /// The object holding the fragments of the last Fragment call, or null.
  core::SceneObject* FragmentRoot() const { return _root.TryGet(); }

 private:
  std::vector<core::Ref<core::SceneObject>> _fragments;
  std::vector<core::Ref<core::SceneObject>> _roots;
  core::Ref<core::SceneObject> _root;
};

}  // namespace shatter
