#include "core/mesh/ObjFile.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>

#include "core/mesh/MeshFileError.h"
#include "core/mesh/MeshFileUtil.h"

namespace core {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Splits off the next whitespace-separated token; empty at the end of the line.
std::string_view NextToken(std::string_view& rest) {
  size_t i = 0;
  while (i < rest.size() && IsSpace(rest[i])) ++i;
  size_t j = i;
  while (j < rest.size() && !IsSpace(rest[j])) ++j;
  const std::string_view token = rest.substr(i, j - i);
  rest.remove_prefix(j);
  return token;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

struct CornerKey {
  int32_t v, vt, vn;
  bool operator==(const CornerKey&) const = default;
};

struct CornerHash {
  size_t operator()(const CornerKey& k) const {
    uint64_t h = static_cast<uint32_t>(k.v);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(k.vt);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(k.vn);
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

class ObjParser {
 public:
  explicit ObjParser(const std::string& source) : source_(source) {}

  MeshData Parse(std::string_view text, std::vector<std::string>* submeshMaterials) {
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      ++line_;
      ParseLine(text.substr(pos, end - pos));
      pos = end + 1;
    }
    return Finish(submeshMaterials);
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw MeshFileError(source_, fmt::format("line {}: {}", line_, what));
  }

  float ParseFloat(std::string_view token, const char* what) const {
    if (token.empty()) Fail(fmt::format("{} has too few numbers", what));
    if (token.front() == '+') token.remove_prefix(1);
    float value = 0;
    const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec != std::errc() || ptr != token.data() + token.size())
      Fail(fmt::format("{} has a malformed number \"{}\"", what, token));
    if (!std::isfinite(value)) Fail(fmt::format("{} has a number that is not finite", what));
    return value;
  }

  // Resolves a 1-based or negative OBJ index against `count` elements read so far.
  int32_t ResolveIndex(std::string_view token, size_t count, const char* kind) const {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    long long raw = 0;
    const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), raw);
    if (token.empty() || ec != std::errc() || ptr != token.data() + token.size())
      Fail(fmt::format("face has a malformed {} index \"{}\"", kind, token));
    if (raw == 0) Fail(fmt::format("face has {} index 0 (indices start at 1)", kind));
    const long long n = static_cast<long long>(count);
    const long long idx = raw > 0 ? raw - 1 : n + raw;
    if (idx < 0 || idx >= n) Fail(fmt::format("face {} index {} is out of range ({} defined so far)", kind, raw, n));
    return static_cast<int32_t>(idx);
  }

  void ParseLine(std::string_view line) {
    std::string_view rest = line;
    const std::string_view key = NextToken(rest);
    if (key.empty() || key.front() == '#') return;
    if (key == "v") {
      const float x = ParseFloat(NextToken(rest), "vertex");
      const float y = ParseFloat(NextToken(rest), "vertex");
      const float z = ParseFloat(NextToken(rest), "vertex");
      positions_.push_back({x, y, z});
    } else if (key == "vt") {
      const float u = ParseFloat(NextToken(rest), "texture coordinate");
      const std::string_view vToken = NextToken(rest);
      const float v = vToken.empty() ? 0.0f : ParseFloat(vToken, "texture coordinate");
      uvs_.push_back({u, v});
    } else if (key == "vn") {
      const float x = ParseFloat(NextToken(rest), "normal");
      const float y = ParseFloat(NextToken(rest), "normal");
      const float z = ParseFloat(NextToken(rest), "normal");
      normals_.push_back({x, y, z});
    } else if (key == "f") {
      ParseFace(rest);
    } else if (key == "o") {
      object_ = std::string(Trim(rest));
      current_ = kNoSubmesh;
    } else if (key == "g") {
      group_ = std::string(Trim(rest));
      current_ = kNoSubmesh;
    } else if (key == "usemtl") {
      material_ = std::string(Trim(rest));
      current_ = kNoSubmesh;
    }
    // Everything else (s, mtllib, l, p, curves, ...) carries nothing a MeshData holds.
  }

  void ParseFace(std::string_view rest) {
    corners_.clear();
    for (std::string_view token = NextToken(rest); !token.empty(); token = NextToken(rest)) {
      const size_t s1 = token.find('/');
      const std::string_view vPart = token.substr(0, s1);
      std::string_view vtPart, vnPart;
      if (s1 != std::string_view::npos) {
        const std::string_view after = token.substr(s1 + 1);
        const size_t s2 = after.find('/');
        vtPart = after.substr(0, s2);
        if (s2 != std::string_view::npos) {
          vnPart = after.substr(s2 + 1);
          if (vnPart.empty()) Fail(fmt::format("face corner \"{}\" has an empty normal index", token));
        }
      }
      CornerKey key{ResolveIndex(vPart, positions_.size(), "vertex"), -1, -1};
      if (!vtPart.empty()) key.vt = ResolveIndex(vtPart, uvs_.size(), "texture coordinate");
      if (!vnPart.empty()) key.vn = ResolveIndex(vnPart, normals_.size(), "normal");
      corners_.push_back(VertexFor(key));
    }
    if (corners_.size() < 3) Fail(fmt::format("face has {} corners, at least three needed", corners_.size()));
    std::vector<int32_t>& tris = CurrentSubmesh();
    for (size_t i = 1; i + 1 < corners_.size(); ++i) {
      tris.push_back(corners_[0]);
      tris.push_back(corners_[i]);
      tris.push_back(corners_[i + 1]);
    }
  }

