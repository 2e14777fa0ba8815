#pragma once

#include <functional>

#include "core/engine/Component.h"
#include "kits/stack/StackItem.h"

namespace StackCore {

/// A trigger on the carrier that reports every stackable item entering it
/// (items leaving are ignored).
class ItemCollector : public core::Behaviour {
 public:
  using OnDetect = std::function<void(StackItem&)>;

  void SetOnDetectItem(OnDetect onDetect) { _onDetect = std::move(onDetect); }
  void OnTriggerEnter(core::Collider& other) override;

 private:
  OnDetect _onDetect;
};

}  // namespace StackCore
