#pragma once

namespace ScrapeLib {

/// What a scraped fragment does; chosen once per ScrapeController.
enum class ScrapeKind : int {
  Vanish = 0,          // destroyed at once
  Split = 1,           // a loose physical piece that a carrier can stack
  SplitAndVanish = 2,  // a loose physical piece that shrinks away
};

}  // namespace ScrapeLib
