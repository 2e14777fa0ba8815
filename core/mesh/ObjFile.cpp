/*
 * Reads OBJ text into meshes, either one for the whole file or one per object. Large texts are cut
 * at line ends and parsed by several threads into chunk records, which a single parser then
 * replays in file order; small texts, and those the chunk path gives up on, are parsed line by
 * line. Both paths feed the same state: the current object, group and material choose a submesh,
 * and each distinct corner becomes one vertex. A last step renumbers the vertices per object and
 * builds the meshes. The serial path alone knows line numbers, so the errors callers see come from
 * it.
 */
#include "core/mesh/ObjFile.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "core/mesh/MeshFileError.h"
#include "core/mesh/MeshFileUtil.h"

namespace core {
namespace {

// A carriage return counts as space, so lines ending in CR LF parse like the others. The line feed
// is absent because callers have already split the text at it.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Splits off the next whitespace-separated token; empty at the end of the line.
std::string_view NextToken(std::string_view& rest) {
  size_t i = 0;
  while (i < rest.size() && IsSpace(rest[i])) ++i;
  size_t j = i;
  while (j < rest.size() && !IsSpace(rest[j])) ++j;
  const std::string_view token = rest.substr(i, j - i);
  // The caller's view moves past the token, so repeated calls walk the line. Tokens point into the
  // original text and nothing is copied.
  rest.remove_prefix(j);
  return token;
}

// Used for names, which may hold spaces inside: only the ends are cut.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Corners of different objects never share a vertex: each object becomes a mesh of its own.
struct CornerKey {
  // Zero-based indices, with -1 for a vt or vn the corner does not have.
  int32_t v, vt, vn, object;
  bool operator==(const CornerKey&) const = default;
};

struct CornerHash {
  size_t operator()(const CornerKey& k) const {
    // The casts keep -1 at 32 bits; sign-extended, it would fill the upper half of h as well. The
    // final shift brings high bits down to where small tables look.
    uint64_t h = static_cast<uint32_t>(k.v);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(k.vt);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(k.vn);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(k.object);
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

// What one stretch of whole lines holds, read without the state of the lines before it: numbers
// parsed, face indices as written. The serial pass that follows resolves them in file order.
struct ObjChunk {
  // Stream entries: a face is a header (corners << 2 | has vt | has vn << 1) and per corner its
  // v, then vt and vn when the header has them (0: none); the other entries are these markers.
  static constexpr int32_t kCounts = -1;  // then the v, vt and vn counts of the chunk so far
  // Negative markers cannot be mistaken for a face header, which is never below zero.
  static constexpr int32_t kObject = -2;  // then an index into names
  static constexpr int32_t kGroup = -3;
  static constexpr int32_t kMaterial = -4;

  std::vector<Vec3> positions;
  std::vector<Vec2> uvs;
  std::vector<Vec3> normals;
  std::vector<int32_t> stream;
  // Views into the file's text, which has to outlive the chunk.
  std::vector<std::string_view> names;
  bool failed = false;  // a line the chunk reader does not take: the file is read serially instead
};

class ObjChunkReader {
 public:
  explicit ObjChunkReader(ObjChunk& out) : out_(out) {}

  // Lets no exception out: on a worker thread one would end the program. A failure leaves the
  // chunk partly filled, so its contents count only while failed is false.
  void Read(std::string_view text) {
    try {
      size_t pos = 0;
      while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        ReadLine(text.substr(pos, end - pos));
        pos = end + 1;
      }
    } catch (...) {
      // Malformed lines (and running out of memory) are reported by the serial reader.
      out_.failed = true;
    }
  }

 private:
  // Carries no message, because the serial reader parses the line again and words the error.
  struct Unread {};

  static float Float(std::string_view token) {
    if (token.empty()) throw Unread{};
    // from_chars takes a minus sign but no plus sign, so the plus is dropped first.
    if (token.front() == '+') token.remove_prefix(1);
    float value = 0;
    const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec != std::errc() || ptr != token.data() + token.size() || !std::isfinite(value)) throw Unread{};
    return value;
  }

