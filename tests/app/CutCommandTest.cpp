// `ragslice cut` on generated OBJ and glTF files and, when present, on the
// shared real meshes: exit codes, the JSON shape, the written scene, and the
// glTF validator's verdict on the outputs.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/CutCommand.h"
#include "app/Run.h"
#include "core/log/Log.h"
#include "core/mesh/GltfDocument.h"
#include "core/mesh/GltfFile.h"
#include "core/mesh/ModelFile.h"
#include "cutting/MeshCut.h"
#include "cutting/ProceduralMesh.h"
#include "platform/ragdoll/Humanoid.h"
#include "tests/cutting/CutTestSupport.h"

namespace fs = std::filesystem;
using app::RunCutCommand;

namespace {

// The outcome of one in-process run. `code` starts at -1, which is none of the exit codes the
// tests expect (0, 2 and 3), so a result that was never filled in cannot pass for a real one.
struct CommandRun {
  int code = -1;
  std::string out, err;
};

// Calls the command directly, without a child process, and hands it string streams, so a test can
// check standard output and error text separately. `args` holds just the words after "ragslice
// cut"; neither the program name nor the subcommand belongs in it.
CommandRun RunCut(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  CommandRun run;
  run.code = RunCutCommand(args, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// A fresh folder per test, removed afterwards.
class CutCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Logging to stderr is switched off through a static call, so the setting outlives this
    // fixture; TearDown has to switch it on again for whatever runs next in the process.
    core::Log::SetStderrEnabled(false);
    std::string pattern = (fs::temp_directory_path() / "ragslice-cut-XXXXXX").string();
    // mkdtemp creates the folder and replaces the six X in the string's own buffer. `dir_` must
    // therefore be taken from `pattern` after the call; before it, the string is still the
    // template.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    fs::remove_all(dir_);
    core::Log::SetStderrEnabled(true);
  }

  // `name` must be relative: joining an absolute path with `/` would drop `dir_` and put the file
  // outside the folder that TearDown removes.
  fs::path Path(const std::string& name) const { return dir_ / name; }

  // Writes `mesh` as OBJ (positions, optional uvs, normals; one corner per vertex).
  std::string WriteObj(const core::MeshData& mesh, const std::string& name, bool withUvs = true) const {
    std::ofstream f(Path(name));
    for (const auto& v : mesh.vertices) f << fmt::format("v {} {} {}\n", v.x, v.y, v.z);
    // Faces below use one index for position, uv and normal, so with `withUvs` the mesh needs one
    // uv per vertex; otherwise the faces would refer to `vt` lines that were not written.
    if (withUvs)
      for (const auto& t : mesh.uv) f << fmt::format("vt {} {}\n", t.x, t.y);
    for (const auto& n : mesh.normals) f << fmt::format("vn {} {} {}\n", n.x, n.y, n.z);
    const auto tris = mesh.AllTriangles();
    for (size_t i = 0; i < tris.size(); i += 3) {
      f << "f";
      for (size_t k = 0; k < 3; ++k) {
        // OBJ counts from 1 and MeshData from 0. The triangle (0, 1, 2) becomes "f 1/1/1 2/2/2
        // 3/3/3", or "f 1//1 2//2 3//3" without uvs, where the empty middle field keeps the last
        // number a normal index.
        const int v = tris[i + k] + 1;
        f << (withUvs ? fmt::format(" {}/{}/{}", v, v, v) : fmt::format(" {}//{}", v, v));
      }
      f << "\n";
    }
    // The stream closes as the function returns, so the file is complete on disk by the time the
    // caller passes this path to the command.
    return Path(name).string();
  }

  // Three cells along each edge give 6 faces x 9 cells x 2 triangles = 108 triangles, the count
  // the --list test looks for. WriteObj writes no object name, so the mesh name "cube" that the
  // tests use comes from the file name; renaming the file breaks them.
  std::string CubeObj() const { return WriteObj(MeshCutter::ProceduralMesh::Cube(1.0f, 3), "cube.obj"); }

  // Set by SetUp and removed with its contents by TearDown. Some tests count the entries in it, so
  // a helper that leaves an extra file here changes their result.
  fs::path dir_;
};

// Checks that the first line break is also the last character, then parses. Malformed text makes
// parse throw, which ends the test as a failure. The ordered type is needed because Keys compares
// the order in which the command wrote its fields.
nlohmann::ordered_json ParseJson(const std::string& text) {
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
  return nlohmann::ordered_json::parse(text);
}

// Gives the keys in document order. This relies on ordered_json; the plain nlohmann::json type
// sorts its keys by name and would hide a change of order.
std::vector<std::string> Keys(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// Every closed piece of a written scene: welded vertices close it, and the
// signed volumes of the pieces add up to `whole`.
void ExpectClosedPieces(const core::ModelFile& written, double whole, size_t pieces) {
  // Counts the pieces met, because the checks in the loop pass trivially when no node matches; the
  // comparison with `pieces` at the end catches that.
  size_t found = 0;
  double sum = 0.0;
  for (const core::ModelNode& node : written.nodes) {
    // Pieces are recognised by the " left" or " right" in their node name. Nodes without a mesh
    // (the parents that gave theirs up) and objects that were not cut are passed over.
    if (node.mesh < 0 ||
        (node.name.find(" left") == std::string::npos && node.name.find(" right") == std::string::npos))
      continue;
    const core::MeshData& mesh = *written.meshes[static_cast<size_t>(node.mesh)];
    const std::vector<int32_t> tris = mesh.AllTriangles();
    EXPECT_TRUE(cuttest::IsClosed(mesh.vertices, tris, true)) << node.name;
    // An unwelded mesh has one vertex per triangle corner, so its vertex count equals its index
    // count. Fewer vertices than indices shows that corners share vertices.
    EXPECT_LT(mesh.vertices.size(), tris.size()) << node.name << ": written welded";
    for (const core::Vec3& n : mesh.normals) EXPECT_NEAR(n.Magnitude(), 1.0f, 1e-5f) << node.name;
    // Volumes are summed in the mesh's own space; node transforms are not applied. The two caps of
    // a cut face opposite ways, so what they contribute cancels out and the sum must equal the
    // uncut volume.
    sum += cuttest::SignedVolume(mesh.vertices, tris);
    ++found;
  }
  EXPECT_EQ(found, pieces);
  // The tolerance is relative to the size of the mesh, 0.00001 of its volume. fabs keeps it
  // positive if the winding of the source makes the signed volume negative.
  EXPECT_NEAR(sum, whole, 1e-5 * std::fabs(whole));
}

const fs::path kSourceDir = RAGSLICE_SOURCE_DIR;

// The validator's report on `file`: number of errors, and their codes; the
// test skips when node is absent.
struct Verdict {
  // Stays -1 when the node command exits with an error, and the script itself prints -1 when the
  // validator rejects the call. Neither case then reads as zero errors, which is what the tests
  // ask for.
  int errors = -1;
  std::string text;
};

// Writes a small script and its report beside `file`, runs node on them and reads the report back.
// It does not look for node or the validator itself, so callers test HaveValidator first. `file`
// should lie in the test's own folder, since both helper files stay there until TearDown.
Verdict Validate(const fs::path& file) {
  const fs::path validator = kSourceDir / "build/tools/node_modules/gltf-validator";
  const fs::path script = file.parent_path() / "validate.js";
  // The stream is a temporary that is destroyed at the end of this statement, so the script is
  // flushed and closed before node reads it. Dumping the path as JSON yields a quoted and escaped
  // string that is also a valid JavaScript literal. The resource function serves the separate .bin
  // file of a .gltf from the same folder.
  std::ofstream(script)
      << "const v = require(" << nlohmann::json(validator.string()).dump() << ");\n"
      << "const fs = require('fs'), path = require('path');\n"
      << "const file = process.argv[2];\n"
      << "v.validateBytes(new Uint8Array(fs.readFileSync(file)), {uri: file,\n"
      << "  externalResourceFunction: (u) => Promise.resolve(new Uint8Array(\n"
      << "    fs.readFileSync(path.join(path.dirname(file), decodeURIComponent(u)))))})\n"
      << ".then((r) => { console.log(r.issues.numErrors);\n"
      << "  for (const m of r.issues.messages) if (m.severity === 0) console.log(m.code, m.pointer, m.message); })\n"
      << ".catch((e) => { console.log(-1); console.log(String(e)); });\n";
  const fs::path report = file.parent_path() / "report.txt";
  const std::string command =
      fmt::format("node '{}' '{}' > '{}' 2>&1", script.string(), file.string(), report.string());
  Verdict v;
  if (std::system(command.c_str()) != 0) return v;
  std::ifstream in(report);
  in >> v.errors;
  // The number on the first line has been taken off the stream already, so this collects the rest:
  // one line for each error, used as the failure message.
  v.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return v;
}

// Starts a shell on every call and goes by its exit status, which is 0 when node was found and
// ran. Its output is discarded to keep the test log readable.
bool HaveNode() { return std::system("node --version > /dev/null 2>&1") == 0; }
// Node and the validator that scripts/tools.sh installs beside the build.
bool HaveValidator() { return HaveNode() && fs::exists(kSourceDir / "build/tools/node_modules/gltf-validator"); }

// A two-material mesh under a moved, turned and scaled parent: a box whose
// top half wears a second material.
fs::path WriteSceneGltf(const fs::path& path) {
  core::ModelFile model;
  auto box = std::make_shared<core::MeshData>(MeshCutter::ProceduralMesh::Cube(1.0f, 4));
  box->name = "crate";
  // Splits the box into two submeshes. The count has to match the two entries of
  // `submeshMaterials[0]` below, which give submesh 0 the material "wood" and submesh 1 "paint".
  MeshCutter::ProceduralMesh::SplitSubmeshes(*box, 2);
  model.meshes.push_back(box);
  model.materials = {"wood", "paint"};
  model.submeshMaterials = {{0, 1}};
  // The hierarchy is stored in both directions by index: node 0 lists child 1, and node 1 names
  // parent 0. Both must change together with the order of `model.nodes`.
  core::ModelNode parent;
  parent.name = "shelf";
  parent.translation = {5, 0, 0};
  parent.rotation = core::Quat::AngleAxis(90.0f, {0, 1, 0});
  parent.scale = {2, 2, 2};
  parent.children = {1};
  core::ModelNode child;
  child.name = "crate node";
  child.parent = 0;
  child.mesh = 0;
  // This offset is in the parent's space. Scaled by 2 it becomes (0, 2, 0), the turn about y
  // leaves it alone, and the parent's own offset brings the crate's centre to (5, 2, 0) in the
  // world. With edges of length 2 there, it spans x = 4 to 6.
  child.translation = {0, 1, 0};
  model.nodes = {parent, child};
  model.roots = {0};
  core::GltfDocument::FromModel(model).Save(path);
  return path;
}

TEST_F(CutCommandTest, CutsAnObjIntoClosedWeldedPiecesAndReportsJson) {
  const std::string obj = CubeObj();
  const std::string glb = Path("pieces.glb").string();
  const CommandRun run = RunCut({obj, "--point", "0,0.1,0", "--normal", "0.2,1,0", "--out", glb, "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << "quiet by default: " << run.err;
  const auto doc = ParseJson(run.out);
  // The full list is compared, order included, so adding, renaming or moving a top-level field of
  // the report needs a change here too.
  EXPECT_EQ(Keys(doc), (std::vector<std::string>{"input", "space", "cap_mode", "plane", "result", "meshes", "notes",
                                                 "load_ms", "cut_ms", "slice_ms", "cap_ms", "write_ms", "output"}));
  EXPECT_EQ(doc["result"], "cut");
  EXPECT_EQ(doc["cap_mode"], "exact");
  EXPECT_EQ(doc["output"], glb);
  ASSERT_EQ(doc["meshes"].size(), 1u);
  const auto& mesh = doc["meshes"][0];
  // A plane through a convex box leaves a single closed outline: one loop, no hole inside it and
  // no chain with loose ends.
  EXPECT_EQ(mesh["cap"]["loops"], 1);
  EXPECT_EQ(mesh["cap"]["holes"], 0);
  EXPECT_EQ(mesh["cap"]["open_chains"], 0);
  ASSERT_EQ(mesh["pieces"].size(), 2u);
  // Timings differ from run to run, so just their type and sign are checked.
  for (const auto& key : {"load_ms", "cut_ms", "slice_ms", "cap_ms", "write_ms"}) {
    ASSERT_TRUE(doc[key].is_number()) << key;
    EXPECT_GE(doc[key].get<double>(), 0.0) << key;
  }

  const core::ModelFile written = core::LoadGltf(glb);
  // The reference volume comes from the OBJ as the reader loads it, so the numbers rounded in its
  // text affect both sides of the comparison alike.
  const core::MeshData cube = *core::LoadModel(obj).meshes[0];
  ExpectClosedPieces(written, cuttest::SignedVolume(cube.vertices, cube.AllTriangles()), 2);
  // The file's node holds the two pieces as children; the counts are those written.
  ASSERT_EQ(written.nodes.size(), 3u);
  EXPECT_EQ(written.nodes[0].name, "cube");
  EXPECT_EQ(written.nodes[0].mesh, -1);
  EXPECT_EQ(written.nodes[0].children, (std::vector<int>{1, 2}));
  // Piece i of the report is node i + 1 of the file, because node 0 is the parent that held the
  // mesh. In each piece submesh 0 is the original surface and submesh 1 the cap.
  for (size_t i = 0; i < 2; ++i) {
    const core::MeshData& piece = *written.meshes[static_cast<size_t>(written.nodes[i + 1].mesh)];
    EXPECT_EQ(mesh["pieces"][i]["vertices"], piece.vertices.size());
    EXPECT_EQ(mesh["pieces"][i]["triangles"], piece.TriangleCount());
    EXPECT_EQ(piece.SubMeshCount(), 2) << "the mesh's primitive and the cap";
    // GetTriangles returns a flat index list, three entries per triangle, hence the division.
    EXPECT_EQ(mesh["pieces"][i]["cap_triangles"], piece.GetTriangles(1).size() / 3);
  }
  EXPECT_EQ(written.materials.back(), "cut cap");
}

TEST_F(CutCommandTest, SummaryShorthandsAndDefaults) {
  const std::string obj = CubeObj();
  // A shorthand normal, no point (the bounds centre), --mesh by node name, fan caps.
  const CommandRun run = RunCut({obj, "--normal", "-x", "--mesh", "cube", "--cap", "fan"});
  ASSERT_EQ(run.code, 0) << run.err;
  // The cube reaches from -0.5 to 0.5 on each axis, so the default point, its centre, is the
  // origin. The shorthand "-x" must be read as the value of --normal although it starts with a
  // dash.
  EXPECT_NE(run.out.find("plane through (0, 0, 0) with normal (-1, 0, 0)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("piece 0 (normal side): "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("piece 1 (other side): "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("cap:"), std::string::npos) << "fan caps report no loops";
  EXPECT_EQ(run.out.find("wrote"), std::string::npos) << "nothing written without --out";
  // Counts the directory entries: the OBJ written above is the one file that may be there after a
  // cut without --out.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "only the input";
  EXPECT_TRUE(run.err.empty()) << run.err;

  const CommandRun verbose = RunCut({obj, "--normal", "y", "-v"});
  EXPECT_EQ(verbose.code, 0);
  const CommandRun help = RunCut({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--normal"), std::string::npos);
  const CommandRun version = RunCut({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, std::string(app::kCutVersion) + "\n");

  const CommandRun list = RunCut({obj, "--list"});
  EXPECT_EQ(list.code, 0);
  EXPECT_NE(list.out.find("\"cube\" node \"cube\": 108 triangles, bounds (-0.5, -0.5, -0.5) .. (0.5, 0.5, 0.5)"),
            std::string::npos)
      << list.out;
}

TEST_F(CutCommandTest, PlaneThatMissesExitsThree) {
  const std::string obj = CubeObj();
  const std::string glb = Path("none.glb").string();
  // The cube ends at y = 0.5, so a plane at y = 5 has the whole mesh on one side. The report is
  // still printed with exit code 3, but its output field is null and no file may appear.
  const CommandRun json = RunCut({obj, "--point", "0,5,0", "--normal", "0,1,0", "--json", "--out", glb});
  EXPECT_EQ(json.code, 3) << json.err;
  const auto doc = ParseJson(json.out);
  EXPECT_EQ(doc["result"], "not separated");
  EXPECT_EQ(doc["meshes"][0]["result"], "not separated");
  EXPECT_TRUE(doc["meshes"][0]["pieces"].empty());
  EXPECT_TRUE(doc["output"].is_null());
  EXPECT_FALSE(fs::exists(glb));

  // The plane lies exactly in the top face. Its vertices count as the other side, which leaves
  // nothing on the normal side, so touching the mesh is not a cut.
  const CommandRun text = RunCut({obj, "--point", "0,0.5,0", "--normal", "0,1,0"});
  EXPECT_EQ(text.code, 3) << "points on the plane belong to the other side";
  EXPECT_NE(text.out.find("not separated"), std::string::npos);
}

TEST_F(CutCommandTest, BadInputExitsTwoWithAMessage) {
  const std::string obj = CubeObj();
  std::ofstream(Path("notes.txt")) << "hello\n";
  std::ofstream(Path("broken.obj")) << "v 0 0 zero\nf 1 2 3\n";
  std::ofstream(Path("fake.glb")) << "not a glb at all";
  std::ofstream(Path("offset.gltf")) << R"({"asset":{"version":"2.0"},"accessors":[{"byteOffset":-12}]})";
  // The parent folders do not exist, so the arguments are valid and the run can fail only when it
  // comes to writing the output.
  const std::string missingDir = Path("no/such/dir/out.glb").string();
  // Each row gives a trace name, the arguments, and a piece of text the error must contain: the
  // file name for a bad file, the option for a bad value. Rows that reuse `obj` have a readable
  // mesh, so the failure comes from the option under test.
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"missing file", {Path("absent.obj").string(), "--normal", "0,1,0"}, "absent.obj"},
      {"unknown extension", {Path("notes.txt").string(), "--normal", "0,1,0"}, "notes.txt"},
      {"malformed obj", {Path("broken.obj").string(), "--normal", "0,1,0"}, "broken.obj"},
      {"not a glb", {Path("fake.glb").string(), "--normal", "0,1,0"}, "fake.glb"},
      {"negative offset", {Path("offset.gltf").string(), "--normal", "0,1,0"}, "accessor 0: byteOffset is -12"},
      {"two numbers", {obj, "--point", "1,2", "--normal", "0,1,0"}, "--point"},
      {"four numbers", {obj, "--point", "1,2,3,4", "--normal", "0,1,0"}, "--point"},
      {"words", {obj, "--point", "a,b,c", "--normal", "0,1,0"}, "--point"},
      {"trailing text", {obj, "--point", "0,0,0x", "--normal", "0,1,0"}, "--point"},
      {"empty number", {obj, "--point", "0,,0", "--normal", "0,1,0"}, "--point"},
      {"not finite", {obj, "--normal", "nan,1,0"}, "--normal"},
      {"infinite", {obj, "--point", "inf,0,0", "--normal", "0,1,0"}, "--point"},
      {"bad shorthand", {obj, "--normal", "w"}, "--normal"},
      {"zero normal", {obj, "--normal", "0,0,0"}, "must not be zero"},
      {"tiny normal", {obj, "--normal", "1e-7,0,0"}, "must not be zero"},
      {"no normal", {obj, "--point", "0,0,0"}, "--normal"},
      {"no mesh argument", {"--normal", "0,1,0"}, "MESH"},
      {"unknown option", {obj, "--normal", "0,1,0", "--bogus"}, "--bogus"},
      {"no such mesh", {obj, "--normal", "0,1,0", "--mesh", "other"}, "no mesh or node named \"other\""},
      {"cap mode", {obj, "--normal", "0,1,0", "--cap", "round"}, "--cap"},
      {"cap colour", {obj, "--normal", "0,1,0", "--cap-color", "2,0,0"}, "--cap-color"},
      {"output kind", {obj, "--normal", "0,1,0", "--out", Path("x.obj").string()}, "--out"},
      {"unwritable output", {obj, "--normal", "0,1,0", "--out", missingDir}, "out.glb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandRun run = RunCut(c.args);
    EXPECT_EQ(run.code, 2);
    // Without --json a failed run must leave standard output empty, so a script that reads it
    // never takes an error message for a result.
    EXPECT_TRUE(run.out.empty()) << run.out;
    // rfind with start position 0 can match only at the very beginning, so this is a test for the
    // prefix.
    EXPECT_EQ(run.err.rfind("ragslice cut: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // With --json the error is an object too.
  const CommandRun json = RunCut({obj, "--normal", "0,0,0", "--json"});
  EXPECT_EQ(json.code, 2);
  // In JSON mode the message goes to standard output under "error", and here it is compared in
  // full, so a change of wording shows up.
  EXPECT_EQ(ParseJson(json.out)["error"], "--normal: the normal must not be zero");
  // The main command's parse errors exit 2 as well, not with CLI11's codes.
  const char* argv[] = {"ragslice", "--frames", "many"};
  EXPECT_EQ(app::Main(3, argv), 2);
}

TEST_F(CutCommandTest, HostileNumbersGiveCutsOrClearErrors) {
  const std::string obj = CubeObj();
  // A normal whose squared length overflows float still cuts.
  const CommandRun huge = RunCut({obj, "--normal", "3e19,4e19,0", "--point", "0,0,0", "--json"});
  EXPECT_EQ(huge.code, 0) << huge.out << huge.err;
  // Vertices at the edge of float: the cut would write values that are not finite.
  std::ofstream(Path("far.obj")) << "v -3e38 -3e38 0\nv 3e38 -3e38 0\nv 0 3e38 0\nv 0 0 3e38\n"
                                 << "f 1 3 2\nf 1 2 4\nf 2 3 4\nf 3 1 4\n";
  // Each coordinate fits in a float, but the difference between -3e38 and 3e38 is 6e38, which does
  // not. The command must report this and leave no output file, not write infinities.
  const CommandRun far =
      RunCut({Path("far.obj").string(), "--normal", "1,1,1", "--point", "0,0,0", "--out", Path("far.glb").string()});
  EXPECT_EQ(far.code, 2) << far.out;
  EXPECT_NE(far.err.find("not finite"), std::string::npos) << far.err;
  EXPECT_FALSE(fs::exists(Path("far.glb")));
}

TEST_F(CutCommandTest, MeshesWithoutNormalsOrUvsAreCutWithANote) {
  const core::MeshData cube = MeshCutter::ProceduralMesh::Cube(1.0f, 2);
  std::ofstream f(Path("bare.obj"));
  for (const auto& v : cube.vertices) f << fmt::format("v {} {} {}\n", v.x, v.y, v.z);
  const auto tris = cube.AllTriangles();
  // Faces name positions alone, so the reader gets neither uvs nor normals from the file.
  for (size_t i = 0; i < tris.size(); i += 3)
    f << fmt::format("f {} {} {}\n", tris[i] + 1, tris[i + 1] + 1, tris[i + 2] + 1);
  // The stream is still in scope when the command runs, so it has to be closed here; otherwise
  // part of the text could still sit in its buffer.
  f.close();
  const CommandRun run =
      RunCut({Path("bare.obj").string(), "--normal", "0,1,0.3", "--json", "--out", Path("bare.glb").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto doc = ParseJson(run.out);
  EXPECT_EQ(doc["notes"].size(), 1u) << "normals are made by the reader; uvs noted once";
  EXPECT_NE(doc["notes"][0].get<std::string>().find("zero uvs"), std::string::npos);
  const core::ModelFile written = core::LoadGltf(Path("bare.glb"));
  // The zero uvs mentioned in the note serve the cut itself and must not reach the output, where
  // they would look like real data.
  for (const auto& mesh : written.meshes) EXPECT_TRUE(mesh->uv.empty()) << "no made-up uvs are written";
}

// Two cubes side by side as the OBJ objects "near" and "far"; with `partialNormals`
// the second half of each object's faces comes without normals.
std::string WriteTwoObjects(const fs::path& path, bool partialNormals) {
  const core::MeshData cube = MeshCutter::ProceduralMesh::Cube(1.0f, 2);
  const auto tris = cube.AllTriangles();
  std::ofstream f(path);
  // OBJ numbers its vertices through the whole file and does not restart at each object. `base` is
  // the count written by earlier objects: the first face corner of "far" with vertex 0 is
  // `cube.vertices.size()` + 1.
  size_t base = 0;
  for (const auto& [name, dx] : {std::pair{"near", 0.0f}, std::pair{"far", 3.0f}}) {
    f << "o " << name << "\n";
    for (const auto& v : cube.vertices) f << fmt::format("v {} {} {}\n", v.x + dx, v.y, v.z);
    for (const auto& t : cube.uv) f << fmt::format("vt {} {}\n", t.x, t.y);
    for (const auto& n : cube.normals) f << fmt::format("vn {} {} {}\n", n.x, n.y, n.z);
    for (size_t i = 0; i < tris.size(); i += 3) {
      // `tris` holds three indices per triangle. The cube has 48 triangles, 144 indices, so with
      // `partialNormals` those starting below 72, the first 24 triangles, keep their normals and
      // the other 24 are written as "v/vt".
      const bool normals = !partialNormals || i < tris.size() / 2;
      f << "f";
      for (size_t k = 0; k < 3; ++k) {
        const size_t v = base + static_cast<size_t>(tris[i + k]) + 1;
        f << (normals ? fmt::format(" {}/{}/{}", v, v, v) : fmt::format(" {}/{}", v, v));
      }
      f << "\n";
    }
    base += cube.vertices.size();
  }
  return path.string();
}

TEST_F(CutCommandTest, ObjObjectsAreListedAndChosenByName) {
  const std::string obj = WriteTwoObjects(Path("two.obj"), false);
  const CommandRun list = RunCut({obj, "--list"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find("\"near\" node \"near\": 48 triangles"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\"far\" node \"far\": 48 triangles"), std::string::npos) << list.out;

  // The last row has an empty name, which means --mesh is left out altogether. In that case the
  // first object alone is cut.
  const struct {
    std::string mesh;
    std::vector<std::string> cut;
  } cases[] = {{"near", {"near"}}, {"far", {"far"}}, {"all", {"near", "far"}}, {"", {"near"}}};
  for (const auto& c : cases) {
    std::vector<std::string> args = {obj, "--normal", "y", "--json", "--out", Path("two.glb").string()};
    // An empty string must not be passed on as a mesh name, so the option and its value are added
    // together or not at all.
    if (!c.mesh.empty()) args.insert(args.end(), {"--mesh", c.mesh});
    const CommandRun run = RunCut(args);
    ASSERT_EQ(run.code, 0) << c.mesh << ": " << run.err;
    const auto doc = ParseJson(run.out);
    std::vector<std::string> cut;
    for (const auto& m : doc["meshes"]) {
      EXPECT_EQ(m["result"], "cut") << c.mesh;
      cut.push_back(m["mesh"]);
    }
    EXPECT_EQ(cut, c.cut) << c.mesh;
    EXPECT_TRUE(doc["notes"].empty()) << c.mesh << ": " << doc["notes"].dump();
    // The object left alone keeps its mesh; a cut one holds its two pieces.
    const core::ModelFile written = core::LoadGltf(Path("two.glb"));
    for (const core::ModelNode& node : written.nodes) {
      // The pieces are children of the object they came from and are skipped; just the top-level
      // nodes, one for each OBJ object, are checked.
      if (node.parent >= 0) continue;
      const bool wasCut = std::find(c.cut.begin(), c.cut.end(), node.name) != c.cut.end();
      EXPECT_EQ(node.mesh < 0, wasCut) << c.mesh << ": " << node.name;
      EXPECT_EQ(node.children.size(), wasCut ? 2u : 0u) << c.mesh << ": " << node.name;
    }
  }

  const CommandRun unknown = RunCut({obj, "--normal", "y", "--mesh", "middle"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_NE(unknown.err.find("no mesh or node named \"middle\" (meshes: \"near\", \"far\")"), std::string::npos)
      << unknown.err;
}

TEST_F(CutCommandTest, NormalsOnSomeFacesOnlyAreNotedOnce) {
  const std::string obj = WriteTwoObjects(Path("partial.obj"), true);
  const CommandRun run = RunCut({obj, "--normal", "y", "--mesh", "all", "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto doc = ParseJson(run.out);
  // Compares the whole array, so two objects that both lack some normals must share one entry, and
  // no other note may appear.
  EXPECT_EQ(doc["notes"], nlohmann::ordered_json({"meshes without normals got area-weighted normals"}));
  const CommandRun summary = RunCut({obj, "--normal", "y", "--mesh", "all"});
  const std::string note = "note: meshes without normals got area-weighted normals\n";
  const size_t at = summary.out.find(note);
  EXPECT_NE(at, std::string::npos) << summary.out;
  // Searches again from just past the first hit; a second copy of the line would be found here.
  EXPECT_EQ(summary.out.find(note, at + 1), std::string::npos) << "once: " << summary.out;
}

TEST_F(CutCommandTest, SceneKeepsMaterialsHierarchyAndPlacesThePieces) {
  const fs::path input = WriteSceneGltf(Path("scene.gltf"));
  // The crate sits at world x = 5 (scaled by 2, its node one unit up the
  // parent's turned y): a world plane x = 5.1 crosses it; so does the local
  // plane through its centre.
  for (const std::vector<std::string>& plane :
       {std::vector<std::string>{"--normal", "x", "--point", "5.1,2,0"}, {"--normal", "z", "--local"}}) {
    SCOPED_TRACE(plane[1]);
    std::vector<std::string> args = {input.string(), "--out", Path("cut.gltf").string(), "--json"};
    // The plane options differ per round: the first gives a world plane with a point, the second a
    // plane in the mesh's own space with the default point.
    args.insert(args.end(), plane.begin(), plane.end());
    const CommandRun run = RunCut(args);
    ASSERT_EQ(run.code, 0) << run.err << run.out;
    // A .gltf output keeps its buffer in a separate file with the same stem, so both must exist
    // before the scene can be loaded.
    ASSERT_TRUE(fs::exists(Path("cut.bin")));
    const core::ModelFile written = core::LoadGltf(Path("cut.gltf"));
    EXPECT_EQ(written.materials, (std::vector<std::string>{"wood", "paint", "cut cap"}));
    ASSERT_EQ(written.nodes.size(), 4u);
    EXPECT_EQ(written.nodes[0].name, "shelf");
    EXPECT_EQ(written.nodes[0].translation, core::Vec3(5, 0, 0));
    EXPECT_EQ(written.nodes[1].name, "crate node");
    EXPECT_EQ(written.nodes[1].children, (std::vector<int>{2, 3}));
    // The pieces keep the mesh's local coordinates and are placed by their parents, so their own
    // offset must be zero. Any other value would move them away from where the crate stood.
    EXPECT_EQ(written.nodes[2].translation, core::Vec3::Zero());
    for (int p = 2; p < 4; ++p) {
      const auto& mats = written.submeshMaterials[static_cast<size_t>(written.nodes[static_cast<size_t>(p)].mesh)];
      EXPECT_EQ(mats, (std::vector<int>{0, 1, 2})) << "each piece keeps both materials, the cap its own";
    }
    const core::MeshData box = MeshCutter::ProceduralMesh::Cube(1.0f, 4);
    // The expected volume is that of the unscaled box. The parent's scale of 2 is in its node and
    // not in the vertices, so it does not enter here.
    ExpectClosedPieces(written, cuttest::SignedVolume(box.vertices, box.AllTriangles()), 2);
    const auto doc = ParseJson(run.out);
    EXPECT_EQ(doc["meshes"][0]["node"], "shelf/crate node");
    // The world plane x = 5.1 is the mesh's plane z = 0.05 (turned, halved).
    if (plane.size() == 4) {
      // The point's x lies 0.1 from the crate's centre; the turn maps local z to world x, and the
      // scale halves the distance: 0.1 / 2 = 0.05. The normal is carried over by the transposed
      // matrix without being normalised, so its length becomes the scale, 2.
      EXPECT_NEAR(doc["meshes"][0]["plane"]["point"][2].get<double>(), 0.05, 1e-5);
      EXPECT_NEAR(doc["meshes"][0]["plane"]["normal"][2].get<double>(), 2.0, 1e-5);
    }
  }
}

TEST_F(CutCommandTest, SkinnedGltfSharesOneSkeleton) {
  auto humanoid = ragdoll::BuildHumanoidMesh();
  humanoid->name = "humanoid";
  // The two empty lists are filled in the order of HumanoidBones. Names, parents, bind poses and
  // the indices in the bone weights all refer to the same positions, so this order must be kept.
  core::GlbMesh source{humanoid, {}, {}};
  for (const ragdoll::HumanoidBone& bone : ragdoll::HumanoidBones()) {
    source.boneNames.push_back(bone.name);
    source.boneParents.push_back(bone.parent);
  }
  const std::string input = Path("humanoid.glb").string();
  // WriteGlb takes a span of meshes; the address of the single object with length 1 makes one
  // without a copy.
  core::WriteGlb(input, std::span<const core::GlbMesh>(&source, 1));
  const std::string glb = Path("halves.glb").string();
  const CommandRun run = RunCut({input, "--point", "0,1.1,0", "--normal", "0,1,0.1", "--out", glb, "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  const core::ModelFile written = core::LoadGltf(glb);
  ASSERT_EQ(written.skins.size(), 1u) << "one skeleton for both pieces";
  int pieces = 0;
  for (const core::ModelNode& node : written.nodes) {
    if (node.mesh < 0) continue;
    ++pieces;
    EXPECT_EQ(node.skin, 0);
    const core::MeshData& piece = *written.meshes[static_cast<size_t>(node.mesh)];
    EXPECT_EQ(piece.boneWeights.size(), piece.vertices.size());
    // A fatal check, because the loop below indexes both lists with the same k.
    ASSERT_EQ(piece.bindposes.size(), humanoid->bindposes.size());
    for (size_t k = 0; k < piece.bindposes.size(); ++k)
      EXPECT_TRUE(core::ApproxEqual(piece.bindposes[k], humanoid->bindposes[k])) << k;
    // Vertices made along the cut get weights derived from existing ones. Their sum must stay 1,
    // or the skinned surface would shrink or stretch at the cut.
    for (const core::SkinWeight& w : piece.boneWeights)
      EXPECT_NEAR(w.weight[0] + w.weight[1] + w.weight[2] + w.weight[3], 1.0f, 1e-5f);
  }
  EXPECT_EQ(pieces, 2);
  const core::ModelSkin& skin = written.skins[0];
  ASSERT_EQ(skin.joints.size(), ragdoll::HumanoidBones().size());
  // A joint is an index into the node list, so names are looked up through it. Equal order
  // matters: the bone weights of the vertices refer to positions in `joints`.
  for (size_t k = 0; k < skin.joints.size(); ++k)
    EXPECT_EQ(written.nodes[static_cast<size_t>(skin.joints[k])].name, ragdoll::HumanoidBones()[k].name);
}

TEST_F(CutCommandTest, ValidatorFindsNoErrorsInOutputs) {
  // Two separate skips, so the log says which tool is needed: node itself or the validator
  // package.
  if (!HaveNode()) GTEST_SKIP() << "node is not installed: the glTF validator cannot run (scripts/deps.sh installs it)";
  if (!HaveValidator())
    GTEST_SKIP() << "node is here but the glTF validator is not: run scripts/tools.sh (the test command does)";
  // Static (from OBJ), multi-material with a hierarchy, skinned.
  const std::string obj = CubeObj();
  const fs::path scene = WriteSceneGltf(Path("scene.gltf"));
  auto humanoid = ragdoll::BuildHumanoidMesh();
  humanoid->name = "humanoid";
  core::GlbMesh skinned{humanoid, {}, {}};
  for (const ragdoll::HumanoidBone& bone : ragdoll::HumanoidBones()) {
    skinned.boneNames.push_back(bone.name);
    skinned.boneParents.push_back(bone.parent);
  }
  core::WriteGlb(Path("humanoid.glb"), std::span<const core::GlbMesh>(&skinned, 1));
  // The output path is listed beside the arguments because Validate needs it; both mentions in a
  // row must name the same file.
  const struct {
    std::vector<std::string> args;
    fs::path output;
  } runs[] = {
      {{obj, "--normal", "0.2,1,0", "--out", Path("static.glb").string()}, Path("static.glb")},
      {{scene.string(), "--normal", "x", "--point", "5.1,2,0", "--out", Path("scene-cut.gltf").string()},
       Path("scene-cut.gltf")},
      {{Path("humanoid.glb").string(), "--normal", "0,1,0.1", "--out", Path("skinned.glb").string()},
       Path("skinned.glb")},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.output.filename().string());
    const CommandRun run = RunCut(r.args);
    ASSERT_EQ(run.code, 0) << run.err;
    const Verdict v = Validate(r.output);
    EXPECT_EQ(v.errors, 0) << v.text;
  }
}

TEST_F(CutCommandTest, SubcommandHandsItsWordsOverUnparsed) {
  const std::string obj = CubeObj();
  CLI::App app{"test"};
  app.add_option(
      "--seed", [](const CLI::results_t&) { return true; }, "a parent option");
  // Zero is allowed, so the program also runs without a subcommand, and at most one may be given.
  app.require_subcommand(0, 1);
  CLI::App* cut = app::AddCutCommand(app);
  // The words hold what a parser would most easily change: a value that starts with a dash and an
  // option joined to its value by "=". They have to arrive exactly as typed, since RunCutCommand
  // does its own parsing.
  const std::vector<std::string> words = {obj, "--point", "0,0,0", "--normal", "-1,0,0", "--json", "--out=x.glb"};
  std::vector<std::string> argv = {"ragslice", "cut"};
  argv.insert(argv.end(), words.begin(), words.end());
  // `raw` points into the strings of `argv`, so `argv` must not be changed or destroyed until the
  // parse is done.
  std::vector<const char*> raw;
  for (const auto& w : argv) raw.push_back(w.c_str());
  ASSERT_NO_THROW(app.parse(static_cast<int>(raw.size()), raw.data()));
  ASSERT_TRUE(cut->parsed());
  // The untouched words are what the subcommand is meant to pass on; comparing the whole vector
  // checks their order and spelling.
  EXPECT_EQ(cut->remaining(), words);

  CLI::App again{"test"};
  CLI::App* cut2 = app::AddCutCommand(again);
  const char* helpArgv[] = {"ragslice", "cut", "--help"};
  ASSERT_NO_THROW(again.parse(3, helpArgv)) << "the command's own --help is its own";
  EXPECT_EQ(cut2->remaining(), (std::vector<std::string>{"--help"}));
}

// The shared real meshes: in RAGSLICE_DATA_DIR when it is set, else in shared/data beside the
// checkout or beside a folder above it (a worktree's checkout sits a level deeper).
fs::path SharedFile(const std::string& name) {
  std::vector<fs::path> dirs;
  if (const char* dir = std::getenv("RAGSLICE_DATA_DIR"))
    dirs = {dir};
  else
    for (fs::path at = fs::absolute(kSourceDir).parent_path(); !at.empty(); at = at.parent_path()) {
      dirs.push_back(at / "shared" / "data");
      // The parent of a root path is that root again, so `at` would never become empty and the
      // loop would not end without this break.
      if (at == at.root_path()) break;
    }
  // The first folder that holds the file wins, the nearest one first. When the environment
  // variable is set it is the sole folder searched, with no fallback. An empty path means the file
  // was not found, and callers then skip their test.
  for (const fs::path& dir : dirs)
    if (fs::is_regular_file(dir / name)) return dir / name;
  return {};
}

TEST_F(CutCommandTest, SharedStaticFigure) {
  const fs::path file = SharedFile("cesium-man-static.glb");
  if (file.empty()) GTEST_SKIP() << "cesium-man-static.glb is absent (RAGSLICE_DATA_DIR names its folder)";
  const CommandRun run =
      RunCut({file.string(), "--normal", "0.1,1,0.2", "--out", Path("figure.glb").string(), "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto doc = ParseJson(run.out);
  EXPECT_EQ(doc["result"], "cut");
  ASSERT_EQ(doc["meshes"].size(), 1u);
  const auto& cut = doc["meshes"][0];
  // No --point was given, so the point the command chose is read from its report; the side test
  // below needs the same plane.
  const core::Vec3 point(doc["plane"]["point"][0], doc["plane"]["point"][1], doc["plane"]["point"][2]);
  const core::Vec3 normal = core::Vec3(0.1f, 1, 0.2f).Normalized();

  // The figure's node holds the two pieces in place of its mesh, each wholly on its side of the
  // world plane, counted as the summary says, together at least the figure's triangles.
  const core::ModelFile source = core::LoadModel(file);
  const core::ModelFile written = core::LoadGltf(Path("figure.glb"));
  const std::vector<core::Mat4> world = written.NodeWorldMatrices();
  const std::string mesh = cut["mesh"];
  size_t triangles = 0;
  // Side 0 is the " left" piece, on the side the normal points to, and side 1 the " right" one.
  // The report lists its pieces in the same order.
  for (size_t side = 0; side < 2; ++side) {
    SCOPED_TRACE(side);
    const auto node = std::find_if(written.nodes.begin(), written.nodes.end(), [&](const core::ModelNode& n) {
      return n.name == mesh + (side == 0 ? " left" : " right");
    });
    ASSERT_NE(node, written.nodes.end());
    ASSERT_GE(node->parent, 0);
    EXPECT_EQ(written.nodes[static_cast<size_t>(node->parent)].mesh, -1) << "the mesh gave way to its pieces";
    const core::MeshData& piece = *written.meshes[static_cast<size_t>(node->mesh)];
    const auto& counts = cut["pieces"][side];
    EXPECT_EQ(counts["vertices"], piece.vertices.size());
    EXPECT_EQ(counts["triangles"], piece.TriangleCount());
    // The cap is the last submesh, however many materials the source mesh has.
    EXPECT_EQ(counts["cap_triangles"], piece.GetTriangles(piece.SubMeshCount() - 1).size() / 3);
    EXPECT_GT(counts["cap_triangles"].get<size_t>(), 0u);
    // Cap triangles are new surface and are left out, so the sum can be compared with the triangle
    // count of the uncut figure.
    triangles += static_cast<size_t>(piece.TriangleCount()) - counts["cap_triangles"].get<size_t>();
    const core::Mat4& toWorld = world[static_cast<size_t>(node - written.nodes.begin())];
    float worst = 0;
    for (const core::Vec3& v : piece.vertices) {
      const float d = core::Vec3::Dot(toWorld.MultiplyPoint3x4(v) - point, normal);
      // `d` is the signed distance from the plane in world units. Side 0 should have d >= 0 and
      // side 1 d <= 0, so the sign is flipped to make any overshoot positive: d = -0.002 on side 0
      // gives 0.002, well over the limit of 0.0001.
      worst = std::max(worst, side == 0 ? -d : d);
    }
    EXPECT_LT(worst, 1e-4f) << "a vertex on the wrong side of the plane";
  }
  EXPECT_GE(triangles, static_cast<size_t>(source.meshes[0]->TriangleCount())) << "split triangles add pieces";
  if (HaveValidator()) {
    const Verdict v = Validate(Path("figure.glb"));
    EXPECT_EQ(v.errors, 0) << v.text;
  }
}

TEST_F(CutCommandTest, SharedRobotWithoutUvsIsCutWhole) {
  const fs::path file = SharedFile("robot-expressive.glb");
  if (file.empty()) GTEST_SKIP() << "robot-expressive.glb is absent";
  const CommandRun run =
      RunCut({file.string(), "--normal", "0,1,0", "--mesh", "all", "--out", Path("robot.glb").string(), "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto doc = ParseJson(run.out);
  EXPECT_EQ(doc["result"], "cut");
  const core::ModelFile source = core::LoadModel(file);
  const core::ModelFile written = core::LoadGltf(Path("robot.glb"));
  EXPECT_EQ(written.skins.size(), source.skins.size()) << "the skeleton is shared, not copied";
  // Cutting every mesh must not cost the scene its animations; they drop out just when no channel
  // is left, as the morph test below checks.
  EXPECT_EQ(written.animations.size(), source.animations.size());
  if (HaveValidator()) {
    const Verdict v = Validate(Path("robot.glb"));
    EXPECT_EQ(v.errors, 0) << v.text;
  }
}

// A binary glTF of `doc` with `bin` as its buffer.
void WriteGlbFile(const fs::path& path, nlohmann::json doc, std::vector<uint8_t> bin) {
  while (bin.size() % 4 != 0) bin.push_back(0);
  // The length is set after the padding loop and before the dump, so the JSON states the padded
  // size. `doc` and `bin` are copies, and the caller's stay as they were.
  doc["buffers"] = {{{"byteLength", bin.size()}}};
  std::string json = doc.dump();
  while (json.size() % 4 != 0) json.push_back(' ');
  // The 28 bytes are this header (5 x 4 = 20) and the binary chunk's (2 x 4 = 8). The total must
  // be computed from the padded sizes, so the JSON is filled up with spaces first, which a parser
  // ignores.
  const uint32_t header[5] = {0x46546C67u, 2u, static_cast<uint32_t>(28 + json.size() + bin.size()),
                              static_cast<uint32_t>(json.size()), 0x4E4F534Au};
  const uint32_t binHeader[2] = {static_cast<uint32_t>(bin.size()), 0x004E4942u};
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(header), sizeof header).write(json.data(), static_cast<long>(json.size()));
  f.write(reinterpret_cast<const char*>(binHeader), sizeof binHeader);
  f.write(reinterpret_cast<const char*>(bin.data()), static_cast<long>(bin.size()));
}

// Appends the raw memory of the values, with no padding in between. T must be a plain number type,
// and callers work out the byte offsets of their buffer views by hand from what they appended
// before.
template <typename T>
void Append(std::vector<uint8_t>& bin, const std::vector<T>& values) {
  const auto* b = reinterpret_cast<const uint8_t*>(values.data());
  bin.insert(bin.end(), b, b + values.size() * sizeof(T));
}

// A unit box (8 corners, 12 triangles) drawn by the nodes `nodes`, as glTF; `extra` adds to the
// document. Accessor 0: positions, 1: indices.
nlohmann::json BoxDocument(std::vector<uint8_t>& bin, nlohmann::json nodes) {
  // `bin` must arrive empty, since the views below use the fixed offsets 0 and 96. The positions
  // take 8 x 12 = 96 bytes and the indices 36 x 4 = 144, so later data starts at byte 240.
  std::vector<float> positions;
  // z changes fastest and x slowest, so a corner's index is 4 for high x plus 2 for high y plus 1
  // for high z. Corner 5 is (0.5, -0.5, 0.5). The index list below depends on this order.
  for (float x : {-0.5f, 0.5f})
    for (float y : {-0.5f, 0.5f})
      for (float z : {-0.5f, 0.5f}) positions.insert(positions.end(), {x, y, z});
  const std::vector<uint32_t> indices = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                         2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  Append(bin, positions);
  Append(bin, indices);
  // The scene names node 0 as its one root, so further nodes passed in have to hang below it to be
  // part of the scene.
  return {
      {"asset", {{"version", "2.0"}}},
      {"bufferViews", {{{"buffer", 0}, {"byteLength", 96}}, {{"buffer", 0}, {"byteOffset", 96}, {"byteLength", 144}}}},
      {"accessors",
       {{{"bufferView", 0},
         {"componentType", 5126},
         {"count", 8},
         {"type", "VEC3"},
         {"min", {-0.5, -0.5, -0.5}},
         {"max", {0.5, 0.5, 0.5}}},
        {{"bufferView", 1}, {"componentType", 5125}, {"count", 36}, {"type", "SCALAR"}}}},
      {"meshes", {{{"name", "box"}, {"primitives", {{{"attributes", {{"POSITION", 0}}}, {"indices", 1}}}}}}},
      {"nodes", nodes},
      {"scenes", {{{"nodes", {0}}}}},
      {"scene", 0}};
}

TEST_F(CutCommandTest, BytesThatAreNotUtf8GiveJsonNotAnAbort) {
  // The document breaks off after a byte that is not valid UTF-8. A parser message that quotes it
  // would carry the byte into the JSON report, which must still come out well formed.
  std::ofstream(Path("broken.gltf"), std::ios::binary) << "{\"asset\":\xb0";
  const std::string tetrahedron = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 3 1 4\n";
  std::ofstream(Path("named.obj"), std::ios::binary) << "o caf\xe9\n" << tetrahedron;
  std::ofstream(Path("caf\xe9.obj"), std::ios::binary) << tetrahedron;
  const struct {
    std::string file;
    int code;
  } cases[] = {{Path("broken.gltf").string(), 2}, {Path("named.obj").string(), 0}, {Path("caf\xe9.obj").string(), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    for (const bool write : {false, true}) {
      std::vector<std::string> args = {c.file, "--normal", "y", "--json"};
      if (write) args.insert(args.end(), {"--out", Path("out.glb").string()});
      const CommandRun run = RunCut(args);
      EXPECT_EQ(run.code, c.code) << run.err;
      const auto doc = ParseJson(run.out);
      // The error field must be present exactly when the exit code is 2; a successful report has
      // none.
      EXPECT_EQ(doc.contains("error"), c.code == 2) << run.out;
    }
  }
  // The bad byte becomes U+FFFD, in the report and in the written scene.
  const auto doc = ParseJson(RunCut({Path("named.obj").string(), "--normal", "y", "--json"}).out);
  EXPECT_EQ(doc["meshes"][0]["mesh"], "caf\xef\xbf\xbd");
  // Each successful round with --out replaces out.glb, so this is the result of the last case.
  // That OBJ names no object, so the node name comes from the file name and its bad byte.
  EXPECT_EQ(core::LoadGltf(Path("out.glb")).nodes[0].name, "caf\xef\xbf\xbd");
}

// N nodes in one parent-child chain, each drawing the box.
fs::path WriteChain(const fs::path& path, int n) {
  nlohmann::json nodes = nlohmann::json::array();
  for (int i = 0; i < n; ++i) {
    // Offsets add up along the chain, so node i sits at y = (i + 1) x 0.001: node 0 at 0.001, node
    // 2500 at 2.501 and the last of 3000 at 3.
    nlohmann::json node = {{"name", fmt::format("n{}", i)}, {"mesh", 0}, {"translation", {0, 0.001, 0}}};
    // The last node gets no "children" key at all, as glTF does not allow an empty list there.
    if (i + 1 < n) node["children"] = {i + 1};
    nodes.push_back(std::move(node));
  }
  std::vector<uint8_t> bin;
  nlohmann::json doc = BoxDocument(bin, nodes);
  WriteGlbFile(path, doc, bin);
  return path;
}

TEST_F(CutCommandTest, DeepChainsListAndCutInLinearOutput) {
  // Deep enough that full paths would show: spelled out for every node they would hold about 4.5
  // million names, far beyond the size limits checked below.
  const int n = 3000;
  const std::string chain = WriteChain(Path("chain.glb"), n).string();
  const CommandRun list = RunCut({chain, "--list"});
  ASSERT_EQ(list.code, app::kCutExitOk) << list.err;
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), n);
  // Paths of at most 32 names: the output grows with the nodes, not with their square.
  EXPECT_LT(list.out.size(), static_cast<size_t>(n) * 400);
  EXPECT_NE(list.out.find("\"box\" node \"n0/n1/n2\": 12 triangles"), std::string::npos);
  EXPECT_NE(list.out.find("node \"n0/n1/n2/n3/n4/n5/n6/n7/n8/n9/n10/n11/n12/n13/n14/n15/n16/n17/n18/n19/n20/n21/"
                          "n22/n23/n24/n25/n26/n27/n28/n29/n30/n31\""),
            std::string::npos)
      << "32 names in full";
  // The deepest: its root, "...", and the 31 names nearest to it.
  std::string deepest = "n0/...";
  // Adds n2969 to n2999, which are 31 names; with the root "n0" that makes the 32 a path may hold.
  for (int i = n - 31; i < n; ++i) deepest += fmt::format("/n{}", i);
  EXPECT_NE(list.out.find("node \"" + deepest + "\": 12 triangles"), std::string::npos);

  const CommandRun cut = RunCut({chain, "--normal", "y", "--point", "0,2.5,0", "--mesh", "all", "--json"});
  ASSERT_EQ(cut.code, 0) << cut.err;
  const auto doc = ParseJson(cut.out);
  EXPECT_LT(cut.out.size(), static_cast<size_t>(n) * 1000);
  ASSERT_EQ(doc["meshes"].size(), static_cast<size_t>(n));
  // Boxes have a half side of 0.5, so the plane at y = 2.5 crosses those with a centre between 2
  // and 3.
  EXPECT_EQ(doc["meshes"][2500]["result"], "cut") << "the box at y = 2.501 crosses the plane";
  EXPECT_EQ(doc["meshes"][n - 1]["node"], deepest);
}

TEST_F(CutCommandTest, TinyNodeScaleIsCutAndASingularOneRefused) {
  // A scale of 1e-12 gives a determinant of 1e-36, very small but not zero, and must still be
  // inverted. Only a real zero, which flattens the box to a point, is refused.
  for (const auto& [scale, code] : {std::pair{1e-5, 0}, std::pair{1e-12, 0}, std::pair{0.0, 2}}) {
    SCOPED_TRACE(scale);
    std::vector<uint8_t> bin;
    const nlohmann::json doc = BoxDocument(bin, {{{"name", "tiny"}, {"mesh", 0}, {"scale", {scale, scale, scale}}}});
    WriteGlbFile(Path("scaled.glb"), doc, bin);
    // Default point: the centre of the box, where it lies in the world.
    const CommandRun run = RunCut({Path("scaled.glb").string(), "--normal", "0.3,1,0", "--json"});
    EXPECT_EQ(run.code, code) << run.out << run.err;
    const auto report = ParseJson(run.out);
    if (code == 0) {
      EXPECT_EQ(report["meshes"][0]["result"], "cut");
      EXPECT_EQ(report["meshes"][0]["pieces"].size(), 2u);
    } else {
      EXPECT_EQ(report["error"], "node \"tiny\" has a transform that cannot be inverted");
    }
  }
}

TEST_F(CutCommandTest, AnimationLeftWithoutChannelsIsDropped) {
  // The box with one morph target; its only animation drives the target's weight.
  std::vector<uint8_t> bin;
  nlohmann::json doc = BoxDocument(bin, {{{"name", "morphing"}, {"mesh", 0}}});
  // One offset for each of the 8 corners, 24 floats or 96 bytes, placed right after the 240 bytes
  // of the box.
  Append(bin, std::vector<float>(24, 0.1f));
  // Two arrays in one: the first two values are the key times (view 3, byte 336), the last two the
  // weights at those times (view 4, byte 344).
  Append(bin, std::vector<float>{0, 1, 0, 1});
  doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", 240}, {"byteLength", 96}});
  doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", 336}, {"byteLength", 8}});
  doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", 344}, {"byteLength", 8}});
  doc["accessors"].push_back({{"bufferView", 2},
                              {"componentType", 5126},
                              {"count", 8},
                              {"type", "VEC3"},
                              {"min", {0.1, 0.1, 0.1}},
                              {"max", {0.1, 0.1, 0.1}}});
  doc["accessors"].push_back(
      {{"bufferView", 3}, {"componentType", 5126}, {"count", 2}, {"type", "SCALAR"}, {"min", {0}}, {"max", {1}}});
  doc["accessors"].push_back({{"bufferView", 4}, {"componentType", 5126}, {"count", 2}, {"type", "SCALAR"}});
  doc["meshes"][0]["primitives"][0]["targets"] = {{{"POSITION", 2}}};
  doc["meshes"][0]["weights"] = {0};
  // The single channel drives the morph weight of node 0. The cut replaces that node's mesh with
  // pieces that have no target, so the channel loses what it drives and the animation is left
  // empty.
  doc["animations"] = {{{"name", "grow"},
                        {"channels", {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "weights"}}}}}},
                        {"samplers", {{{"input", 3}, {"output", 4}}}}}};
  WriteGlbFile(Path("morph.glb"), doc, bin);
  const CommandRun run = RunCut({Path("morph.glb").string(), "--normal", "y", "--out", Path("cut.glb").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  std::ifstream in(Path("cut.glb"), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  uint32_t jsonLength = 0;
  // Reads the file's JSON directly, to see exactly what was written and not what LoadGltf makes of
  // it. The chunk length is at byte 12 and the text starts at byte 20, the layout WriteGlbFile
  // also uses.
  std::memcpy(&jsonLength, bytes.data() + 12, 4);
  const auto written = nlohmann::json::parse(bytes.substr(20, jsonLength));
  // The key itself must be gone: glTF does not allow an empty "animations" array.
  EXPECT_FALSE(written.contains("animations")) << written.dump();
  EXPECT_EQ(written["accessors"].size(), 8u) << "the pieces' own: the target's and the keys' went with the mesh";
  if (HaveValidator()) {
    const Verdict v = Validate(Path("cut.glb"));
    EXPECT_EQ(v.errors, 0) << v.text;
  }
}

// Writes past `bytes` fail (EFBIG) while it lives, instead of ending the process.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored before the limit is lowered, because its default action would end the
  // process at the first write that is too long.
  explicit FileSizeLimit(rlim_t bytes) : previous_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit limit = saved_;
    // Lowers just the soft limit. The hard one stays, so the destructor may raise the soft limit
    // again without special rights.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // Undone in reverse order: the old limit returns first, so there is no moment with the low
    // limit in force and the signal no longer ignored.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  // Not copyable, since a copy would restore the limit and the signal handler a second time when
  // it goes out of scope.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_ {};
  void (*previous_)(int);
};

// Reads bytes without any translation, so the comparisons are exact. A file that cannot be opened
// reads as an empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(CutCommandTest, FailedWriteKeepsTheOldOutputAndTheInput) {
  const std::string obj = CubeObj();
  // Old outputs of each kind, and a glTF input that is also the output.
  ASSERT_EQ(RunCut({obj, "--normal", "x", "--out", Path("old.glb").string()}).code, 0);
  ASSERT_EQ(RunCut({obj, "--normal", "x", "--out", Path("old.gltf").string()}).code, 0);
  ASSERT_EQ(RunCut({obj, "--normal", "z", "--out", Path("input.glb").string()}).code, 0);
  const std::vector<fs::path> kept = {Path("old.glb"), Path("old.gltf"), Path("old.bin"), Path("input.glb")};
  std::vector<std::string> before;
  for (const fs::path& p : kept) before.push_back(ReadAll(p));
  // Counted before the failing runs, so a temporary file that one of them leaves behind changes
  // the number.
  const size_t files = static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));

  const struct {
    std::string input, output;
  } cases[] = {{obj, Path("old.glb").string()},
               {obj, Path("old.gltf").string()},
               {Path("input.glb").string(), Path("input.glb").string()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    CommandRun run;
    {
      // The limit holds for every file the process writes, so it lives in this inner block and is
      // lifted before any result is checked or logged. 1000 bytes are too few for these outputs,
      // so the write fails partway.
      const FileSizeLimit limit(1000);
      run = RunCut({c.input, "--normal", "y", "--out", c.output, "--json"});
    }
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(ParseJson(run.out)["error"].get<std::string>().find("cannot write the file"), std::string::npos)
        << run.out;
  }
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(ReadAll(kept[i]), before[i]) << kept[i];
  EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})), files) << "no temporary file left";
  // Without the limit the same command replaces the file.
  ASSERT_EQ(RunCut({obj, "--normal", "y", "--out", Path("old.glb").string()}).code, 0);
  // Shows that the limit was what stopped the earlier runs: the same command now succeeds, and the
  // cut along y differs from the old one along x.
  EXPECT_NE(ReadAll(Path("old.glb")), before[0]);
}

TEST_F(CutCommandTest, ProgramVersionAndListExitOk) {
  const char* argv[] = {"ragslice", "--version"};
  // Main takes no streams and prints to the process's standard output, so it is captured here. The
  // capture ends before the checks, so their messages reach the log.
  testing::internal::CaptureStdout();
  const int code = app::Main(2, argv);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(printed, std::string(app::kProgramVersion) + "\n");
  EXPECT_EQ(RunCut({CubeObj(), "--list", "--json"}).code, app::kCutExitOk);
}

}  // namespace
