#pragma once

#include <vector>

#include "core/math/Mat4.h"
#include "core/math/Vec3.h"
#include "core/render/Color.h"

namespace core {

/// One recorded gizmo: its shape in the space of `matrix`, drawn in `color`.
struct GizmoCommand {
  enum class Kind { Line, WireCube, Cube, Sphere, WireSphere };
  Kind kind = Kind::Line;
  Color color;
  Mat4 matrix;       // Gizmos::matrix() when it was recorded
  Vec3 a;            // line start, or centre
  Vec3 b;            // line end, or cube size
  float radius = 0;  // spheres

  /// a and b carried through `matrix` (line end points; centres).
  Vec3 WorldA() const { return matrix.MultiplyPoint3x4(a); }
  Vec3 WorldB() const { return matrix.MultiplyPoint3x4(b); }
};

/// Debug shapes recorded into a per-frame list for a renderer (or a test) to
/// read. While recording is on, the engine's render step clears the list and
/// calls OnDrawGizmos of every active and enabled component, each starting
/// with colour white and the identity matrix. Draw calls made at other times
/// are appended to the current list. Main thread only.
class Gizmos {
 public:
  static Color color();
  static void SetColor(Color c);
  /// Space of the shapes drawn next; identity by default.
  static const Mat4& matrix();
  static void SetMatrix(const Mat4& m);

  static void DrawLine(Vec3 from, Vec3 to);
  static void DrawRay(Vec3 from, Vec3 direction) { DrawLine(from, from + direction); }
  static void DrawWireCube(Vec3 center, Vec3 size);
  static void DrawCube(Vec3 center, Vec3 size);
  static void DrawSphere(Vec3 center, float radius);
  static void DrawWireSphere(Vec3 center, float radius);

  /// Turns the per-frame OnDrawGizmos pass on or off (off by default and
  /// after Engine::Reset).
  static void SetRecording(bool on);
  static bool IsRecording();
  /// The shapes of the last render step plus any drawn since.
  static const std::vector<GizmoCommand>& Commands();
  static void Clear();
};

}  // namespace core
