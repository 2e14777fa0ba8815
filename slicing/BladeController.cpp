#include "slicing/BladeController.h"

#include "core/engine/Time.h"
#include "core/engine/Transform.h"
#include "core/math/Quat.h"

namespace MeshCutter::Demo {

void BladeController::Start() { StartJob(StartRoutine()); }

core::Job BladeController::StartRoutine() {
  _initRot = transform().EulerAngles();  // each in [0, 360)
  co_await core::WaitForSeconds{_delay};
  _isStarted = true;
}

void BladeController::Update() {
  if (!_isStarted) return;
  if (_time >= _duration) {
    transform().SetRotation(core::Quat::Euler(_initRot + _rotation));
    return;
  }
  _time += core::Time::DeltaTime();
  // Not clamped: the frame that passes the end may turn slightly beyond it;
  // the next one sets the end exactly.
  const float s = _time / _duration;
  transform().SetRotation(core::Quat::Euler(_initRot + _rotation * s));
}

}  // namespace MeshCutter::Demo
