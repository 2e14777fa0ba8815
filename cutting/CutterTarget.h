#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/engine/Component.h"
#include "core/engine/Event.h"
#include "core/engine/Object.h"
#include "core/engine/Transform.h"
#include "core/render/Material.h"

namespace core {
class SceneObject;
}

namespace MeshCutter {

class CutterTarget;

/// A result piece of a cut, as the callbacks receive it: a handle that stops
/// resolving once the piece is destroyed.
using CutResultHandle = core::Ref<core::SceneObject>;
/// The pieces of one cut: [0] left (the side the plane normal points to),
/// [1] right; empty for a failed cut.
using CutResultObjects = std::vector<CutResultHandle>;
/// What a request cuts; checked on the main thread before the pieces are
/// built.
using CutterTargetHandle = core::Ref<CutterTarget>;

/// Marks its object as cuttable: names the object whose mesh is cut (a mesh
/// filter or a skinned mesh renderer on this object or a descendant) and the
/// material of the cut faces. Main thread only.
class CutterTarget : public core::Behaviour {
 public:
  /// Raised by the Cutter once the pieces of a successful cut of this target
  /// exist: (this target, the two pieces).
  core::Event<CutterTarget&, const CutResultObjects&> OnCutted;

  CutterTarget() = default;
  /// A copy keeps the settings; a mesh object inside the copied hierarchy is
  /// pointed at its copy by OnCloned. Subscribers are not copied.
  CutterTarget(const CutterTarget& other)
      : Behaviour(other), OnCutted(other.OnCutted), _cutMaterial(other._cutMaterial), _mesh(other._mesh) {}

  /// Cap material of this target; may be null (the cutter's default is used).
  const std::shared_ptr<core::Material>& CutMaterial() const { return _cutMaterial; }
  /// Scene setting.
  void SetCutMaterial(std::shared_ptr<core::Material> material) { _cutMaterial = std::move(material); }

  /// The transform whose mesh is cut; may be empty.
  const core::Ref<core::Transform>& Mesh() const { return _mesh; }
  /// An empty or destroyed handle is ignored (the old one stays).
  void SetMesh(core::Ref<core::Transform> mesh) {
    if (mesh) _mesh = std::move(mesh);
  }

  /// The mesh object's transform; throws core::MissingReferenceError when
  /// there is none (never set, or destroyed).
  core::Transform& MeshTransform() const { return *_mesh; }
  /// The mesh object; throws like MeshTransform.
  core::SceneObject& MeshSceneObject() const;
  /// True when the mesh object has a skinned mesh renderer (its pose is
  /// baked, and the cut plane goes into its scaled local space).
  bool NeedsConvertLocal() const;
  /// Name of the mesh object; throws like MeshTransform.
  const std::string& Name() const;

  /// Raises OnCutted with (this, cuttedObjects).
  void Cutted(const CutResultObjects& cuttedObjects) { OnCutted.Raise(*this, cuttedObjects); }

  void OnCloned(const core::CloneMap& map) override { _mesh = map.Remap(_mesh); }

 private:
  std::shared_ptr<core::Material> _cutMaterial;
  core::Ref<core::Transform> _mesh;
};

}  // namespace MeshCutter
