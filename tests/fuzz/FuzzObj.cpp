// OBJ text in, a mesh or a MeshFileError out; anything else is a fault.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/mesh/MeshFileError.h"
#include "core/mesh/ObjFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> materials;
  try {
    const core::MeshData mesh = core::ParseObj(text, "fuzz.obj", &materials);
    // Every index the reader hands out must name a vertex.
    for (int s = 0; s < mesh.SubMeshCount(); ++s)
      for (const int i : mesh.GetTriangles(s))
        if (i < 0 || static_cast<size_t>(i) >= mesh.vertices.size()) __builtin_trap();
  } catch (const core::MeshFileError&) {
  }
  try {
    for (const core::ObjObject& object : core::ParseObjObjects(text, "fuzz.obj")) {
      const core::MeshData& mesh = *object.mesh;
      if (object.submeshMaterials.size() != static_cast<size_t>(mesh.SubMeshCount())) __builtin_trap();
      for (int s = 0; s < mesh.SubMeshCount(); ++s)
        for (const int i : mesh.GetTriangles(s))
          if (i < 0 || static_cast<size_t>(i) >= mesh.vertices.size()) __builtin_trap();
    }
  } catch (const core::MeshFileError&) {
  }
  return 0;
}
