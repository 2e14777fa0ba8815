/*
 * Runs the cut command from its words to an exit code. RunCutCommand parses the words into Options
 * and calls Run, which checks the options, loads the model, lists the meshes or carries the plane
 * into each chosen mesh's space, cuts there, welds the pieces, writes the scene if asked and
 * reports. Instances gives Run one entry per node that draws a mesh, and the results point back
 * into that list. Problems with the input travel as InputError up to RunCutCommand, which turns
 * them into a message and an exit code.
 */
#include "app/CutCommand.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>

#include "core/log/Log.h"
#include "core/mesh/GltfDocument.h"
#include "core/mesh/ModelFile.h"
#include "cutting/MeshCut.h"

namespace app {
namespace {

using core::Mat4;
using core::Vec3;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

// Bad input: the message is for the user as it stands.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Keeps the fraction, so a step of 250 microseconds reads 0.25.
double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Succeeds only if the whole trimmed text is one finite number, so "1.5x" and an empty text give
// nullopt. from_chars does not take a leading plus, hence its removal, but does accept "inf" and
// "nan", hence the isfinite test.
std::optional<float> ParseNumber(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float value = 0.0f;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Splits text into exactly count numbers or throws InputError; option only names the culprit in
// the message.
std::vector<float> ParseNumbers(const std::string& text, std::string_view option, size_t count) {
  std::vector<float> values;
  std::string_view rest = text;
  for (size_t i = 0; i < count; ++i) {
    const size_t comma = rest.find(',');
    const bool last = i + 1 == count;
    // Every number but the last must be followed by a comma, and the last must not be. With count
    // 3, "1,2" fails at the second number for want of a comma, and "1,2,3,4" fails at the third
    // for having one.
    if (last != (comma == std::string_view::npos))
      throw InputError(fmt::format("{}: expected {} numbers separated by commas, got '{}'", option, count, text));
    // For the last number comma is npos, and substr then takes all that is left.
    const std::optional<float> value = ParseNumber(rest.substr(0, comma));
    if (!value) throw InputError(fmt::format("{}: '{}' is not {} finite numbers", option, text, count));
    values.push_back(*value);
    if (!last) rest.remove_prefix(comma + 1);
  }
  return values;
}

Vec3 ParseVec3(const std::string& text, std::string_view option) {
  const std::vector<float> v = ParseNumbers(text, option, 3);
  return {v[0], v[1], v[2]};
}

// x, -y, +z and the like, or three numbers.
Vec3 ParseNormal(const std::string& text) {
  // The sign is stripped from this view only; text keeps it for the fallback below.
  std::string_view t = Trim(text);
  float sign = 1.0f;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    sign = t.front() == '-' ? -1.0f : 1.0f;
    t.remove_prefix(1);
  }
  if (t == "x" || t == "X") return Vec3(sign, 0, 0);
  if (t == "y" || t == "Y") return Vec3(0, sign, 0);
  if (t == "z" || t == "Z") return Vec3(0, 0, sign);
  // Parses the untouched text, so "-1,0,0" keeps its minus although t has lost it.
  return ParseVec3(text, "--normal");
}

std::string FormatVec3(Vec3 v) { return fmt::format("({}, {}, {})", v.x, v.y, v.z); }
Json JsonVec3(Vec3 v) { return Json::array({v.x, v.y, v.z}); }

// Axis-aligned bounds that grow point by point. It starts inside out, with lo at plus and hi at
// minus infinity, so the first point added sets both corners without a special case.
struct Box {
  Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  void Add(Vec3 p) {
    lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
  void Add(const Box& b) {
    // Adding the corners of an empty box would stretch this one to infinity.
    if (b.Empty()) return;
    Add(b.lo);
    Add(b.hi);
  }
  // Looking at x is enough, since Add updates the three axes together. The negated form also
  // reports empty if a bound were NaN.
  bool Empty() const { return !(lo.x <= hi.x); }
  Vec3 Centre() const { return (lo + hi) * 0.5f; }
  Json ToJson() const {
    // JSON has no infinities, so an empty box becomes null.
    if (Empty()) return nullptr;
    return Json{{"min", JsonVec3(lo)}, {"max", JsonVec3(hi)}};
  }
};

// One mesh as a node draws it.
struct Instance {
  int node = -1;
  int mesh = -1;
  std::string path;  // node names from the root, "/"-separated
  Mat4 meshToWorld;  // where the node draws the mesh's vertices
  bool skinned = false;
};

// Lists the drawn meshes in node order. A mesh that two nodes draw gives two entries with their
// own matrices, and is later cut once for each. Nodes whose mesh index is out of range or whose
// mesh is null are skipped, so later code may index model.meshes with an entry's mesh without
// checking again.
std::vector<Instance> Instances(const core::ModelFile& model) {
  const std::vector<Mat4> world = model.NodeWorldMatrices();
  std::vector<Instance> out;
  for (size_t n = 0; n < model.nodes.size(); ++n) {
    const core::ModelNode& node = model.nodes[n];
    if (node.mesh < 0 || static_cast<size_t>(node.mesh) >= model.meshes.size() || !model.meshes[node.mesh]) continue;
    Instance in;
    in.node = static_cast<int>(n);
    in.mesh = node.mesh;
    std::vector<std::string> names;
    // Climbs from the node to its root, so the names come out leaf first and are joined in reverse
    // below. An unnamed node 3 under "root" gives "root/node3".
    for (int at = static_cast<int>(n); at >= 0; at = model.nodes[static_cast<size_t>(at)].parent) {
      const std::string& name = model.nodes[static_cast<size_t>(at)].name;
      names.push_back(name.empty() ? fmt::format("node{}", at) : name);
      // Ends the climb if parent links form a loop: a proper chain cannot hold more names than
      // there are nodes.
      if (names.size() > model.nodes.size()) break;
    }
    for (auto it = names.rbegin(); it != names.rend(); ++it) in.path += (in.path.empty() ? "" : "/") + *it;
    // Stands for unskinned meshes, and for skinned ones whose chosen joint turns out to be
    // unusable.
    in.meshToWorld = world[n];
    const core::MeshData& mesh = *model.meshes[static_cast<size_t>(node.mesh)];
    // A skinned mesh lies where its skeleton puts it. In the bind pose every joint carries it the
    // same way; in another pose the joint that carries most of it tells where.
    if (node.skin >= 0 && static_cast<size_t>(node.skin) < model.skins.size() && !mesh.boneWeights.empty() &&
        !mesh.bindposes.empty()) {
      const core::ModelSkin& skin = model.skins[static_cast<size_t>(node.skin)];
      // Sums the weight each bone carries over all vertices. Weights with an index outside the
      // bind poses are left out, and on a tie max_element picks the lowest bone.
      std::vector<double> carried(mesh.bindposes.size(), 0.0);
      for (const core::SkinWeight& w : mesh.boneWeights)
        for (size_t k = 0; k < 4; ++k)
          if (w.boneIndex[k] >= 0 && static_cast<size_t>(w.boneIndex[k]) < carried.size())
            carried[static_cast<size_t>(w.boneIndex[k])] += w.weight[k];
      const auto bone = static_cast<size_t>(std::max_element(carried.begin(), carried.end()) - carried.begin());
      if (bone < skin.joints.size() && skin.joints[bone] >= 0 &&
          static_cast<size_t>(skin.joints[bone]) < world.size()) {
        // The bind pose takes a vertex from mesh space to the joint's space, and the joint's world
        // matrix takes it on to the world. The node's own matrix plays no part here.
        in.meshToWorld = world[static_cast<size_t>(skin.joints[bone])] * mesh.bindposes[bone];
        in.skinned = true;
      }
    }
    out.push_back(std::move(in));
  }
  return out;
}

// A null transform gives the bounds in the mesh's own space.
Box BoundsOf(const core::MeshData& mesh, const Mat4* transform) {
  Box b;
  for (const Vec3& v : mesh.vertices) b.Add(transform ? transform->MultiplyPoint3x4(v) : v);
  return b;
}

struct Piece {
  std::shared_ptr<core::MeshData> mesh;
  core::WeldedCounts counts;
  size_t capTriangles = 0;
  Box bounds;
};

// What became of one chosen instance. The instance pointer refers to an element of Run's instances
// vector, which must neither grow nor die while results are in use. If cut is false, pieces is
// empty; otherwise it holds the piece on the normal's side first and the other one second.
struct MeshResult {
  const Instance* instance = nullptr;
  Vec3 point, normal;  // the plane in the mesh's space
  bool cut = false;
  MeshCutter::CapReport report;
  MeshCutter::CutTimings timings;
  std::vector<Piece> pieces;
};

bool Finite(const MeshCutter::CutterMesh& piece) {
  auto finite = [](auto&& values) {
    for (const auto& v : values)
      if constexpr (requires { v.z; }) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
      } else {
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
      }
    return true;
  };
  return finite(piece.Vertices) && finite(piece.Normals) && finite(piece.UVs);
}

// Takes the piece's arrays (the cut result is spent) and welds them.
Piece MakePiece(MeshCutter::CutterMesh& cut, const core::MeshData& source, const std::string& name, bool skinned) {
  auto mesh = std::make_shared<core::MeshData>(name);
  // From here on the cut piece has lost its vertex arrays, so any check on them, such as Finite,
  // has to come before this call. Its index lists are still read below.
  mesh->vertices = std::move(cut.Vertices);
  mesh->normals = std::move(cut.Normals);
  mesh->uv = std::move(cut.UVs);
  if (skinned) {
    mesh->boneWeights = std::move(cut.BoneWeights);
    // Copied rather than moved, because both pieces need the same bind poses and the source mesh
    // stays in use.
    mesh->bindposes = source.bindposes;
  }
  mesh->SetSubMeshCount(cut.SubMeshCount());
  for (int s = 0; s < cut.SubMeshCount(); ++s) mesh->SetTriangles(cut.GetIndices(s), s);
  Piece piece;
  // Welding works on the mesh in place, so the cap count and the bounds below are taken afterwards
  // and describe the final piece.
  piece.counts = core::WeldMesh(*mesh);
  // The cap sits in the last submesh, after those that come from the source; Run relies on the
  // same order when it assigns materials.
  piece.capTriangles = mesh->GetTriangles(mesh->SubMeshCount() - 1).size() / 3;
  piece.bounds = BoundsOf(*mesh, nullptr);
  piece.mesh = std::move(mesh);
  return piece;
}

// Engine log lines (the slicer's) reach stderr only when asked for.
class QuietLog {
 public:
  explicit QuietLog(bool verbose) : quiet_(!verbose) {
    if (quiet_) core::Log::SetStderrEnabled(false);
  }
  // Runs on every way out of the scope, exceptions included. It switches the output on rather than
  // back to an earlier state, so nesting two quiet guards would end the silence with the inner
  // one.
  ~QuietLog() {
    if (quiet_) core::Log::SetStderrEnabled(true);
  }
  // A copy would switch the log on again when the first of the two is destroyed.
  QuietLog(const QuietLog&) = delete;
  QuietLog& operator=(const QuietLog&) = delete;

