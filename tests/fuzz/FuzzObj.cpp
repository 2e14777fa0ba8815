// OBJ text in, a mesh or a MeshFileError out; anything else is a fault.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/mesh/MeshFileError.h"
#include "core/mesh/MeshFileUtil.h"
#include "core/mesh/ObjFile.h"

// Runs the same bytes through the single-mesh reader, the per-object reader and the threaded
// reader in turn. The text is a view of the input, not a copy, and has no terminating zero.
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
  // A separate try block, so text that the first reader rejects still reaches this one.
  try {
    for (const core::ObjObject& object : core::ParseObjObjects(text, "fuzz.obj")) {
      const core::MeshData& mesh = *object.mesh;
      // There must be one material entry per submesh; describe below indexes the materials by
      // submesh number.
      if (object.submeshMaterials.size() != static_cast<size_t>(mesh.SubMeshCount())) __builtin_trap();
      for (int s = 0; s < mesh.SubMeshCount(); ++s)
        for (const int i : mesh.GetTriangles(s))
          if (i < 0 || static_cast<size_t>(i) >= mesh.vertices.size()) __builtin_trap();
    }
  } catch (const core::MeshFileError&) {
  }
  // Reading in stretches of lines must give the serial reader's result, or its error.
  auto describe = [&](unsigned threads) {
    // Flattens names, the filled-normals flag, raw arrays and materials into one string, so a
    // single comparison covers them all, floats bit for bit.
    std::string out;
    try {
      for (const core::ObjObject& object : core::meshfile::ParseObjObjectsThreaded(text, "fuzz.obj", true, threads)) {
        const core::MeshData& mesh = *object.mesh;
        out += mesh.name + (object.filledNormals ? "+" : "-");
        auto bytes = [&](const auto& v) {
          out.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(v[0]));
        };
        bytes(mesh.vertices);
        bytes(mesh.normals);
        bytes(mesh.uv);
        for (int s = 0; s < mesh.SubMeshCount(); ++s) {
          bytes(mesh.GetTriangles(s));
          out += object.submeshMaterials[static_cast<size_t>(s)] + "|";
        }
      }
    } catch (const core::MeshFileError& e) {
      // Assigns instead of appending, so a failed read is described by its error alone.
      out = std::string("error ") + e.what();
    }
    return out;
  };
  // One thread is the reference for three; differing output, differing messages or an error on
  // just one side all trap.
  if (describe(1) != describe(3)) __builtin_trap();
  return 0;
}
