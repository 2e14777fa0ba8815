#pragma once

// Helpers shared by the mesh file readers and writers; not part of the public API.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/mesh/MeshData.h"
#include "core/mesh/ObjFile.h"

namespace core::meshfile {

/// Largest file the readers accept (the glTF parser takes 32-bit lengths).
inline constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{1} << 30;

/// Whole file as bytes. Throws MeshFileError naming the file when it is missing,
/// not a regular file, larger than kMaxFileBytes or unreadable.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

/// A whole file's bytes, mapped where the system can (no copy), read otherwise. Throws what
/// ReadFileBytes throws.
class FileBytes {
 public:
  explicit FileBytes(const std::filesystem::path& path);
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  std::string_view Text() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
  void* mapped_ = nullptr;
  std::vector<uint8_t> read_;
};

/// Replaces a file with bytes, whole or not at all (WriteFileAtomically). Throws MeshFileError.
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

/// Gives every vertex v with hasNormal[v] false the area-weighted normal of the
/// triangles (over all submeshes) that use it; other normals stay as they are.
/// Expects mesh.normals parallel to vertices and valid triangle indices.
void FillMissingNormals(MeshData& mesh, const std::vector<bool>& hasNormal);

/// ParseObjObjects (`splitObjects`) or ParseObj (not) with the file read by `threads` threads
/// (1: serially); the result is the same for any count. For tests.
std::vector<ObjObject> ParseObjObjectsThreaded(std::string_view text, const std::string& sourceName, bool splitObjects,
                                               unsigned threads);

}  // namespace core::meshfile
