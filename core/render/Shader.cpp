/*
 * Holds process-wide shader parameters in three name-keyed tables, one per value type. The public
 * setters and getters go through G(), which creates the tables and registers them with the engine
 * on first use, and then through Store or Lookup. An engine reset reaches the same Clear as
 * ClearGlobals.
 */
#include "core/render/Shader.h"

#include <map>
#include <string>

#include "core/engine/Engine.h"

namespace core {

namespace {

struct Globals final : EngineSystem {
  template <typename T>
  using Table = std::map<std::string, T, std::less<>>;
  // Separate tables let one name hold a float, a color and a vector at once without overwriting
  // each other.
  Table<float> floats;
  Table<Color> colors;
  Table<Vec3> vectors;

  void OnEngineReset() override { Clear(); }
  void Clear() {
    floats.clear();
    colors.clear();
    vectors.clear();
  }
};

// Registered on first use so that a reset of the engine clears the globals.
Globals& G() {
  static Globals globals;
  // A static initializer runs once, so the tables are registered a single time, after they have
  // been constructed.
  static const bool registered = (Engine::AddSystem(globals), true);
  (void)registered;
  return globals;
}

template <typename Map, typename T>
void Store(Map& map, std::string_view name, T value) {
  // The table's transparent comparator lets find take the string_view directly; a std::string is
  // built only when a new name is inserted.
  auto it = map.find(name);
  if (it == map.end())
    map.emplace(std::string(name), value);
  else
    it->second = value;
}

template <typename Map, typename T>
T Lookup(const Map& map, std::string_view name, T fallback) {
  auto it = map.find(name);
  return it == map.end() ? fallback : it->second;
}

}  // namespace

void Shader::SetGlobalFloat(std::string_view name, float value) { Store(G().floats, name, value); }
float Shader::GetGlobalFloat(std::string_view name) { return Lookup(G().floats, name, 0.0f); }
void Shader::SetGlobalColor(std::string_view name, Color value) { Store(G().colors, name, value); }
Color Shader::GetGlobalColor(std::string_view name) { return Lookup(G().colors, name, Color::White()); }
void Shader::SetGlobalVector(std::string_view name, Vec3 value) { Store(G().vectors, name, value); }
Vec3 Shader::GetGlobalVector(std::string_view name) { return Lookup(G().vectors, name, Vec3::Zero()); }
bool Shader::HasGlobal(std::string_view name) {
  const Globals& g = G();
  return g.floats.contains(name) || g.colors.contains(name) || g.vectors.contains(name);
}
void Shader::ClearGlobals() { G().Clear(); }

}  // namespace core
