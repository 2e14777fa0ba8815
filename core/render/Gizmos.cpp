/*
 * Keeps one shared drawing state (colour, matrix, recording flag, command list) behind the static
 * Gizmos calls. Each draw call appends a command stamped with the current colour and matrix, so
 * those must be set before drawing. As an engine system the state also rebuilds the list on each
 * render while recording is on.
 */
#include "core/render/Gizmos.h"

#include "core/engine/Engine.h"

namespace core {

namespace {

struct GizmoState final : EngineSystem {
  Color color = Color::White();
  Mat4 matrix;
  bool recording = false;
  std::vector<GizmoCommand> commands;

  void Render() override {
    // With recording off the list is left alone, so shapes drawn by direct calls pile up until
    // Clear, a reset or a recorded pass.
    if (!recording) return;
    commands.clear();
    // By index: a hook may add components (they draw from the next frame).
    const size_t n = Engine::AllComponents().size();
    // n leaves out components added by a hook; the size is read again in case the list shrinks
    // meanwhile.
    for (size_t i = 0; i < n && i < Engine::AllComponents().size(); ++i) {
      Component* c = Engine::AllComponents()[i];
      if (!c || !c->Alive() || !c->IsActiveAndEnabled()) continue;
      color = Color::White();
      matrix = Mat4::Identity();
      Engine::SafeCall(*c, "OnDrawGizmos", [c] { c->OnDrawGizmos(); });
    }
    // Keeps the last hook's colour and matrix from leaking into draws made after the pass.
    color = Color::White();
    matrix = Mat4::Identity();
  }
  void OnEngineReset() override {
    recording = false;
    commands.clear();
    color = Color::White();
    matrix = Mat4::Identity();
  }

  void Add(GizmoCommand::Kind kind, Vec3 a, Vec3 b, float radius) {
    GizmoCommand cmd;
    cmd.kind = kind;
    cmd.color = color;
    cmd.matrix = matrix;
    cmd.a = a;
    cmd.b = b;
    cmd.radius = radius;
    commands.push_back(cmd);
  }
};

GizmoState& G() {
  static GizmoState state;
  // The static initialiser registers the state once, on the first use of any Gizmos call that
  // reaches G(); the comma expression merely gives it a value to store.
  static const bool registered = (Engine::AddSystem(state), true);
  (void)registered;
  return state;
}

}  // namespace

Color Gizmos::color() { return G().color; }
void Gizmos::SetColor(Color c) { G().color = c; }
const Mat4& Gizmos::matrix() { return G().matrix; }
void Gizmos::SetMatrix(const Mat4& m) { G().matrix = m; }

void Gizmos::DrawLine(Vec3 from, Vec3 to) { G().Add(GizmoCommand::Kind::Line, from, to, 0.0f); }
void Gizmos::DrawWireCube(Vec3 center, Vec3 size) { G().Add(GizmoCommand::Kind::WireCube, center, size, 0.0f); }
void Gizmos::DrawCube(Vec3 center, Vec3 size) { G().Add(GizmoCommand::Kind::Cube, center, size, 0.0f); }
void Gizmos::DrawSphere(Vec3 center, float radius) { G().Add(GizmoCommand::Kind::Sphere, center, {}, radius); }
void Gizmos::DrawWireSphere(Vec3 center, float radius) { G().Add(GizmoCommand::Kind::WireSphere, center, {}, radius); }

void Gizmos::SetRecording(bool on) { G().recording = on; }
bool Gizmos::IsRecording() { return G().recording; }
const std::vector<GizmoCommand>& Gizmos::Commands() { return G().commands; }
void Gizmos::Clear() { G().commands.clear(); }

}  // namespace core