  // Returns the index as written, because a negative one depends on counts from earlier chunks.
  // Zero is refused here, which leaves 0 free to mean "none" in the stream.
  static int32_t Index(std::string_view token) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    int32_t raw = 0;
    const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), raw);
    if (token.empty() || ec != std::errc() || ptr != token.data() + token.size() || raw == 0) throw Unread{};
    return raw;
  }

  // Has to accept the same lines as ObjParser::ParseLine and read them alike, or the result would
  // depend on the thread count. Being stricter only costs a serial read.
  void ReadLine(std::string_view line) {
    std::string_view rest = line;
    const std::string_view key = NextToken(rest);
    if (key.empty() || key.front() == '#') return;
    if (key == "v") {
      const float x = Float(NextToken(rest));
      const float y = Float(NextToken(rest));
      const float z = Float(NextToken(rest));
      out_.positions.push_back({x, y, z});
    } else if (key == "vt") {
      const float u = Float(NextToken(rest));
      const std::string_view vToken = NextToken(rest);
      const float v = vToken.empty() ? 0.0f : Float(vToken);
      out_.uvs.push_back({u, v});
    } else if (key == "vn") {
      const float x = Float(NextToken(rest));
      const float y = Float(NextToken(rest));
      const float z = Float(NextToken(rest));
      out_.normals.push_back({x, y, z});
    } else if (key == "f") {
      ReadFace(rest);
    } else if (key == "o") {
      Name(ObjChunk::kObject, Trim(rest));
    } else if (key == "g") {
      Name(ObjChunk::kGroup, Trim(rest));
    } else if (key == "usemtl") {
      Name(ObjChunk::kMaterial, Trim(rest));
    }
  }

  // Writes two entries, the marker and the name's index, which ParseChunks reads back as a pair.
  void Name(int32_t kind, std::string_view name) {
    out_.stream.push_back(kind);
    out_.stream.push_back(static_cast<int32_t>(out_.names.size()));
    out_.names.push_back(name);
  }

  void ReadFace(std::string_view rest) {
    corners_.clear();
    bool anyVt = false, anyVn = false;
    for (std::string_view token = NextToken(rest); !token.empty(); token = NextToken(rest)) {
      // Splits v/vt/vn at up to two slashes. For "3//5" the rest after the first slash is "/5", so
      // vt is empty and vn is "5". "3/" is taken as a plain vertex, but "3/4/" is refused.
      const size_t s1 = token.find('/');
      const std::string_view vPart = token.substr(0, s1);
      std::string_view vtPart, vnPart;
      if (s1 != std::string_view::npos) {
        const std::string_view after = token.substr(s1 + 1);
        const size_t s2 = after.find('/');
        vtPart = after.substr(0, s2);
        if (s2 != std::string_view::npos) {
          vnPart = after.substr(s2 + 1);
          if (vnPart.empty()) throw Unread{};
        }
      }
      const std::array<int32_t, 3> corner{Index(vPart), vtPart.empty() ? 0 : Index(vtPart),
                                          vnPart.empty() ? 0 : Index(vnPart)};
      anyVt = anyVt || corner[1] != 0;
      anyVn = anyVn || corner[2] != 0;
      corners_.push_back(corner);
    }
    // Below 2^28 corners the count shifted left by two stays under 2^30, so the header fits an
    // int32_t and is not negative.
    if (corners_.size() < 3 || corners_.size() >= (size_t{1} << 28)) throw Unread{};
    const std::array<size_t, 3> counts{out_.positions.size(), out_.uvs.size(), out_.normals.size()};
    // Counts are written only when v, vt or vn lines came since the last face, so a run of faces
    // shares one record. They let the merge resolve negative indices and reject references to
    // elements defined further down.
    if (counts != counts_) {
      for (const size_t c : counts)
        if (c > static_cast<size_t>(std::numeric_limits<int32_t>::max())) throw Unread{};
      out_.stream.insert(out_.stream.end(), {ObjChunk::kCounts, static_cast<int32_t>(counts[0]),
                                             static_cast<int32_t>(counts[1]), static_cast<int32_t>(counts[2])});
      counts_ = counts;
    }
    // A quad with vt and vn gives 4 << 2 | 1 | 2 = 19, followed by 12 indices. If just one corner
    // has a vt, all corners store one, with 0 for the others, so that the stride stays fixed
    // within a face.
    out_.stream.push_back(static_cast<int32_t>(corners_.size() << 2) | (anyVt ? 1 : 0) | (anyVn ? 2 : 0));
    for (const std::array<int32_t, 3>& c : corners_) {
      out_.stream.push_back(c[0]);
      if (anyVt) out_.stream.push_back(c[1]);
      if (anyVn) out_.stream.push_back(c[2]);
    }
  }

  ObjChunk& out_;
  // Kept between faces to reuse its storage.
  std::vector<std::array<int32_t, 3>> corners_;
  // Starting at zero matches the merge, which assumes nothing defined in the chunk until a counts
  // record arrives.
  std::array<size_t, 3> counts_{0, 0, 0};
};

