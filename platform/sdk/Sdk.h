#pragma once

namespace sdk {

/// Pumps every SDK that delivers work later (ads, social): call once per frame
/// on the main thread. Same contract as their own Update; when one throws, the
/// others still run and the first exception is rethrown after them.
void UpdateAll(float deltaSeconds);

/// Resets every SDK instance (tests).
void ResetAll();

}  // namespace sdk