 private:
  bool quiet_;
};

// The words as parsed, still unchecked. An empty string means that the option was not given; Run
// decides what that leads to.
struct Options {
  std::string meshPath, pointText, normalText, outPath, meshName, capText = "exact", capColorText = "0.8,0.1,0.1";
  bool json = false, local = false, list = false, verbose = false;
};

// Does the whole command and returns its exit code. Options are checked before the model is
// loaded, so a typing mistake is reported without waiting for a large file. Nothing is written to
// disk until every chosen mesh has been cut, so a failure in a later mesh leaves no partly cut
// scene behind.
int Run(const Options& o, std::ostream& out) {
  const auto start = Clock::now();
  const std::optional<Vec3> point =
      o.pointText.empty() ? std::nullopt : std::optional<Vec3>(ParseVec3(o.pointText, "--point"));
  Vec3 normal;
  // Listing needs no plane, so only a cut insists on a normal.
  if (!o.list) {
    if (o.normalText.empty()) throw InputError("--normal is required (x,y,z or x, -y, +z, ...)");
    normal = ParseNormal(o.normalText);
    // The normal need not have unit length, but a length of 1e-05 or less is taken as zero because
    // it gives no usable direction.
    if (normal.Magnitude() <= 1e-05f &&
        std::max({std::fabs(normal.x), std::fabs(normal.y), std::fabs(normal.z)}) <= 1e-05f)
      throw InputError("--normal: the normal must not be zero");
  }
  MeshCutter::CapMode mode = MeshCutter::CapMode::Exact;
  if (o.capText == "fan")
    mode = MeshCutter::CapMode::Fan;
  else if (o.capText != "exact")
    throw InputError(fmt::format("--cap: expected exact or fan, got '{}'", o.capText));
  const std::vector<float> rgb = ParseNumbers(o.capColorText, "--cap-color", 3);
  for (float c : rgb)
    if (c < 0.0f || c > 1.0f) throw InputError("--cap-color: each of r,g,b lies in 0..1");
  std::string outExt;
  if (!o.outPath.empty()) {
    outExt = std::filesystem::path(o.outPath).extension().string();
    // Lower case for the comparison only, so "Scene.GLB" is accepted and the file keeps the name
    // as given. The unsigned char parameter matters: tolower is undefined for negative values.
    std::transform(outExt.begin(), outExt.end(), outExt.begin(), [](unsigned char c) { return std::tolower(c); });
    if (outExt != ".glb" && outExt != ".gltf")
      throw InputError(fmt::format("--out: '{}' should end in .glb or .gltf", o.outPath));
  }

  core::ModelFile model;
  // Set only when there is a file to write. Loading through the document fills the model as well
  // and keeps the scene that the pieces are put into later.
  std::optional<core::GltfDocument> document;
  try {
    if (!o.outPath.empty())
      document = core::GltfDocument::Load(o.meshPath, model);
    else
      model = core::LoadModel(o.meshPath);
  } catch (const std::exception& e) {
    throw InputError(e.what());
  }
  const auto loaded = Clock::now();
  const std::vector<Instance> instances = Instances(model);

  if (o.list) {
    Json list = Json::array();
    for (const Instance& in : instances) {
      const core::MeshData& mesh = *model.meshes[static_cast<size_t>(in.mesh)];
      const Box b = BoundsOf(mesh, o.local ? nullptr : &in.meshToWorld);
      if (o.json) {
        list.push_back({{"mesh", mesh.name},
                        {"node", in.path},
                        {"vertices", mesh.vertices.size()},
                        {"triangles", mesh.TriangleCount()},
                        {"skinned", in.skinned},
                        {"bounds", b.ToJson()}});
      } else {
        out << fmt::format("\"{}\" node \"{}\": {} triangles{}, bounds {} .. {}\n", mesh.name, in.path,
                           mesh.TriangleCount(), in.skinned ? ", skinned" : "", FormatVec3(b.lo), FormatVec3(b.hi));
      }
    }
    if (o.json)
      out << Json{{"input", o.meshPath}, {"space", o.local ? "local" : "world"}, {"meshes", list}}.dump() << "\n";
    // A listing that worked shares the exit code of a successful cut, zero.
    return kCutExitCut;
  }

  // Pointers into instances, in node order. The word "all" takes every entry, any other name takes
  // the entries whose mesh or node bears it, and no name takes the first entry.
  std::vector<const Instance*> chosen;
  if (o.meshName == "all") {
    for (const Instance& in : instances) chosen.push_back(&in);
  } else if (!o.meshName.empty()) {
    for (const Instance& in : instances)
      if (model.meshes[static_cast<size_t>(in.mesh)]->name == o.meshName ||
          model.nodes[static_cast<size_t>(in.node)].name == o.meshName)
        chosen.push_back(&in);
  } else if (!instances.empty()) {
    chosen.push_back(&instances.front());
  }
  if (chosen.empty()) {
    if (instances.empty()) throw InputError(o.meshPath + ": no mesh drawn by any node");
    std::string names;
    // Several nodes may draw the same mesh; the set keeps its name from being repeated in the
    // message.
    std::set<std::string> seen;
    for (const Instance& in : instances) {
      const std::string& name = model.meshes[static_cast<size_t>(in.mesh)]->name;
      if (seen.insert(name).second) names += (names.empty() ? "\"" : ", \"") + name + "\"";
    }
    throw InputError(fmt::format("{}: no mesh or node named \"{}\" (meshes: {})", o.meshPath, o.meshName, names));
  }

  // The default point: the centre of what is cut, in the plane's space.
  Vec3 worldPoint = point.value_or(Vec3::Zero());
  // One point shared by all chosen meshes, so that a single world plane cuts them together. With
  // --local each mesh gets its own centre in the loop below instead.
  if (!point && !o.local) {
    Box all;
    for (const Instance* in : chosen) all.Add(BoundsOf(*model.meshes[static_cast<size_t>(in->mesh)], &in->meshToWorld));
    worldPoint = all.Centre();
  }

  std::vector<std::string> notes;
  // Keeps each remark once, in the order of first appearance, however many meshes cause it.
  auto note = [&](const std::string& text) {
    if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.push_back(text);
  };
  std::vector<MeshResult> results;
  double cutMs = 0, sliceMs = 0, capMs = 0;
  for (const Instance* in : chosen) {
    const std::shared_ptr<core::MeshData>& source = model.meshes[static_cast<size_t>(in->mesh)];
    MeshResult r;
    r.instance = in;
    if (o.local) {
      r.point = point ? *point : BoundsOf(*source, nullptr).Centre();
      r.normal = normal;
    } else {
      // The plane moves to the mesh instead of the vertices moving to the world, so the pieces
      // stay in mesh space and fit under the same node. For a node that doubles x, the world point
      // (4,0,0) becomes (2,0,0) and the normal (1,1,0) becomes (2,1,0).
      const Mat4 toMesh = in->meshToWorld.Inverse();
      r.point = toMesh.MultiplyPoint3x4(worldPoint);
      // Normals go by the inverse transpose of the point transform.
      r.normal = in->meshToWorld.Transpose().MultiplyVector(normal);
      // A point that is no longer finite is taken to mean that the node's matrix has no inverse,
      // for instance after a scale of zero.
      if (!std::isfinite(r.point.x) || !std::isfinite(r.point.y) || !std::isfinite(r.point.z))
        throw InputError(fmt::format("node \"{}\" has a transform that cannot be inverted", in->path));
    }
    const auto m = static_cast<size_t>(in->mesh);
    // The loader may have filled in normals already. The source then no longer looks bare, and
    // this flag is what brings up the note.
    if (m < model.filledNormals.size() && model.filledNormals[m])
      note("meshes without normals got area-weighted normals");
    std::shared_ptr<const core::MeshData> victimMesh = source;
    if (source->normals.empty() || source->uv.empty()) {
      // The gaps are filled in a copy so that the model stays as loaded. The writing step depends
      // on that: it looks at the source's uv to decide whether the pieces get texture coordinates.
      auto filled = std::make_shared<core::MeshData>(*source);
      if (filled->normals.empty()) {
        filled->RecalculateNormals();
        note("meshes without normals got area-weighted normals");
      }
      if (filled->uv.empty()) {
        filled->uv.assign(filled->vertices.size(), core::Vec2(0, 0));
        note("meshes without texture coordinates got zero uvs");
      }
      victimMesh = filled;
    }
    // Asks only whether the mesh has skin data. The instance's own flag also requires a usable
    // skin on the node, and that one decides whether skin data is written.
    const bool skinned = !source->boneWeights.empty() && !source->bindposes.empty();
    const MeshCutter::CutterObject victim(victimMesh, source->bindposes, source->name, source->bindposes.empty());
    MeshCutter::CutResult cut;
    try {
      cut = MeshCutter::MeshCut().Cut(victim, std::make_shared<const MeshCutter::CutterPlane>(r.point, r.normal), mode,
                                      &r.timings, &r.report);
    } catch (const std::exception& e) {
      // Names the mesh, since with several chosen the bare message would not tell which one
      // failed.
      throw InputError(fmt::format("mesh \"{}\": {}", source->name, e.what()));
    }
    // The timings come in seconds and are added up over all chosen meshes as milliseconds.
    cutMs += r.timings.total * 1e3;
    sliceMs += r.timings.slice * 1e3;
    capMs += r.timings.cap * 1e3;
    if (cut) {
      // Checked before the pieces are welded, because MakePiece empties these arrays.
      for (size_t i = 0; i < 2; ++i)
        if (!Finite((*cut)[i]))
          throw InputError(fmt::format(
              "mesh \"{}\": the cut gives coordinates that are not finite (the mesh is too large for float)",
              source->name));
      // The two pieces weld at the same time.
      auto right = std::async(std::launch::async,
                              [&] { return MakePiece((*cut)[1], *source, source->name + " right", skinned); });
      // The two calls take different halves of the cut and only read the source, so they share
      // nothing that changes. Should this one throw, the future's destructor waits for the other
      // thread before cut goes away; get passes on an exception from that thread. Left is pushed
      // first, which keeps index 0 on the normal's side.
      r.pieces.push_back(MakePiece((*cut)[0], *source, source->name + " left", skinned));
      r.pieces.push_back(right.get());
      r.cut = true;
      if (r.report.OpenChains() > 0) note("the section is not closed in some meshes: open chains were left unfilled");
    }
    // Meshes that the plane misses are kept too, so that the report can say so.
    results.push_back(std::move(r));
  }
  const auto cutDone = Clock::now();
  const bool anyCut = std::any_of(results.begin(), results.end(), [](const MeshResult& r) { return r.cut; });

  std::string written;
  // If nothing was separated, no file is written even with --out.
  if (anyCut && document) {
    // One material serves the caps of all pieces.
    const int capMaterial = document->AddMaterial("cut cap", {rgb[0], rgb[1], rgb[2], 1.0f});
    for (const MeshResult& r : results) {
      if (!r.cut) continue;
      const core::MeshData& source = *model.meshes[static_cast<size_t>(r.instance->mesh)];
      std::vector<core::GltfDocument::Piece> pieces;
      for (const Piece& p : r.pieces) {
        core::GltfDocument::Piece piece;
        piece.name = p.mesh->name;
        piece.mesh = p.mesh;
        piece.welded = true;
        const size_t m = static_cast<size_t>(r.instance->mesh);
        if (m < model.submeshMaterials.size()) piece.materials = model.submeshMaterials[m];
        // Brings the list to exactly one entry per source submesh, with -1 for none, so that the
        // cap's material lands on the last slot. With two submeshes and the materials {4} the
        // piece ends up with {4, -1, capMaterial}.
        piece.materials.resize(static_cast<size_t>(source.SubMeshCount()), -1);
        piece.materials.push_back(capMaterial);
        // Zero coordinates that were filled in just for the cut stay out of the file.
        piece.writeUv = !source.uv.empty();
        piece.writeSkin = r.instance->skinned;
        pieces.push_back(std::move(piece));
      }
      document->ReplaceNodeMesh(r.instance->node, pieces);
    }
    try {
      // Saved once, after all nodes have their pieces, so the file holds every cut.
      document->Save(o.outPath);
    } catch (const std::exception& e) {
      throw InputError(e.what());
    }
    written = o.outPath;
  }
  const auto end = Clock::now();
  // Load time includes the option checks, and write time includes adding the material and
  // replacing the nodes. Without a written file the latter is reported as zero.
  const double loadMs = Ms(start, loaded), writeMs = written.empty() ? 0.0 : Ms(cutDone, end);

  if (o.json) {
    Json doc;
    doc["input"] = o.meshPath;
    doc["space"] = o.local ? "local" : "world";
    doc["cap_mode"] = mode == MeshCutter::CapMode::Exact ? "exact" : "fan";
    // With --local and no point there is no common point to report, hence null; each mesh's entry
    // below gives the plane it was really cut by.
    if (o.local)
      doc["plane"] = {{"point", point ? JsonVec3(*point) : Json(nullptr)}, {"normal", JsonVec3(normal)}};
    else
      doc["plane"] = {{"point", JsonVec3(worldPoint)}, {"normal", JsonVec3(normal)}};
    doc["result"] = anyCut ? "cut" : "not separated";
    Json meshes = Json::array();
    for (const MeshResult& r : results) {
      const core::MeshData& source = *model.meshes[static_cast<size_t>(r.instance->mesh)];
      Json m{{"mesh", source.name},
             {"node", r.instance->path},
             {"skinned", r.instance->skinned},
             {"plane", {{"point", JsonVec3(r.point)}, {"normal", JsonVec3(r.normal)}}},
             {"result", r.cut ? "cut" : "not separated"}};
      Json pieces = Json::array();
      for (size_t i = 0; i < r.pieces.size(); ++i) {
        const Piece& p = r.pieces[i];
        // Follows from the order in which the pieces were pushed: index 0 lies on the normal's
        // side.
        pieces.push_back({{"side", i == 0 ? "normal" : "other"},
                          {"vertices", p.counts.vertices},
                          {"triangles", p.counts.triangles},
                          {"cap_triangles", p.capTriangles},
                          {"submeshes", p.mesh->SubMeshCount()},
                          {"bounds", p.bounds.ToJson()}});
      }
      m["pieces"] = pieces;
      // The loop and chain counts are reported for exact caps only; in fan mode the key is absent.
      if (mode == MeshCutter::CapMode::Exact)
        m["cap"] = {{"loops", r.report.loops},
                    {"holes", r.report.holes},
                    {"open_chains", r.report.OpenChains()},
                    {"open_chain_lengths", r.report.openChainLengths}};
      meshes.push_back(std::move(m));
    }
    doc["meshes"] = std::move(meshes);
    doc["notes"] = notes;
    doc["load_ms"] = loadMs;
    doc["cut_ms"] = cutMs;
    doc["slice_ms"] = sliceMs;
    doc["cap_ms"] = capMs;
    doc["write_ms"] = writeMs;
    doc["output"] = written.empty() ? Json(nullptr) : Json(written);
    out << doc.dump() << "\n";
  } else {
    out << fmt::format("plane through {} with normal {} ({})\n",
                       FormatVec3(o.local && !point ? Vec3::Zero() : worldPoint), FormatVec3(normal),
                       o.local ? (point ? "mesh space" : "mesh space, through each mesh's centre") : "world space");
    for (const MeshResult& r : results) {
      const core::MeshData& source = *model.meshes[static_cast<size_t>(r.instance->mesh)];
      out << fmt::format("mesh \"{}\" (node \"{}\"): {} vertices, {} triangles, {} submeshes{}\n", source.name,
                         r.instance->path, source.vertices.size(), source.TriangleCount(), source.SubMeshCount(),
                         r.instance->skinned ? fmt::format(", skinned ({} bones)", source.bindposes.size()) : "");
      if (!r.cut) {
        out << "  not separated: the whole mesh lies on one side of the plane\n";
        continue;
      }
      for (size_t i = 0; i < r.pieces.size(); ++i) {
        const Piece& p = r.pieces[i];
        out << fmt::format("  piece {} ({}): {} vertices, {} triangles ({} cap), {} submeshes\n", i,
                           i == 0 ? "normal side" : "other side", p.counts.vertices, p.counts.triangles, p.capTriangles,
                           p.mesh->SubMeshCount());
      }
      if (mode == MeshCutter::CapMode::Exact) {
        std::string open;
        if (r.report.OpenChains() > 0) {
          std::string lengths;
          for (double l : r.report.openChainLengths)
            lengths += (lengths.empty() ? "" : ", ") + fmt::format("{:.4g}", l);
          open = fmt::format(", {} open chains left unfilled (lengths {})", r.report.OpenChains(), lengths);
        }
        out << fmt::format("  cap: {} loops, {} holes{}\n", r.report.loops, r.report.holes, open);
      }
    }
    for (const std::string& n : notes) out << "note: " << n << "\n";
    out << fmt::format("cut {:.3f} ms (slice {:.3f} ms, cap {:.3f} ms); load {:.1f} ms, write {:.1f} ms\n", cutMs,
                       sliceMs, capMs, loadMs, writeMs);
    if (!written.empty()) out << fmt::format("wrote {}\n", written);
  }
  // One separated mesh is enough for success, even if the plane misses the others.
  return anyCut ? kCutExitCut : kCutExitNotSeparated;
}

}  // namespace

// Parses, runs and turns failures into exit codes. InputError is the only exception caught around
// Run, so any failure the user can cause has to be thrown as one to get a message and
// kCutExitBadInput; others pass on to the caller.
int RunCutCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App cli{
      "Cuts meshes by a plane into two closed pieces and writes the scene with the pieces in place.\n"
      "The plane is in the scene's world coordinates (--local: each mesh's own); skinned meshes are cut in their "
      "rest pose.",
      "ragslice cut"};
  Options o;
  cli.add_option("MESH", o.meshPath, "OBJ or glTF (.gltf, .glb) file")->required();
  cli.add_option("--normal", o.normalText, "Normal of the plane, x,y,z or x, -y, +z, ...; piece 0 lies on its side")
      ->type_name("N");
  cli.add_option("--point", o.pointText, "A point of the plane, x,y,z (default: the centre of the meshes' bounds)")
      ->type_name("P");
  cli.add_option("--mesh", o.meshName,
                 "Cut this mesh, node or OBJ object (every one of that name); all: every mesh the "
                 "plane crosses (default: the first mesh)")
      ->type_name("NAME");
  cli.add_option("--out", o.outPath, "Write the scene with the pieces to FILE (.glb, or .gltf plus .bin)")
      ->type_name("FILE");
  cli.add_flag("--local", o.local, "The plane is in each mesh's own coordinates");
  cli.add_option("--cap", o.capText, "Caps: exact (closed, with holes; default) or fan (the game's)")
      ->type_name("MODE");
  cli.add_option("--cap-color", o.capColorText, "Base colour of the cap material, r,g,b in 0..1 (default 0.8,0.1,0.1)")
      ->type_name("RGB");
  cli.add_flag("--list", o.list,
               "List the meshes (an OBJ file's objects; name, node, triangles, bounds) and cut nothing");
  cli.add_flag("--json", o.json, "Print one JSON object instead of the summary");
  cli.add_flag("-v,--verbose", o.verbose, "Show the engine's log lines on stderr");
  cli.set_version_flag("--version", kCutVersion);

