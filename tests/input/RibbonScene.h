#pragma once

#include "core/engine/Engine.h"
#include "core/engine/SceneObject.h"
#include "core/render/MeshFilter.h"
#include "core/render/MeshRenderer.h"
#include "input/LookPointCode.h"
#include "input/MeshCreateCode.h"

namespace input_test {

/// The ribbon object as a scene wires it: mesh filter, renderer and builder on
/// "Ribbon"; guides A and B facing each other; side markers half a width to
/// the left (+local y) and right (-local y) of each guide's facing axis.
inline MeshCreateCode& BuildRibbon(float width = 0.2f) {
  core::SceneObject& ribbon = core::CreateObject("Ribbon");
  ribbon.AddComponent<core::MeshFilter>();
  ribbon.AddComponent<core::MeshRenderer>();
  auto& code = ribbon.AddComponent<MeshCreateCode>();

  core::SceneObject& a = core::CreateObject("PointA");
  core::SceneObject& b = core::CreateObject("PointB");
  a.AddComponent<LookPointCode>().lookTransform = &b.transform();
  b.AddComponent<LookPointCode>().lookTransform = &a.transform();
  auto marker = [width](const char* name, core::SceneObject& guide, float side) -> core::SceneObject& {
    core::SceneObject& m = core::CreateObject(name, &guide.transform());
    m.transform().SetLocalPosition({0.0f, side * width * 0.5f, 0.0f});
    return m;
  };
  code.objectPointA = &a;
  code.objectPointB = &b;
  code.objectPointAL = &marker("PointAL", a, 1.0f);
  code.objectPointAR = &marker("PointAR", a, -1.0f);
  code.objectPointBL = &marker("PointBL", b, 1.0f);
  code.objectPointBR = &marker("PointBR", b, -1.0f);
  return code;
}

}  // namespace input_test
