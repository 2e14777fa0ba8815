#include "core/ui/Canvas.h"

#include <algorithm>

#include "core/engine/Engine.h"

namespace core {

std::vector<Canvas*> Canvas::RootsInDrawOrder() {
  std::vector<Canvas*> roots;
  for (Canvas* c : FindObjectsOfType<Canvas>())
    if (c->IsRootCanvas()) roots.push_back(c);
  SortInDrawOrder(roots);
  return roots;
}

void Canvas::SortInDrawOrder(std::vector<Canvas*>& roots) {
  std::stable_sort(roots.begin(), roots.end(), [](const Canvas* a, const Canvas* b) {
    if (a->Modal() != b->Modal()) return b->Modal();
    return a->SortingOrder() < b->SortingOrder();
  });
}

}  // namespace core
