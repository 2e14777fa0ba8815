#pragma once

#include "core/render/Renderer.h"

namespace core {

/// Draws the mesh of the MeshFilter on the same object.
class MeshRenderer : public Renderer {
 public:
  MeshRenderer() = default;
  MeshRenderer(const MeshRenderer&) = default;

  /// The filter's shared mesh's vertex box transformed to world space (eight
  /// corners of the local box). Cost: one pass over the vertices.
  Bounds bounds() const override;
};

}  // namespace core
