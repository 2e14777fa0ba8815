#pragma once

#include <tiny_gltf.h>

#include <cstdint>
#include <vector>

namespace core {

/// The binary buffer of a glTF model being written: appends data on 4-byte
/// boundaries as buffer views of buffer 0, and accessors over them. The
/// caller moves `data` into the model's buffer when done.
class GltfBlob {
 public:
  explicit GltfBlob(tinygltf::Model& model) : model_(model) {}

  std::vector<uint8_t> data;

  /// Appends `size` bytes and returns the index of a buffer view over them.
  int AddView(const void* bytes, size_t size, int target) {
    while (data.size() % 4 != 0) data.push_back(0);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = data.size();
    view.byteLength = size;
    view.target = target;
    const auto* b = static_cast<const uint8_t*>(bytes);
    data.insert(data.end(), b, b + size);
    model_.bufferViews.push_back(view);
    return static_cast<int>(model_.bufferViews.size() - 1);
  }

  /// An accessor of `count` elements over the whole of `view`.
  int AddAccessor(int view, int componentType, int type, size_t count) {
    tinygltf::Accessor a;
    a.bufferView = view;
    a.componentType = componentType;
    a.type = type;
    a.count = count;
    model_.accessors.push_back(std::move(a));
    return static_cast<int>(model_.accessors.size() - 1);
  }

  /// `values` (floats, vec2 to vec4 of floats) as a view and its accessor.
  template <typename T>
  int AddArray(const std::vector<T>& values, int componentType, int type, int target) {
    return AddAccessor(AddView(values.data(), values.size() * sizeof(T), target), componentType, type,
                       values.size() * sizeof(T) / (sizeof(float) * static_cast<size_t>(ComponentsOf(type))));
  }

  static int ComponentsOf(int type) {
    switch (type) {
      case TINYGLTF_TYPE_VEC2:
        return 2;
      case TINYGLTF_TYPE_VEC3:
        return 3;
      case TINYGLTF_TYPE_VEC4:
        return 4;
      default:
        return 1;
    }
  }

 private:
  tinygltf::Model& model_;
};

}  // namespace core
