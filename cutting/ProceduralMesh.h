#pragma once

#include "core/mesh/MeshData.h"

namespace MeshCutter::ProceduralMesh {

/// Closed test shapes with normals and uvs, wound counter-clockwise seen from
/// outside, one submesh. Vertices that coincide (uv seams, poles, cube edges)
/// have bit-identical positions, so welding by exact position closes them.

/// UV sphere around the origin: `segments` (>= 3) around the y axis, `rings`
/// (>= 2) from pole to pole; 2 * segments * (rings - 1) triangles.
core::MeshData UvSphere(float radius, int segments, int rings);

/// Torus around the y axis: 2 * majorSegments * minorSegments triangles
/// (both counts >= 3).
core::MeshData Torus(float majorRadius, float minorRadius, int majorSegments, int minorSegments);

/// Axis-aligned cube of edge `size` around the origin, each face a grid of
/// divisions x divisions quads (>= 1); 12 * divisions^2 triangles.
core::MeshData Cube(float size, int divisions);

/// Cube(2, divisions) with every vertex pushed out onto the sphere of
/// `radius` around the origin (normals radial): closed, 12 * divisions^2
/// triangles of fairly even size.
core::MeshData CubeSphere(float radius, int divisions);

/// Skin weights for `bones` (>= 1) bones stacked along y over the mesh's
/// height: each vertex blends the two bones around its height.
void AddHeightSkinWeights(core::MeshData& mesh, int bones);

/// Deals the triangles out to `count` (>= 1) submeshes in turn.
void SplitSubmeshes(core::MeshData& mesh, int count);

}  // namespace MeshCutter::ProceduralMesh