class ObjParser {
 public:
  // `splitObjects`: one mesh per `o` object; otherwise the whole file is one mesh.
  ObjParser(const std::string& source, bool splitObjects) : source_(source), splitObjects_(splitObjects) {
    // Object 0 always exists under the empty name, so objectIndex_ is valid before the first `o`
    // line. A later `o` without a name finds it again through objectOf_.
    objectNames_.emplace_back();  // faces before any `o` line, and those of an unnamed `o`
    objectOf_.emplace("", 0);
  }

  std::vector<ObjObject> Parse(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      // Counted before the line is parsed, so that messages number lines from 1.
      ++line_;
      ParseLine(text.substr(pos, end - pos));
      pos = end + 1;
    }
    return Finish();
  }

  // Reads the chunks' records in file order; the same state changes as Parse, line by line.
  // Returns nothing when a chunk could not be read (the file is then read serially).
  std::optional<std::vector<ObjObject>> ParseChunks(std::vector<ObjChunk>& chunks) {
    for (const ObjChunk& c : chunks)
      if (c.failed) return std::nullopt;
    size_t totalPositions = 0, totalUvs = 0, totalNormals = 0;
    for (const ObjChunk& c : chunks) {
      totalPositions += c.positions.size();
      totalUvs += c.uvs.size();
      totalNormals += c.normals.size();
    }
    positions_.reserve(totalPositions);
    uvs_.reserve(totalUvs);
    normals_.reserve(totalNormals);
    // The sizes are noted before the chunk's arrays are emptied, because the second loop needs
    // them to move its bases.
    std::vector<std::array<size_t, 3>> sizes;
    for (ObjChunk& c : chunks) {
      sizes.push_back({c.positions.size(), c.uvs.size(), c.normals.size()});
      positions_.insert(positions_.end(), c.positions.begin(), c.positions.end());
      uvs_.insert(uvs_.end(), c.uvs.begin(), c.uvs.end());
      normals_.insert(normals_.end(), c.normals.begin(), c.normals.end());
      c.positions = {};
      c.uvs = {};
      c.normals = {};
    }
    // All positions are in place already, so one entry each is made here and VertexFor has no need
    // to grow the table.
    firstOf_.assign(positions_.size(), -1);
    size_t basePositions = 0, baseUvs = 0, baseNormals = 0;
    for (size_t ci = 0; ci < chunks.size(); ++ci) {
      ObjChunk& c = chunks[ci];
      // Limits for the indices of this chunk. positions_ holds the whole file by now, so its size
      // would let a face refer to later lines. With 100 positions in earlier chunks and a count of
      // 8, the limit is 108 and index -1 gives 107.
      size_t nPositions = basePositions, nUvs = baseUvs, nNormals = baseNormals;
      const std::vector<int32_t>& st = c.stream;
      for (size_t i = 0; i < st.size();) {
        const int32_t head = st[i++];
        if (head == ObjChunk::kCounts) {
          nPositions = basePositions + static_cast<size_t>(st[i]);
          nUvs = baseUvs + static_cast<size_t>(st[i + 1]);
          nNormals = baseNormals + static_cast<size_t>(st[i + 2]);
          i += 3;
        } else if (head < 0) {
          // What is left below zero is one of the three name markers, followed by its index into
          // names.
          const std::string_view name = c.names[static_cast<size_t>(st[i++])];
          if (head == ObjChunk::kObject)
            OnObject(name);
          else if (head == ObjChunk::kGroup)
            OnGroup(name);
          else
            OnMaterial(name);
        } else {
          const auto n = static_cast<size_t>(head >> 2);
          const bool hasVt = (head & 1) != 0, hasVn = (head & 2) != 0;
          corners_.clear();
          for (size_t k = 0; k < n; ++k) {
            CornerKey key{ResolveRaw(st[i++], nPositions, "vertex"), -1, -1, objectIndex_};
            // The first st[i++] steps over the entry and tests it, then st[i - 1] reads it again.
            // The step must happen even for 0, or the rest of the stream would be read out of
            // place.
            if (hasVt && st[i++] != 0) key.vt = ResolveRaw(st[i - 1], nUvs, "texture coordinate");
            if (hasVn && st[i++] != 0) key.vn = ResolveRaw(st[i - 1], nNormals, "normal");
            corners_.push_back(VertexFor(key));
          }
          EmitFace();
        }
      }
      c.stream = {};
      // Moves the bases past everything the chunk defined, including elements after its last face
      // that no counts record mentions.
      basePositions += sizes[ci][0];
      baseUvs += sizes[ci][1];
      baseNormals += sizes[ci][2];
    }
    return Finish();
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw MeshFileError(source_, fmt::format("line {}: {}", line_, what));
  }

  float ParseFloat(std::string_view token, const char* what) const {
    if (token.empty()) Fail(fmt::format("{} has too few numbers", what));
    // A lone "+" becomes an empty token here and fails below as malformed.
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
    return ResolveRaw(raw, count, kind);
  }

  // Positive indices count from 1 and negative ones back from the newest element. With 8 defined,
  // 1 gives 0, 8 gives 7, -1 gives 7 and -8 gives 0, while 9 and -9 are out of range. Working in
  // long long keeps the sum from wrapping before the check.
  int32_t ResolveRaw(long long raw, size_t count, const char* kind) const {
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
      // A one-dimensional texture coordinate is allowed and gets v = 0; a second value that is
      // present still has to parse.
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
      OnObject(Trim(rest));
    } else if (key == "g") {
      OnGroup(Trim(rest));
    } else if (key == "usemtl") {
      OnMaterial(Trim(rest));
    }
    // Everything else (s, mtllib, l, p, curves, ...) carries nothing a MeshData holds.
  }

  // The name is part of the submesh key even when objects are not split, so an `o` line starts
  // another submesh there too. Clearing current_ makes the next face look its submesh up again.
  void OnObject(std::string_view name) {
    if (splitObjects_) SetObject(name);
    object_ = std::string(name);
    current_ = kNoSubmesh;
  }
  void OnGroup(std::string_view name) {
    group_ = std::string(name);
    current_ = kNoSubmesh;
  }
  void OnMaterial(std::string_view name) {
    material_ = std::string(name);
    current_ = kNoSubmesh;
  }

  // Resolves against what has been read up to this line, so references to later elements fail.
  // Vertices are made before the corner count is checked, which does no harm as a failure abandons
  // the whole parse.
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
      CornerKey key{ResolveIndex(vPart, positions_.size(), "vertex"), -1, -1, objectIndex_};
      if (!vtPart.empty()) key.vt = ResolveIndex(vtPart, uvs_.size(), "texture coordinate");
      if (!vnPart.empty()) key.vn = ResolveIndex(vnPart, normals_.size(), "normal");
      corners_.push_back(VertexFor(key));
    }
    if (corners_.size() < 3) Fail(fmt::format("face has {} corners, at least three needed", corners_.size()));
    EmitFace();
  }

  // Cuts the polygon into a fan around its first corner and keeps its winding: corners 0, 1, 2, 3
  // give (0, 1, 2) and (0, 2, 3). A face of n corners adds n - 2 triangles.
  void EmitFace() {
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
    // In the serial read positions keep arriving between faces, so the table catches up here, with
    // -1 for positions not used yet.
    if (firstOf_.size() < positions_.size()) firstOf_.resize(positions_.size(), -1);
    const int32_t first = firstOf_[v];
    // The whole key is compared, object included, so a position shared by two objects takes the
    // hash map for the second one.
    if (first >= 0 && keys_[static_cast<size_t>(first)] == key) return first;
    if (first < 0) {
      if (keys_.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        Fail("more distinct vertices than a mesh can index");
      firstOf_[v] = static_cast<int32_t>(keys_.size());
      keys_.push_back(key);
      return firstOf_[v];
    }
    // The proposed number is the next free place in keys_, and a key found earlier keeps its own.
    // Every new vertex is also pushed to keys_, which holds the number and the place equal.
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
    // Going back to an earlier object, group and material continues that submesh instead of
    // opening another. materials_ and submeshObject_ grow together with submeshes_, so one index
    // serves all three.
    auto [it, inserted] = submeshOf_.try_emplace(state, submeshes_.size());
    if (inserted) {
      submeshes_.emplace_back();
      materials_.push_back(material_);
      submeshObject_.push_back(objectIndex_);
    }
    current_ = it->second;
    return submeshes_[current_];
  }

  // Objects are looked up only on `o` lines; a name seen before goes back to its object.
  void SetObject(std::string_view name) {
    // The number offered is the next place in objectNames_, used only if the name is new.
    const auto [it, inserted] = objectOf_.try_emplace(std::string(name), static_cast<int32_t>(objectNames_.size()));
    if (inserted) objectNames_.emplace_back(name);
    objectIndex_ = it->second;
  }

  // Turns the file-wide vertices and submeshes into one mesh per object with faces. It moves the
  // triangle lists out, so it can run just once per parser.
  std::vector<ObjObject> Finish() {
    if (positions_.empty()) throw MeshFileError(source_, "no vertex positions");
    if (submeshes_.empty()) throw MeshFileError(source_, "no faces");

    // Each vertex belongs to one object; its index there keeps the file's order of first use.
    const size_t n = keys_.size();
    const size_t objectCount = objectNames_.size();
    std::vector<int32_t> local(n);
    std::vector<int32_t> vertexCount(objectCount, 0);
    bool fileHasNormals = false;
    for (size_t i = 0; i < n; ++i) {
      // Numbers vertices separately per object: if vertices 0, 1, 2 belong to objects 0, 1, 0,
      // their local numbers are 0, 0, 1.
      local[i] = vertexCount[static_cast<size_t>(keys_[i].object)]++;
      fileHasNormals = fileHasNormals || keys_[i].vn >= 0;
    }

    // Meshes in the order their objects first got faces.
    std::vector<int32_t> meshOf(objectCount, -1);
    std::vector<ObjObject> objects;
    for (const int32_t o : submeshObject_) {
      // Objects are reached through their submeshes, so one without faces gets no mesh and keeps
      // -1. No vertex points to such an object, since vertices come from faces alone.
      if (meshOf[static_cast<size_t>(o)] >= 0) continue;
      meshOf[static_cast<size_t>(o)] = static_cast<int32_t>(objects.size());
      const std::string& name = objectNames_[static_cast<size_t>(o)];
      ObjObject& object = objects.emplace_back();
      // The unnamed object takes the file's name without its extension. That is also the name of
      // the single mesh when objects are not split, as objectIndex_ then stays 0.
      object.mesh = std::make_shared<MeshData>(name.empty() ? std::filesystem::path(source_).stem().string() : name);
      const auto count = static_cast<size_t>(vertexCount[static_cast<size_t>(o)]);
      object.mesh->vertices.resize(count);
      object.mesh->normals.resize(count);
    }
    std::vector<std::vector<bool>> hasNormal(objects.size());
    std::vector<bool> anyUv(objects.size(), false);
    for (size_t m = 0; m < objects.size(); ++m) hasNormal[m].assign(objects[m].mesh->vertices.size(), false);
    for (size_t i = 0; i < n; ++i) {
      const CornerKey& k = keys_[i];
      const auto m = static_cast<size_t>(meshOf[static_cast<size_t>(k.object)]);
      MeshData& mesh = *objects[m].mesh;
      const auto at = static_cast<size_t>(local[i]);
      mesh.vertices[at] = positions_[static_cast<size_t>(k.v)];
      if (k.vn >= 0) {
        mesh.normals[at] = normals_[static_cast<size_t>(k.vn)];
        hasNormal[m][at] = true;
      } else {
        // fileHasNormals looks at the whole file: where no face corner has a normal, the flag
        // stays false although every normal is computed.
        objects[m].filledNormals = fileHasNormals;
      }
      // Texture coordinates get their storage at the first vertex that has one; vertices of the
      // same mesh without any keep (0, 0).
      if (k.vt >= 0 && !anyUv[m]) {
        anyUv[m] = true;
        mesh.uv.resize(mesh.vertices.size(), Vec2{0, 0});
      }
      if (k.vt >= 0) mesh.uv[at] = uvs_[static_cast<size_t>(k.vt)];
    }
    // Submeshes keep their order of first use within each object.
    std::vector<int> submeshCount(objects.size(), 0);
    // Counts first, because the number of submeshes is set on each mesh before its triangles. The
    // array is then zeroed and serves as the next free slot per mesh.
    for (const int32_t o : submeshObject_) ++submeshCount[static_cast<size_t>(meshOf[static_cast<size_t>(o)])];
    for (size_t m = 0; m < objects.size(); ++m) objects[m].mesh->SetSubMeshCount(submeshCount[m]);
    std::fill(submeshCount.begin(), submeshCount.end(), 0);
    for (size_t s = 0; s < submeshes_.size(); ++s) {
      const auto m = static_cast<size_t>(meshOf[static_cast<size_t>(submeshObject_[s])]);
      std::vector<int32_t>& tris = submeshes_[s];
      // Triangles hold file-wide vertex numbers up to here and must become local ones before the
      // mesh takes them.
      for (int32_t& t : tris) t = local[static_cast<size_t>(t)];
      objects[m].mesh->SetTriangles(std::move(tris), submeshCount[m]++);
      objects[m].submeshMaterials.push_back(materials_[s]);
    }
    for (size_t m = 0; m < objects.size(); ++m) {
      // Comes after SetTriangles, as area-weighted normals are worked out from the mesh's faces.
      // hasNormal marks the vertices whose normal the file gave.
      meshfile::FillMissingNormals(*objects[m].mesh, hasNormal[m]);
      objects[m].mesh->RecalculateBounds();
    }
    return objects;
  }

  // A reference, so the caller's string has to outlive the parser.
  const std::string& source_;
  const bool splitObjects_;
  size_t line_ = 0;
  std::vector<Vec3> positions_;
  std::vector<Vec2> uvs_;
  std::vector<Vec3> normals_;
  std::string object_, group_, material_;
  std::vector<int32_t> corners_;
  std::vector<int32_t> firstOf_;  // by position: the vertex of its first (vt, vn) pair, or -1
  std::unordered_map<CornerKey, int32_t, CornerHash> vertexOf_;
  // By vertex number: the corner it stands for. Finish reads positions, texture coordinates and
  // normals through it.
  std::vector<CornerKey> keys_;
  std::map<std::tuple<std::string, std::string, std::string>, size_t> submeshOf_;
  std::vector<std::vector<int32_t>> submeshes_;
  static constexpr size_t kNoSubmesh = ~size_t{0};
  size_t current_ = kNoSubmesh;
  std::vector<std::string> materials_;
  std::vector<int32_t> submeshObject_;    // by submesh: its object
  std::vector<std::string> objectNames_;  // by object; "" for faces before any `o`
  std::map<std::string, int32_t, std::less<>> objectOf_;
  int32_t objectIndex_ = 0;
};