  int32_t VertexFor(const CornerKey& key) {
    // Most positions are used with one (vt, vn) pair only: its vertex is found by position index,
    // and only further pairs go through the hash map.
    const auto v = static_cast<size_t>(key.v);
    if (firstOf_.size() < positions_.size()) firstOf_.resize(positions_.size(), -1);
    const int32_t first = firstOf_[v];
    if (first >= 0 && keys_[static_cast<size_t>(first)] == key) return first;
    if (first < 0) {
      if (keys_.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        Fail("more distinct vertices than a mesh can index");
      firstOf_[v] = static_cast<int32_t>(keys_.size());
      keys_.push_back(key);
      return firstOf_[v];
    }
    const auto [it, inserted] = vertexOf_.try_emplace(key, static_cast<int32_t>(keys_.size()));
    if (inserted) {
      if (keys_.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        Fail("more distinct vertices than a mesh can index");
      keys_.push_back(key);
    }
    return it->second;
  }

  std::vector<int32_t>& CurrentSubmesh() {
    // o, g and usemtl change rarely; the submesh is looked up again only after they do.
    if (current_ < submeshes_.size()) return submeshes_[current_];
    const auto state = std::make_tuple(object_, group_, material_);
    auto [it, inserted] = submeshOf_.try_emplace(state, submeshes_.size());
    if (inserted) {
      submeshes_.emplace_back();
      materials_.push_back(material_);
    }
    current_ = it->second;
    return submeshes_[current_];
  }

  MeshData Finish(std::vector<std::string>* submeshMaterials) {
    if (positions_.empty()) throw MeshFileError(source_, "no vertex positions");
    if (submeshes_.empty()) throw MeshFileError(source_, "no faces");

    MeshData mesh(std::filesystem::path(source_).stem().string());
    const size_t n = keys_.size();
    mesh.vertices.resize(n);
    mesh.normals.resize(n);
    std::vector<bool> hasNormal(n, false);
    bool anyUv = false;
    for (size_t i = 0; i < n; ++i) {
      const CornerKey& k = keys_[i];
      mesh.vertices[i] = positions_[static_cast<size_t>(k.v)];
      if (k.vn >= 0) {
        mesh.normals[i] = normals_[static_cast<size_t>(k.vn)];
        hasNormal[i] = true;
      }
      anyUv = anyUv || k.vt >= 0;
    }
    if (anyUv) {
      mesh.uv.resize(n, Vec2{0, 0});
      for (size_t i = 0; i < n; ++i)
        if (keys_[i].vt >= 0) mesh.uv[i] = uvs_[static_cast<size_t>(keys_[i].vt)];
    }
    mesh.SetSubMeshCount(static_cast<int>(submeshes_.size()));
    for (size_t s = 0; s < submeshes_.size(); ++s) mesh.SetTriangles(std::move(submeshes_[s]), static_cast<int>(s));
    meshfile::FillMissingNormals(mesh, hasNormal);
    mesh.RecalculateBounds();
    if (submeshMaterials) *submeshMaterials = materials_;
    return mesh;
  }

  const std::string& source_;
  size_t line_ = 0;
  std::vector<Vec3> positions_;
  std::vector<Vec2> uvs_;
  std::vector<Vec3> normals_;
  std::string object_, group_, material_;
  std::vector<int32_t> corners_;
  std::vector<int32_t> firstOf_;  // by position: the vertex of its first (vt, vn) pair, or -1
  std::unordered_map<CornerKey, int32_t, CornerHash> vertexOf_;
  std::vector<CornerKey> keys_;
  std::map<std::tuple<std::string, std::string, std::string>, size_t> submeshOf_;
  std::vector<std::vector<int32_t>> submeshes_;
  static constexpr size_t kNoSubmesh = ~size_t{0};
  size_t current_ = kNoSubmesh;
  std::vector<std::string> materials_;
};

}  // namespace

MeshData ParseObj(std::string_view text, const std::string& sourceName, std::vector<std::string>* submeshMaterials) {
  return ObjParser(sourceName).Parse(text, submeshMaterials);
}

std::shared_ptr<MeshData> LoadObj(const std::filesystem::path& path, std::vector<std::string>* submeshMaterials) {
  const std::vector<uint8_t> bytes = meshfile::ReadFileBytes(path);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return std::make_shared<MeshData>(ParseObj(text, path.string(), submeshMaterials));
}

}  // namespace core
