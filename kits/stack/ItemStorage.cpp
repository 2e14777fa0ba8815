/*
 * Runs the pile as a stack kept in a vector of fixed size, where the item count is both the number
 * held and the next free slot. Awake sizes the slots before anything is placed. SpawnItem then
 * fills one slot without touching the count, which its callers raise, and CollectItem lowers the
 * count but leaves the reference in its slot until a refill overwrites it.
 */
#include "kits/stack/ItemStorage.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "core/engine/Engine.h"
#include "core/engine/Time.h"
#include "core/log/Log.h"
#include "core/physics/BoxCollider.h"
#include "core/render/Color.h"
#include "core/render/Gizmos.h"

namespace StackCore {

core::Vec3 ItemStorage::GetItemLocalPosition(int index) const {
  // A zero-sized grid would divide by zero; it holds one cell per row and layer instead.
  const int w = std::max(1, _gridWidth);
  const int d = std::max(1, _gridDepth);
  const float sx = _itemSize.x;
  const float sy = _itemSize.y;
  const float sz = _itemSize.z;
  // Worked example for a grid 3 wide and 2 deep: index 7 gives layer 1, row 0, column 1, so x is
  // 0, y is one item height and z is -sz / 2, or +sz / 2 with _fillInverse.
  const int layer = index / (w * d);
  const int row = (index % (w * d)) / w;
  const int column = index % w;
  const float x = sx * column + sx / 2 - sx * w / 2;
  const float y = sy * layer;
  const float z = _fillInverse ? -sz * row + sz / 2 - sz * d / 2 + sz * (d - 1) : sz * row + sz / 2 - sz * d / 2;
  return {x, y, z};
}

core::Vec3 ItemStorage::Footprint() const { return {_itemSize.x * _gridWidth, 0.1f, _itemSize.z * _gridDepth}; }

core::Ref<core::SceneObject> ItemStorage::CollectItem() {
  assert(_itemCount > 0 && "ItemStorage::CollectItem: callers check HasItem first");
  --_itemCount;
  return _items[static_cast<size_t>(_itemCount)];
}

void ItemStorage::Awake() {
  auto* box = sceneObject().GetComponent<core::BoxCollider>();
  if (!box) box = &sceneObject().AddComponent<core::BoxCollider>();
  box->SetSize(Footprint());
  const int capacity = std::max(0, _capacity);
  _items.assign(static_cast<size_t>(capacity), nullptr);
  if (_initialItemCount > capacity) {
    core::Log::Error(fmt::format("ItemStorage on \"{}\": initial item count {} is above the capacity {}; placing {}",
                                 sceneObject().Name(), _initialItemCount, capacity, capacity));
  }
  const int initial = std::clamp(_initialItemCount, 0, capacity);
  for (int i = 0; i < initial; ++i) SpawnItem(i);
  _itemCount = initial;
}

void ItemStorage::SpawnItem(int index) {
  core::SceneObject& item = core::Instantiate(*_itemBody, &transform());
  _items[static_cast<size_t>(index)] = item;
  item.transform().SetLocalPosition(GetItemLocalPosition(index));
  item.SetActive(true);
}

void ItemStorage::Update() {
  if (!_autoAddItem || _itemCount >= _capacity) return;
  _addItemElapsedTime += core::Time::DeltaTime();
  if (_addItemElapsedTime >= _addItemInterval) {
    // The check against _capacity above keeps this index inside the slots. At most one item is
    // added per frame, and time beyond the interval is dropped, not carried over.
    SpawnItem(_itemCount);
    _addItemElapsedTime = 0.0f;
    ++_itemCount;
  }
}

void ItemStorage::OnDrawGizmos() {
  core::Gizmos::SetColor(core::Color(1.0f, 0.0f, 0.0f, 1.0f));
  core::Gizmos::DrawCube(transform().Position(), Footprint());
}

void ItemStorage::OnCloned(const core::CloneMap& map) {
  _itemBody = map.Remap(_itemBody);
  for (auto& item : _items) item = map.Remap(item);
}

}  // namespace StackCore
