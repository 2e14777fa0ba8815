#pragma once

#include <memory>

#include "core/engine/SceneObject.h"
#include "core/math/Vec3.h"
#include "core/mesh/MeshData.h"
#include "core/render/Color.h"
#include "core/render/Material.h"

// The procedural pieces every scene builds from.
namespace scenes {

/// A registered material asset named `name`, of `color`, drawn by `shader`
/// ("Standard" lit, "Unlit..." flat, "Dissolve" fading by "_Destruction").
std::shared_ptr<core::Material> MakeMaterial(const char* name, core::Color color, const char* shader = "Standard");

/// `mesh` as a registered asset named `name`, its bounds recalculated.
std::shared_ptr<core::MeshData> SharedMesh(core::MeshData mesh, const char* name);

/// The unit cube (one quad per face) that every scene's boxes share.
std::shared_ptr<core::MeshData> UnitCube();

/// A visible box of `size` at world `position`; colliders are the caller's.
core::SceneObject& Box(const char* name, core::Vec3 position, core::Vec3 size,
                       const std::shared_ptr<core::Material>& material, core::Transform* parent = nullptr);

}  // namespace scenes
