/*
 * Reads whole files for the mesh readers, passes writes on to WriteFileAtomically, and computes
 * normals for vertices that lack them.
 */
#include "core/mesh/MeshFileUtil.h"

#include <fmt/format.h>

#include <fstream>
#include <system_error>

#include "core/mesh/AtomicFile.h"
#include "core/mesh/MeshFileError.h"

namespace core::meshfile {

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  const std::string name = path.string();
  std::error_code ec;
  // The error_code overloads don't throw on filesystem errors, so these are reported as
  // MeshFileError with the file name.
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) throw MeshFileError(name, "file not found");
  if (!std::filesystem::is_regular_file(status)) throw MeshFileError(name, "not a regular file");
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) throw MeshFileError(name, "cannot read the file size: " + ec.message());
  // Checked before the buffer is allocated, so an oversized file costs no memory. A file of
  // exactly kMaxFileBytes is accepted.
  if (size > kMaxFileBytes)
    throw MeshFileError(name,
                        fmt::format("file of {} bytes is larger than the {} bytes accepted", size, kMaxFileBytes));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw MeshFileError(name, "cannot open the file");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // A read that comes up short sets the stream's fail state, so a file that shrank after its size
  // was taken is an error. An empty file skips the read and gives an empty vector.
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
    throw MeshFileError(name, "cannot read the file");
  return bytes;
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  WriteFileAtomically(path, bytes);
}

// Faces are summed for all vertices in a separate array, and only the flagged ones take the
// result. Unlike in RecalculateNormals, indices are not tested here, and hasNormal needs one entry
// per vertex.
void FillMissingNormals(MeshData& mesh, const std::vector<bool>& hasNormal) {
  const size_t n = mesh.vertices.size();
  std::vector<Vec3> sum(n, Vec3::Zero());
  for (int s = 0; s < mesh.SubMeshCount(); ++s) {
    const auto& tris = mesh.GetTriangles(s);
    for (size_t i = 0; i + 2 < tris.size(); i += 3) {
      const auto a = static_cast<size_t>(tris[i]), b = static_cast<size_t>(tris[i + 1]),
                 c = static_cast<size_t>(tris[i + 2]);
      // Unnormalised cross product: larger faces weigh more.
      const Vec3 face = Vec3::Cross(mesh.vertices[b] - mesh.vertices[a], mesh.vertices[c] - mesh.vertices[a]);
      sum[a] += face;
      sum[b] += face;
      sum[c] += face;
    }
  }
  for (size_t v = 0; v < n; ++v)
    if (!hasNormal[v]) mesh.normals[v] = sum[v].Normalized();
}

}  // namespace core::meshfile
