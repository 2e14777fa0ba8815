/*
 * Mirrors the manager's item list by index, growing both vectors before the removal scan reads
 * them.
 */
#include "scenes/CollectTally.h"

#include <fmt/format.h>

#include "core/engine/Time.h"
#include "core/log/Log.h"

namespace scenes {

void CollectTally::LateUpdate() {
  const auto& items = manager->Items();
  while (ids.size() < items.size()) {
    const auto& item = items[ids.size()];
    // An item already gone when first seen gets an empty id and is logged in this same call.
    ids.push_back(item ? item->Id : std::string());
    removed.push_back(false);
  }
  for (size_t i = 0; i < items.size(); ++i)
    if (!items[i] && !removed[i]) {
      removed[i] = true;
      core::Log::Info(
          fmt::format("collect: item {} \"{}\" collected by frame {}", i, ids[i], core::Time::FrameCount()));
    }
}

}  // namespace scenes
