#pragma once

#include <array>
#include <vector>

#include "core/engine/Component.h"
#include "core/engine/Object.h"
#include "core/engine/SceneObject.h"
#include "core/math/Vec3.h"
#include "kits/stack/FieldHeading.h"

namespace StackCore {

/// A pile of identical items on a grid of cells and layers: filled at
/// creation, optionally refilled over time, emptied from the top by
/// StorageItemCollector. Needs a box collider on its object (added at
/// creation when missing), sized to the grid's footprint.
class ItemStorage : public core::Behaviour {
 public:
  // Settings (scene); headings in FieldHeadings().
  core::Vec3 _itemSize;                    // one cell: x across a row, y one layer, z along the depth
  core::Ref<core::SceneObject> _itemBody;  // template copied for every item (carries a StackItem)
  int _gridWidth = 0;                      // cells per row (local x)
  int _gridDepth = 0;                      // rows per layer (local z)
  bool _fillInverse = false;               // rows fill from the +z edge
  int _initialItemCount = 0;               // placed at creation; at most _capacity
  int _capacity = 0;                       // most items held
  float _collectItemInterval = 0.0f;       // seconds between two hand-overs
  bool _autoAddItem = false;               // refill automatically
  float _addItemInterval = 0.0f;           // seconds between two automatic additions

  static constexpr std::array<FieldHeading, 10> kFieldHeadings{{
      {"_itemSize", "アイテムの大きさ"},
      {"_itemBody", "アイテムのプレハブ"},
      {"_gridWidth", "横幅"},
      {"_gridDepth", "奥行き"},
      {"_fillInverse", "逆方向にアイテムを生成する"},
      {"_initialItemCount", "初期のアイテムの個数"},
      {"_capacity", "容量"},
      {"_collectItemInterval", "一つのアイテムを獲得する時間"},
      {"_autoAddItem", "自動でアイテムを補充するかどうか"},
      {"_addItemInterval", "自動でアイテムを補充する時の一つあたりの時間"},
  }};
  static std::span<const FieldHeading> FieldHeadings() { return kFieldHeadings; }

  float CollectItemInterval() const { return _collectItemInterval; }
  bool HasItem() const { return _itemCount > 0; }
  bool Filled() const { return _itemCount >= _capacity; }
  int ItemCount() const { return _itemCount; }
  /// Slot i holds the item placed at grid index i (slots at or above the count may hold taken items).
  const std::vector<core::Ref<core::SceneObject>>& Items() const { return _items; }

  /// Local position of grid index i: rows along x centred on the origin, rows
  /// following along z (from the -z edge, or the +z edge with _fillInverse),
  /// layers upward from the origin. A width or depth below 1 counts as 1.
  core::Vec3 GetItemLocalPosition(int index) const;

  /// Takes the most recently placed item: the count drops and that slot's
  /// object is returned where it stands (not moved, not re-parented). The
  /// storage must hold one (callers check HasItem).
  core::Ref<core::SceneObject> CollectItem();

  /// Sizes the box collider (adding one when missing) and places the initial
  /// items. An initial count above the capacity is logged and cut to it.
  void Awake() override;
  /// Refills one item per _addItemInterval while not full; a full storage does not count time.
  void Update() override;
  /// A solid red box over the storage's footprint.
  void OnDrawGizmos() override;
  void OnCloned(const core::CloneMap& map) override;

 private:
  void SpawnItem(int index);
  core::Vec3 Footprint() const;

  std::vector<core::Ref<core::SceneObject>> _items;
  float _addItemElapsedTime = 0.0f;
  int _itemCount = 0;
};

}  // namespace StackCore
