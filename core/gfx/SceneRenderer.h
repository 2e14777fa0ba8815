#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/Engine.h"
#include "core/gfx/Picture.h"

namespace core {
class Camera;
}

namespace core::gfx {

class FontAtlas;
class GlProgram;
class MeshCache;
class UiPainter;

/// What one drawn frame held (for tests and benchmarks).
struct FrameStats {
  int meshDraws = 0;    // one per submesh drawn
  int culledDraws = 0;  // of those and the shadow draws: back faces culled
  int shadowDraws = 0;
  int meshUploads = 0;     // meshes new or changed since the frame before
  int paletteUploads = 0;  // bone palettes written (once per skinned mesh)
  int particles = 0;
  int gizmos = 0;
  int uiQuads = 0;
};

/// Where the renderer draws.
enum class DrawTarget {
  Offscreen,  // its own framebuffer, which ReadPixels reads and PresentTo shows
  Window,     // straight into the current context's default framebuffer (a window's), no copy
};

/// The renderer: an engine system that draws the scene in the frame's render
/// step with OpenGL ES 3.0 at the screen's size (Screen::Width x Height),
/// into its own framebuffer (pictures) or straight into the window's.
///
/// Per frame: the main camera's view (Camera::main(), else the first camera);
/// every active, enabled MeshRenderer and SkinnedMeshRenderer, one draw per
/// submesh with its material slot (colour, "_MainTex" read as an image file,
/// "_Destruction" dissolving it, a shader name starting "Unlit" drawn without
/// light); skinning on the GPU with a bone palette written once per frame,
/// the same blend as SkinnedMeshRenderer::BakeMesh; back faces culled for
/// closed meshes unless the material's "_DoubleSided" is above 0 (open
/// meshes, ribbons and uncapped pieces, show both sides); a planar ground shadow (at
/// y = 0) under skinned bodies and rigid bodies; playing particle systems as
/// billboards; gizmos when Gizmos recording is on; materials with alpha below
/// 1 blended after the opaque ones, far to near; then every outermost Canvas
/// and the overlays.
///
/// Needs a current GL context for its whole life (construction included);
/// throws std::runtime_error when the shaders fail to build. Main thread only.
class SceneRenderer final : public EngineSystem {
 public:
  SceneRenderer();
  ~SceneRenderer() override;
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  /// Step 7: draws the frame unless drawing is off.
  void Render() override;
  void OnEngineReset() override;

  /// The run loop turns drawing off for frames it must skip to keep time.
  void SetDrawing(bool on) { drawing_ = on; }
  bool Drawing() const { return drawing_; }

  /// Where the next frames go (Offscreen at first).
  void SetTarget(DrawTarget target) { target_ = target; }
  DrawTarget Target() const { return target_; }

  /// Draws the current scene now.
  void DrawFrame();
  /// Frames drawn since construction.
  int FramesDrawn() const { return framesDrawn_; }
  const FrameStats& LastFrame() const { return stats_; }

  /// Waits until the GPU has finished every frame drawn so far (for timing).
  void Finish() const;
  /// Meshes uploaded since construction (first use or a new version).
  int MeshUploads() const;

  /// The last frame drawn, read back from the GPU (waits for it to finish);
  /// an empty picture when that frame went to the window.
  Picture ReadPixels() const;
  /// Copies the last frame, drawn offscreen, to the default framebuffer of
  /// `width` x `height` (a window), stretched to fill it. Does nothing after a
  /// frame drawn to the window. A multisampled default framebuffer cannot
  /// take the copy: draw there directly instead.
  void PresentTo(int width, int height) const;

  /// Drawn after the canvases, in the order added: for things outside the
  /// scene graph (the ad stand-ins' placeholders).
  void AddOverlay(std::function<void(UiPainter&)> overlay) { overlays_.push_back(std::move(overlay)); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool drawing_ = true;
  DrawTarget target_ = DrawTarget::Offscreen;
  DrawTarget lastTarget_ = DrawTarget::Offscreen;
  int framesDrawn_ = 0;
  FrameStats stats_;
  std::vector<std::function<void(UiPainter&)>> overlays_;
};

}  // namespace core::gfx
