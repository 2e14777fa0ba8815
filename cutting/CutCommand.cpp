/*
 * Runs one plane cut from the command line: the words become options, a model is loaded, one of
 * its meshes is picked and cut, and the outcome is reported as text or JSON. Bad input travels as
 * InputError to a single handler in RunCutCommand, which prints the message and returns the
 * bad-input code; errors from loading, cutting and writing are rethrown as InputError to reach it.
 * The pieces are written before the report, so a failed write leaves nothing on the output stream.
 */
#include "cutting/CutCommand.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "core/mesh/GltfFile.h"
#include "core/mesh/ModelFile.h"
#include "cutting/MeshCut.h"

namespace MeshCutter {
namespace {

// Bad input: the message is for the user as it stands.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Accepts the text only if from_chars consumes all of it and the value is finite, so "1.5x", "nan"
// and "1e99" give nullopt. from_chars ignores the locale: the decimal separator is a point
// everywhere.
std::optional<float> ParseNumber(std::string_view text) {
  text = Trim(text);
  // from_chars takes a leading minus but no plus, so a plus is removed first; a lone "+" becomes
  // empty and is rejected below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float value = 0.0f;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

core::Vec3 ParseVec3(const std::string& text, std::string_view option) {
  float xyz[3] = {0, 0, 0};
  std::string_view rest = text;
  for (int i = 0; i < 3; ++i) {
    const size_t comma = rest.find(',');
    const bool last = i == 2;
    // The first two numbers must be followed by a comma and the third must not, so "1,2" fails at
    // i = 1 and "1,2,3,4" fails at i = 2.
    if (last != (comma == std::string_view::npos))
      throw InputError(fmt::format("{}: expected three numbers x,y,z, got '{}'", option, text));
    // For the third number comma is npos, and substr then takes the whole rest.
    const std::optional<float> value = ParseNumber(rest.substr(0, comma));
    if (!value) throw InputError(fmt::format("{}: '{}' is not a finite number x,y,z", option, text));
    xyz[i] = *value;
    if (!last) rest.remove_prefix(comma + 1);
  }
  return {xyz[0], xyz[1], xyz[2]};
}

// The chosen mesh with the joints of its skin. boneNames and boneParents run parallel, one entry
// per bind pose, or are both empty when no fitting skin was found. A parent is a position in these
// arrays, not a node index; -1 marks a joint without a parent among them.
struct PickedMesh {
  std::shared_ptr<const core::MeshData> mesh;
  std::vector<std::string> boneNames;
  std::vector<int> boneParents;
};

// An empty name picks the first mesh present; null entries are passed over. The index is needed
// besides the mesh because nodes refer to meshes by index.
PickedMesh PickMesh(const core::ModelFile& model, const std::string& file, const std::string& name) {
  int index = -1;
  for (size_t i = 0; i < model.meshes.size() && index < 0; ++i)
    if (model.meshes[i] && (name.empty() || model.meshes[i]->name == name)) index = static_cast<int>(i);
  if (index < 0) {
    if (name.empty()) throw InputError(file + ": no mesh");
    std::string names;
    for (const auto& m : model.meshes) names += (names.empty() ? "\"" : ", \"") + (m ? m->name : "") + "\"";
    throw InputError(fmt::format("{}: no mesh named \"{}\" (meshes: {})", file, name, names));
  }
  PickedMesh picked;
  picked.mesh = model.meshes[static_cast<size_t>(index)];
  // Joint names and parents come from the first skin a node draws this mesh with.
  for (const core::ModelNode& node : model.nodes) {
    if (node.mesh != index || node.skin < 0 || node.skin >= static_cast<int>(model.skins.size())) continue;
    const core::ModelSkin& skin = model.skins[static_cast<size_t>(node.skin)];
    // Joints and bind poses pair up by position, so with differing counts both arrays stay empty
    // and later nodes are not tried.
    if (skin.joints.size() != picked.mesh->bindposes.size()) break;
    for (int joint : skin.joints) {
      // An invalid joint still gets an entry, with an empty name and parent -1, so that the joints
      // after it keep their positions.
      const bool valid = joint >= 0 && joint < static_cast<int>(model.nodes.size());
      picked.boneNames.push_back(valid ? model.nodes[static_cast<size_t>(joint)].name : std::string());
      // Turns the parent's node index into a position in the skin. With joints {4, 7}, node 7
      // under node 4 and node 4 under node 2, the parents become {-1, 0}, since node 2 is not a
      // joint.
      int parent = -1;
      if (valid)
        for (size_t j = 0; j < skin.joints.size(); ++j)
          if (skin.joints[j] == model.nodes[static_cast<size_t>(joint)].parent) parent = static_cast<int>(j);
      picked.boneParents.push_back(parent);
    }
    break;
  }
  return picked;
}

// Copies the arrays instead of moving them, because the report counts the same piece after the
// file is written. Bind poses come from the source mesh, the weights from the piece.
std::shared_ptr<core::MeshData> PieceMeshData(const CutterMesh& piece, const core::MeshData& source, std::string name,
                                              bool skinned) {
  auto mesh = std::make_shared<core::MeshData>(std::move(name));
  mesh->vertices = piece.Vertices;
  mesh->normals = piece.Normals;
  mesh->uv = piece.UVs;
  if (skinned) {
    mesh->boneWeights = piece.BoneWeights;
    mesh->bindposes = source.bindposes;
  }
  mesh->SetSubMeshCount(piece.SubMeshCount());
  for (int s = 0; s < piece.SubMeshCount(); ++s) mesh->SetTriangles(piece.GetIndices(s), s);
  mesh->RecalculateBounds();
  return mesh;
}

struct PieceCounts {
  size_t vertices, triangles, submeshes, capTriangles;
};

// Relies on the cap being the last submesh; a piece without submeshes counts no cap triangles.
// Three indices make a triangle, so 42 indices count as 14.
PieceCounts Count(const CutterMesh& piece) {
  const int submeshes = piece.SubMeshCount();
  return {piece.Vertices.size(), piece.Triangles.size() / 3, static_cast<size_t>(submeshes),
          submeshes > 0 ? piece.GetIndices(submeshes - 1).size() / 3 : 0};
}

std::string FormatVec3(core::Vec3 v) { return fmt::format("({}, {}, {})", v.x, v.y, v.z); }

}  // namespace

int RunCutCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App cli{
      "Cuts a mesh by a plane into two capped pieces.\n"
      "The plane is in the mesh's own coordinates; a skinned mesh is cut in its rest pose.",
      "ragslice cut"};
  std::string meshPath, pointText, normalText, outPath, meshName;
  bool json = false;
  cli.add_option("MESH", meshPath, "OBJ or glTF (.gltf, .glb) file")->required();
  cli.add_option("--point", pointText, "A point of the plane: x,y,z")->required();
  cli.add_option("--normal", normalText, "Normal of the plane (not zero); piece 0 lies on its side: x,y,z")->required();
  cli.add_option("--mesh", meshName, "Cut the first mesh of this name (default: the first mesh)");
  cli.add_option("--out", outPath, "Write both pieces to this .glb file");
  cli.add_flag("--json", json, "Print one JSON object instead of the summary");

