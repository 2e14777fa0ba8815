#pragma once

namespace core {

/// Connects the engine's parts that must not know each other; the executable,
/// the test fixture and the benchmarks call it once before building scenes.
/// Today: colliders added without a mesh take the one their object's
/// MeshFilter draws (Physics::SetMeshSource). Idempotent; survives Engine::Reset.
void StartEngine();

}  // namespace core
