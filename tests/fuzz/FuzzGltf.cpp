// glTF or GLB bytes in, a model or a MeshFileError out; anything else is a
// fault. External files are never read (no base directory).

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/mesh/GltfFile.h"
#include "core/mesh/MeshFileError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    core::LoadGltfFromMemory(std::span<const uint8_t>(data, size), "fuzz.gltf");
  } catch (const core::MeshFileError&) {
  }
  return 0;
}
