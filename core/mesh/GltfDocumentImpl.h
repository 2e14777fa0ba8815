#pragma once

// The inside of GltfDocument, shared by the reader and the writer; not part of the public API.

#include <tiny_gltf.h>

#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/mesh/GltfDocument.h"

namespace core {

struct GltfDocument::Impl {
  tinygltf::Model model;
  /// Encoded bytes of images whose data came from a file or a data URI, by image index; such
  /// images are embedded on write.
  std::vector<std::vector<uint8_t>> imageBytes;
  /// Meshes encoded only on Save (so that replaced ones cost nothing): glTF mesh index and data.
  std::vector<std::pair<int, GltfDocument::Piece>> pending;
  /// Nodes whose mesh ReplaceNodeMesh replaced.
  std::set<int> replaced;
};

/// LoadGltf that also hands over the parsed document (images' encoded bytes kept).
ModelFile LoadGltfDocument(const std::filesystem::path& path, GltfDocument::Impl& document);
/// The same on bytes in memory; external files are read from `baseDir` only (none when empty).
ModelFile LoadGltfDocumentFromMemory(std::span<const uint8_t> bytes, const std::string& sourceName,
                                     const std::filesystem::path& baseDir, GltfDocument::Impl& document);

}  // namespace core
