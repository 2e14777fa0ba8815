#pragma once

// Helpers shared by the mesh file readers and writers; not part of the public API.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/mesh/MeshData.h"

namespace core::meshfile {

/// Largest file the readers accept (the glTF parser takes 32-bit lengths).
inline constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{1} << 30;

/// Whole file as bytes. Throws MeshFileError naming the file when it is missing,
/// not a regular file, larger than kMaxFileBytes or unreadable.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

/// Replaces a file with bytes, whole or not at all (WriteFileAtomically). Throws MeshFileError.
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

/// Gives every vertex v with hasNormal[v] false the area-weighted normal of the
/// triangles (over all submeshes) that use it; other normals stay as they are.
/// Expects mesh.normals parallel to vertices and valid triangle indices.
void FillMissingNormals(MeshData& mesh, const std::vector<bool>& hasNormal);

}  // namespace core::meshfile
