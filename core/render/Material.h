#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/Object.h"
#include "core/math/Vec3.h"
#include "core/render/Color.h"

namespace core {

/// A shader name plus named parameters (floats, colours, vectors, texture
/// names). Materials are assets shared through std::shared_ptr<Material>;
/// copying one (copy constructor) makes an independent instance with the
/// same values, so changing the copy never touches the asset.
///
/// The main colour is also the colour parameter "_Color" and the main texture
/// the texture parameter "_MainTex". Getters of absent parameters return 0,
/// the zero vector, white (colours) or "" (textures).
class Material : public Object {
 public:
  /// Shader "Standard", white.
  Material();
  explicit Material(std::string shaderName);
  Material(const Material& other) = default;
  Material& operator=(const Material&) = default;

  const std::string& shaderName() const { return shaderName_; }
  void SetShaderName(std::string name) { shaderName_ = std::move(name); }

  Color color() const { return GetColor("_Color"); }
  void SetColor(Color c) { SetColor("_Color", c); }
  std::string mainTexture() const { return GetTexture("_MainTex"); }
  void SetMainTexture(std::string textureName) { SetTexture("_MainTex", std::move(textureName)); }

  void SetFloat(std::string_view name, float value);
  float GetFloat(std::string_view name) const;
  void SetInt(std::string_view name, int value) { SetFloat(name, static_cast<float>(value)); }
  int GetInt(std::string_view name) const { return static_cast<int>(GetFloat(name)); }
  void SetColor(std::string_view name, Color value);
  Color GetColor(std::string_view name) const;
  void SetVector(std::string_view name, Vec3 value);
  Vec3 GetVector(std::string_view name) const;
  void SetTexture(std::string_view name, std::string textureName);
  std::string GetTexture(std::string_view name) const;

  /// True when a parameter of any kind with this name has been set (the main
  /// colour and texture always exist).
  bool HasProperty(std::string_view name) const;
  /// Names of the float parameters set, sorted.
  std::vector<std::string> FloatNames() const;

  /// Takes every parameter and the shader name of `other` (this keeps its own name).
  void CopyPropertiesFromMaterial(const Material& other);

 private:
  template <typename T>
  using Table = std::map<std::string, T, std::less<>>;

  std::string shaderName_;
  Table<float> floats_;
  Table<Color> colors_;
  Table<Vec3> vectors_;
  Table<std::string> textures_;
};

/// A copy of `material` as a new shared asset (null stays null).
std::shared_ptr<Material> InstantiateMaterial(const std::shared_ptr<Material>& material);

}  // namespace core
