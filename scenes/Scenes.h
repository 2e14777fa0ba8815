#pragma once

namespace scenes {

/// Scene names the flow uses.
inline constexpr const char* kIntro = "intro";
inline constexpr const char* kLoading = "loading";
inline constexpr const char* kChange = "change";
inline constexpr const char* kGame1 = "game 1";

/// How the scenes behave for the one who runs them.
struct SceneOptions {
  /// A player is there (a window): the consent prompt waits for an answer on
  /// screen instead of accepting at once.
  bool interactive = false;
};

/// Registers every scene builder by name with core::SceneManager. Call after
/// each core::Engine::Reset (which forgets registrations).
///
/// "intro": the run-wide "MainCode" object, its UI camera and the debug
///   canvas ("Canvas/ViewArea/Settings", five debug buttons with "Text"
///   children), all kept alive and made once per run; leads on to "loading".
/// "loading": switches to "game 1" on its first frame.
/// "change": the restart interstitial, back to "game 1" on its first frame.
/// "game 1": the match scene ("Main Camera", "Wall").
/// Then every kit scene of KitScenes() under its own name.
void RegisterAll(const SceneOptions& options = {});

}  // namespace scenes
