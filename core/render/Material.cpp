/*
 * Stores a material's parameters in one name-keyed table per type, with all typed setters going
 * through Store and all typed getters through Lookup. The tables are independent, so the same name
 * can hold a float and a colour at once.
 */
#include "core/render/Material.h"

namespace core {

namespace {

// Never inserts, so reading an absent parameter does not make HasProperty true. The maps'
// transparent comparator lets find take the string_view without building a string.
template <typename Map, typename T>
T Lookup(const Map& map, std::string_view name, T fallback) {
  auto it = map.find(name);
  return it == map.end() ? fallback : it->second;
}

// Builds the key string only when the name is new; an existing entry is overwritten in place.
template <typename Map, typename T>
void Store(Map& map, std::string_view name, T value) {
  auto it = map.find(name);
  if (it == map.end())
    map.emplace(std::string(name), std::move(value));
  else
    it->second = std::move(value);
}

}  // namespace

Material::Material() : Material("Standard") {}

Material::Material(std::string shaderName) : Object("New Material"), shaderName_(std::move(shaderName)) {
  // Seeding both entries makes HasProperty true for them before any setter has run.
  colors_.emplace("_Color", Color::White());
  textures_.emplace("_MainTex", std::string());
}

void Material::SetFloat(std::string_view name, float value) { Store(floats_, name, value); }
float Material::GetFloat(std::string_view name) const { return Lookup(floats_, name, 0.0f); }
void Material::SetColor(std::string_view name, Color value) { Store(colors_, name, value); }
Color Material::GetColor(std::string_view name) const { return Lookup(colors_, name, Color::White()); }
void Material::SetVector(std::string_view name, Vec3 value) { Store(vectors_, name, value); }
Vec3 Material::GetVector(std::string_view name) const { return Lookup(vectors_, name, Vec3::Zero()); }
void Material::SetTexture(std::string_view name, std::string textureName) {
  Store(textures_, name, std::move(textureName));
}
std::string Material::GetTexture(std::string_view name) const { return Lookup(textures_, name, std::string()); }

bool Material::HasProperty(std::string_view name) const {
  return floats_.contains(name) || colors_.contains(name) || vectors_.contains(name) || textures_.contains(name);
}

std::vector<std::string> Material::FloatNames() const {
  std::vector<std::string> out;
  out.reserve(floats_.size());
  for (const auto& [name, value] : floats_) out.push_back(name);
  return out;
}

void Material::CopyPropertiesFromMaterial(const Material& other) {
  // Tables are replaced, not merged: a float set here but absent from `other` is gone afterwards.
  // The Object base is not assigned, which is why the name survives.
  shaderName_ = other.shaderName_;
  floats_ = other.floats_;
  colors_ = other.colors_;
  vectors_ = other.vectors_;
  textures_ = other.textures_;
}

std::shared_ptr<Material> InstantiateMaterial(const std::shared_ptr<Material>& material) {
  return material ? std::make_shared<Material>(*material) : nullptr;
}

}  // namespace core