// Large files are cut into stretches of whole lines read in parallel; the records are then
// taken in file order, so the result is the serial reader's. Any line the chunk reader does not
// take sends the whole file to the serial reader, which reports it.
std::vector<ObjObject> ParseText(std::string_view text, const std::string& source, bool splitObjects,
                                 unsigned threads) {
  if (threads > 1) {
    std::vector<std::string_view> parts;
    // Rounding up gives at least one byte per step and at most `threads` parts: 100 bytes on 4
    // threads make steps of 26.
    const size_t step = text.size() / threads + 1;
    for (size_t begin = 0; begin < text.size();) {
      size_t end = std::min(text.size(), begin + step);
      // The search starts at the last byte of the step, so a line feed there ends the part at
      // once. Otherwise the part grows to the end of its line, and no line is split between two
      // readers.
      const size_t newline = text.find('\n', end == 0 ? 0 : end - 1);
      end = newline == std::string_view::npos ? text.size() : newline + 1;
      parts.push_back(text.substr(begin, end - begin));
      begin = end;
    }
    // Sized in full before any thread starts, because the workers hold references into it. Each
    // one writes to its own chunk, so no lock is needed.
    std::vector<ObjChunk> chunks(parts.size());
    std::vector<std::thread> workers;
    try {
      // Starts at 1, as the calling thread reads part 0 itself below.
      for (size_t i = 1; i < parts.size(); ++i)
        workers.emplace_back([&, i] { ObjChunkReader(chunks[i]).Read(parts[i]); });
    } catch (const std::system_error&) {
      // No threads to be had: those not started are read here.
      for (size_t i = workers.size() + 1; i < parts.size(); ++i) ObjChunkReader(chunks[i]).Read(parts[i]);
    }
    if (!parts.empty()) ObjChunkReader(chunks[0]).Read(parts[0]);
    // All chunks must be complete before the merge looks at them. Since Read lets no exception
    // out, this thread gets here after its own part.
    for (std::thread& w : workers) w.join();
    try {
      if (auto objects = ObjParser(source, splitObjects).ParseChunks(chunks)) return std::move(*objects);
    } catch (const MeshFileError&) {
      // Reported with its line by the serial reader.
    }
  }
  // Uses a new parser, because a merge that threw has left its own half filled.
  return ObjParser(source, splitObjects).Parse(text);
}