  try {
    // CLI11 takes the words last first.
    std::vector<std::string> words(args.rbegin(), args.rend());
    cli.parse(words);
  } catch (const CLI::CallForHelp&) {
    // CallForHelp derives from ParseError, so its handler has to come first; otherwise --help
    // would end with the bad-input code.
    out << cli.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "ragslice cut: " << e.what() << "\n";
    return kCutExitBadInput;
  }

  try {
    const core::Vec3 point = ParseVec3(pointText, "--point");
    const core::Vec3 normal = ParseVec3(normalText, "--normal");
    // Compares with a small length instead of zero, so a tiny normal such as 0,0,0.000001 is
    // refused too.
    if (normal.Magnitude() <= 1e-05f) throw InputError("--normal: the normal must not be zero");

    core::ModelFile model;
    try {
      model = core::LoadModel(meshPath);
    } catch (const std::exception& e) {
      throw InputError(e.what());
    }
    const PickedMesh picked = PickMesh(model, meshPath, meshName);
    const core::MeshData& source = *picked.mesh;
    // Both parts are needed: a mesh that has only weights or only bind poses is written as a
    // static one.
    const bool skinned = !source.boneWeights.empty() && !source.bindposes.empty();

    const CutterObject victim(picked.mesh, source.bindposes, source.name, source.bindposes.empty());
    const auto plane = std::make_shared<const CutterPlane>(point, normal);
    CutTimings timings;
    CutResult result;
    try {
      result = MeshCut().Cut(victim, plane, &timings);
    } catch (const std::exception& e) {
      throw InputError(e.what());
    }

    if (result && !outPath.empty()) {
      std::vector<core::GlbMesh> meshes;
      // Piece 0, on the side the normal points to, is the left one: a mesh named Cube gives "Cube
      // left" and "Cube right".
      for (size_t i = 0; i < 2; ++i)
        meshes.push_back({PieceMeshData((*result)[i], source, source.name + (i == 0 ? " left" : " right"), skinned),
                          skinned ? picked.boneNames : std::vector<std::string>{},
                          skinned ? picked.boneParents : std::vector<int>{}});
      try {
        core::WriteGlb(outPath, meshes);
      } catch (const std::exception& e) {
        throw InputError(e.what());
      }
    }

    const double cutMs = timings.total * 1e3, sliceMs = timings.slice * 1e3, capMs = timings.cap * 1e3;
    if (json) {
      // ordered_json keeps its keys in insertion order, so the order of the assignments below is
      // the order in the output.
      nlohmann::ordered_json doc;
      doc["result"] = result ? "cut" : "not separated";
      doc["pieces"] = nlohmann::ordered_json::array();
      if (result)
        for (const CutterMesh& piece : *result) {
          const PieceCounts c = Count(piece);
          doc["pieces"].push_back({{"vertices", c.vertices},
                                   {"triangles", c.triangles},
                                   {"submeshes", c.submeshes},
                                   {"cap_triangles", c.capTriangles}});
        }
      doc["cut_ms"] = cutMs;
      doc["slice_ms"] = sliceMs;
      doc["cap_ms"] = capMs;
      out << doc.dump() << "\n";
    } else {
      out << fmt::format("mesh \"{}\" from {}: {} vertices, {} triangles, {} submeshes{}\n", source.name, meshPath,
                         source.vertices.size(), source.TriangleCount(), source.SubMeshCount(),
                         skinned ? fmt::format(", skinned ({} bones)", source.bindposes.size()) : "");
      out << fmt::format("plane through {} with normal {}\n", FormatVec3(point), FormatVec3(normal));
      if (result) {
        for (size_t i = 0; i < 2; ++i) {
          const PieceCounts c = Count((*result)[i]);
          out << fmt::format("piece {} ({}): {} vertices, {} triangles ({} cap), {} submeshes\n", i,
                             i == 0 ? "normal side" : "other side", c.vertices, c.triangles, c.capTriangles,
                             c.submeshes);
        }
      } else {
        out << "not separated: the whole mesh lies on one side of the plane\n";
      }
      out << fmt::format("cut {:.3f} ms (slice {:.3f} ms, cap {:.3f} ms)\n", cutMs, sliceMs, capMs);
      if (result && !outPath.empty()) out << fmt::format("wrote {} (2 meshes)\n", outPath);
    }
    return result ? kCutExitCut : kCutExitNotSeparated;
  } catch (const InputError& e) {
    err << "ragslice cut: " << e.what() << "\n";
    return kCutExitBadInput;
  }
}

CLI::App* AddCutCommand(CLI::App& app) {
  CLI::App* cut = app.add_subcommand(
      "cut", "Cut a mesh by a plane: cut MESH --point x,y,z --normal x,y,z [--mesh NAME] [--out FILE.glb] [--json]");
  // The command parses its own words, so its errors keep its exit codes.
  cut->allow_extras();
  // Called without a name, this removes the subcommand's own help flag, so --help stays among the
  // extra words and RunCutCommand can answer it with the full usage.
  cut->set_help_flag();
  return cut;
}

}  // namespace MeshCutter