  try {
    // CLI11 takes the words last first.
    std::vector<std::string> words(args.rbegin(), args.rend());
    // Help and version requests arrive as exceptions derived from ParseError, so their handlers
    // must stay ahead of the general one, or --help would end as bad input.
    cli.parse(words);
  } catch (const CLI::CallForHelp&) {
    out << cli.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    out << kCutVersion << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    // After a failed parse o.json may not have been set yet, so the raw words are searched to
    // learn whether the caller expects JSON.
    const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
    if (json) out << Json{{"error", e.what()}}.dump() << "\n";
    err << "ragslice cut: " << e.what() << "\n";
    return kCutExitBadInput;
  }

  // Must outlive the call to Run; it is destroyed on return, after the error handlers.
  const QuietLog quiet(o.verbose);
  try {
    return Run(o, out);
  } catch (const InputError& e) {
    if (o.json) out << Json{{"error", e.what()}}.dump() << "\n";
    err << "ragslice cut: " << e.what() << "\n";
    return kCutExitBadInput;
  }
}

CLI::App* AddCutCommand(CLI::App& app) {
  CLI::App* cut = app.add_subcommand("cut",
                                     "Cut meshes by a plane: cut MESH --normal N [--point P] [--out FILE] ... "
                                     "(cut --help)");
  // The command parses its own words, so its errors keep its exit codes.
  cut->allow_extras();
  // Called without a name this removes the subcommand's help flag, so that --help is left among
  // the extras and reaches RunCutCommand. The pointer returned belongs to the parent app.
  cut->set_help_flag();
  return cut;
}

}  // namespace app