// One thread per started 4 MiB, up to the core count and at most 8: 10 MiB asks for 3, and
// anything under 4 MiB is read serially. hardware_concurrency may return 0 when it cannot tell,
// hence the lower bound of 1.
unsigned ThreadsFor(std::string_view text) {
  constexpr size_t kBytesPerThread = size_t{4} << 20;
  const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  return static_cast<unsigned>(std::min<size_t>(cores, text.size() / kBytesPerThread + 1));
}

}  // namespace

namespace meshfile {
// The caller sets the thread count here, so even a short text can go through the chunk path.
std::vector<ObjObject> ParseObjObjectsThreaded(std::string_view text, const std::string& sourceName, bool splitObjects,
                                               unsigned threads) {
  return ParseText(text, sourceName, splitObjects, threads);
}
}  // namespace meshfile

MeshData ParseObj(std::string_view text, const std::string& sourceName, std::vector<std::string>* submeshMaterials) {
  // Without splitting there is exactly one object, and a text without positions or faces has
  // thrown by now, so objects[0] exists. A null submeshMaterials means the names are not wanted.
  std::vector<ObjObject> objects = ParseText(text, sourceName, false, ThreadsFor(text));
  if (submeshMaterials) *submeshMaterials = std::move(objects[0].submeshMaterials);
  return std::move(*objects[0].mesh);
}

std::shared_ptr<MeshData> LoadObj(const std::filesystem::path& path, std::vector<std::string>* submeshMaterials) {
  // bytes must stay in scope while text is parsed, since text and the chunk names only view it.
  // The meshes and material names returned hold their own copies.
  const meshfile::FileBytes bytes(path);
  const std::string_view text = bytes.Text();
  return std::make_shared<MeshData>(ParseObj(text, path.string(), submeshMaterials));
}

std::vector<ObjObject> ParseObjObjects(std::string_view text, const std::string& sourceName) {
  return ParseText(text, sourceName, true, ThreadsFor(text));
}

std::vector<ObjObject> LoadObjObjects(const std::filesystem::path& path) {
  const meshfile::FileBytes bytes(path);
  const std::string_view text = bytes.Text();
  // Parsing finishes before bytes goes out of scope, and the path doubles as the source name in
  // errors and for an unnamed object.
  return ParseObjObjects(text, path.string());
}

}  // namespace core
