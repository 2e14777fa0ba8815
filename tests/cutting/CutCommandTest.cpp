// `ragslice cut` on generated OBJ and glTF files and, when present, on the
// shared real meshes: exit codes, the JSON shape, the written pieces.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/log/Log.h"
#include "core/mesh/GltfFile.h"
#include "core/mesh/ModelFile.h"
#include "cutting/CutCommand.h"
#include "cutting/MeshCut.h"
#include "cutting/ProceduralMesh.h"
#include "platform/ragdoll/Humanoid.h"

namespace fs = std::filesystem;
using MeshCutter::RunCutCommand;

namespace {

// The start value -1 matches none of the exit codes expected here: 0 for a cut, 2 for bad input, 3
// for a plane that separates nothing.
struct CommandRun {
  int code = -1;
  std::string out, err;
};

// Calls the command in this process with string streams in place of the console. `args` are the
// words after `ragslice cut`, without the program or command name.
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
    // A static switch shared by the whole test process, so TearDown has to turn it back on for the
    // tests that follow.
    core::Log::SetStderrEnabled(false);
    std::string pattern = (fs::temp_directory_path() / "ragslice-cut-XXXXXX").string();
    // mkdtemp replaces the six X characters inside the string it is given, so `pattern` holds the
    // real folder name only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    fs::remove_all(dir_);
    core::Log::SetStderrEnabled(true);
  }

  // Joins names only; nothing is created, so tests also use it for files that must not exist.
  fs::path Path(const std::string& name) const { return dir_ / name; }

  // Writes `mesh` as OBJ (positions, optional uvs, normals; one corner per vertex).
  std::string WriteObj(const core::MeshData& mesh, const std::string& name, bool withUvs = true) const {
    std::ofstream f(Path(name));
    // Plain {} prints the shortest text that reads back as the same float, so the OBJ loses no
    // precision.
    for (const auto& v : mesh.vertices) f << fmt::format("v {} {} {}\n", v.x, v.y, v.z);
    if (withUvs)
      for (const auto& t : mesh.uv) f << fmt::format("vt {} {}\n", t.x, t.y);
    for (const auto& n : mesh.normals) f << fmt::format("vn {} {} {}\n", n.x, n.y, n.z);
    // The triangles of all submeshes go into one list and no group or object record is written.
    const auto tris = mesh.AllTriangles();
    for (size_t i = 0; i < tris.size(); i += 3) {
      f << "f";
      for (size_t k = 0; k < 3; ++k) {
        // OBJ indices start at 1. One number serves position, uv and normal because the mesh
        // stores all three per vertex.
        const int v = tris[i + k] + 1;
        // Without uvs the middle field stays empty, as in "3//3"; a number there would refer to a
        // vt line that was not written.
        f << (withUvs ? fmt::format(" {}/{}/{}", v, v, v) : fmt::format(" {}//{}", v, v));
      }
      f << "\n";
    }
    return Path(name).string();
  }

  // A cube of side 1 around the origin, so its top face lies at y = 0.5. The file holds no name
  // record, so `--mesh cube` can match only through the file name.
  std::string CubeObj() const { return WriteObj(MeshCutter::ProceduralMesh::Cube(1.0f, 3), "cube.obj"); }

  fs::path dir_;
};

// The first line break must also be the last character, which means one line of output with its
// terminator. The ordered type keeps the keys as written, so Keys can check their order too.
nlohmann::ordered_json ParseJson(const std::string& text) {
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
  return nlohmann::ordered_json::parse(text);
}

std::vector<std::string> Keys(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// Runs the command and then the slicer directly on the same file and plane, and expects the JSON
// counts, the written GLB and the direct result to agree piece by piece.
TEST_F(CutCommandTest, CutsAnObjAndReportsTheJsonShape) {
  const std::string obj = CubeObj();
  const std::string glb = Path("pieces.glb").string();
  const CommandRun run = RunCut({obj, "--point", "0,0.1,0", "--normal", "0.2,1,0", "--out", glb, "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  const auto doc = ParseJson(run.out);
  EXPECT_EQ(Keys(doc), (std::vector<std::string>{"result", "pieces", "cut_ms", "slice_ms", "cap_ms"}));
  EXPECT_EQ(doc["result"], "cut");
  ASSERT_EQ(doc["pieces"].size(), 2u);
  for (const auto& key : {"cut_ms", "slice_ms", "cap_ms"}) {
    ASSERT_TRUE(doc[key].is_number()) << key;
    EXPECT_GE(doc[key].get<double>(), 0.0) << key;
  }
  // Slicing and capping are parts of the whole cut, so their times cannot add up to more than it.
  // The 1e-9 allows for rounding in the sum.
  EXPECT_LE(doc["slice_ms"].get<double>() + doc["cap_ms"].get<double>(), doc["cut_ms"].get<double>() + 1e-9);

  // The same cut straight through the slicer.
  const auto mesh = core::LoadModel(obj).meshes[0];
  const auto expected = MeshCutter::MeshCut().Cut(
      MeshCutter::CutterObject(mesh, {}, "cube", true),
      std::make_shared<const MeshCutter::CutterPlane>(core::Vec3(0, 0.1f, 0), core::Vec3(0.2f, 1, 0)));
  ASSERT_TRUE(expected);
  const core::ModelFile written = core::LoadGltf(glb);
  ASSERT_EQ(written.meshes.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto& piece = doc["pieces"][i];
    EXPECT_EQ(Keys(piece), (std::vector<std::string>{"vertices", "triangles", "submeshes", "cap_triangles"}));
    const MeshCutter::CutterMesh& r = (*expected)[i];
    EXPECT_EQ(piece["vertices"], r.Vertices.size());
    EXPECT_EQ(piece["triangles"], r.Triangles.size() / 3);
    // The source has one submesh, and the cut adds the cap as a second, index 1. The cap counts
    // below are read from there.
    EXPECT_EQ(piece["submeshes"], 2);
    EXPECT_EQ(piece["cap_triangles"], r.GetIndices(1).size() / 3);
    EXPECT_GT(piece["cap_triangles"].get<int>(), 0);

    const core::MeshData& back = *written.meshes[i];
    EXPECT_EQ(back.SubMeshCount(), 2) << "one primitive per submesh, the cap last";
    EXPECT_EQ(back.GetTriangles(1).size(), r.GetIndices(1).size());
    EXPECT_EQ(static_cast<size_t>(back.TriangleCount()), r.Triangles.size() / 3);
    // Exact comparison: neither writing nor loading the GLB may round or reorder the positions.
    EXPECT_EQ(back.vertices, r.Vertices);
    EXPECT_TRUE(back.boneWeights.empty());
  }
}

TEST_F(CutCommandTest, SummaryAndArgumentForms) {
  const std::string obj = CubeObj();
  // Negative numbers after an option, --name=value, and --mesh by name.
  const CommandRun run = RunCut({obj, "--normal", "-1,0,0", "--point=0.1,0,0", "--mesh", "cube"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("piece 0 (normal side): "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("piece 1 (other side): "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" cap)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\ncut "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("wrote"), std::string::npos) << "nothing written without --out";
  // Counts the entries of the test folder: cube.obj is one, so a second would be a file written
  // without being asked for.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "only the input";

  const CommandRun help = RunCut({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--normal"), std::string::npos);
}

// A plane that separates nothing is a result, not an error: exit code 3, with the report still on
// standard output and an empty array for the pieces. No output file may appear.
TEST_F(CutCommandTest, PlaneThatMissesExitsThree) {
  const std::string obj = CubeObj();
  const std::string glb = Path("none.glb").string();
  const CommandRun json = RunCut({obj, "--point", "0,5,0", "--normal", "0,1,0", "--json", "--out", glb});
  EXPECT_EQ(json.code, 3) << json.err;
  const auto doc = ParseJson(json.out);
  EXPECT_EQ(doc["result"], "not separated");
  EXPECT_TRUE(doc["pieces"].is_array() && doc["pieces"].empty());
  EXPECT_TRUE(doc["cut_ms"].is_number());
  EXPECT_FALSE(fs::exists(glb));

  // This plane holds the top face. Its points count as the other side, so no point is left on the
  // normal side.
  const CommandRun text = RunCut({obj, "--point", "0,0.5,0", "--normal", "0,1,0"});
  EXPECT_EQ(text.code, 3) << "points on the plane belong to the other side";
  EXPECT_NE(text.out.find("not separated"), std::string::npos);
}

// Each row breaks one thing in an otherwise complete command line and names a piece of text the
// error must contain, such as the file, the option or the missing data.
TEST_F(CutCommandTest, BadInputExitsTwoWithAMessage) {
  const std::string obj = CubeObj();
  const std::string noUvs = WriteObj(MeshCutter::ProceduralMesh::Cube(1.0f, 1), "nouv.obj", false);
  // Each of these streams is a temporary that closes at the end of its statement, so the files are
  // complete before a command reads them.
  std::ofstream(Path("notes.txt")) << "hello\n";
  std::ofstream(Path("broken.obj")) << "v 0 0 zero\nf 1 2 3\n";
  std::ofstream(Path("fake.glb")) << "not a glb at all";
  const std::string missingDir = Path("no/such/dir/out.glb").string();
  // The tiny normal shows that the zero check has a threshold: 1e-7 is not zero, but is turned
  // down with the same message.
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"missing file", {Path("absent.obj").string(), "--point", "0,0,0", "--normal", "0,1,0"}, "absent.obj"},
      {"unknown extension", {Path("notes.txt").string(), "--point", "0,0,0", "--normal", "0,1,0"}, "notes.txt"},
      {"malformed obj", {Path("broken.obj").string(), "--point", "0,0,0", "--normal", "0,1,0"}, "broken.obj"},
      {"not a glb", {Path("fake.glb").string(), "--point", "0,0,0", "--normal", "0,1,0"}, "fake.glb"},
      {"two numbers", {obj, "--point", "1,2", "--normal", "0,1,0"}, "--point"},
      {"four numbers", {obj, "--point", "1,2,3,4", "--normal", "0,1,0"}, "--point"},
      {"words", {obj, "--point", "a,b,c", "--normal", "0,1,0"}, "--point"},
      {"trailing text", {obj, "--point", "0,0,0x", "--normal", "0,1,0"}, "--point"},
      {"empty number", {obj, "--point", "0,,0", "--normal", "0,1,0"}, "--point"},
      {"not finite", {obj, "--point", "0,0,0", "--normal", "nan,1,0"}, "--normal"},
      {"infinite", {obj, "--point", "inf,0,0", "--normal", "0,1,0"}, "--point"},
      {"zero normal", {obj, "--point", "0,0,0", "--normal", "0,0,0"}, "must not be zero"},
      {"tiny normal", {obj, "--point", "0,0,0", "--normal", "1e-7,0,0"}, "must not be zero"},
      {"no normal", {obj, "--point", "0,0,0"}, "--normal"},
      {"no mesh argument", {"--point", "0,0,0", "--normal", "0,1,0"}, "MESH"},
      {"unknown option", {obj, "--point", "0,0,0", "--normal", "0,1,0", "--bogus"}, "--bogus"},
      {"no such mesh", {obj, "--point", "0,0,0", "--normal", "0,1,0", "--mesh", "other"}, "no mesh named \"other\""},
      {"mesh the cut rejects", {noUvs, "--point", "0,0,0", "--normal", "0,1,0"}, "uvs"},
      {"unwritable output", {obj, "--point", "0,0,0", "--normal", "0,1,0", "--out", missingDir}, "out.glb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandRun run = RunCut(c.args);
    EXPECT_EQ(run.code, 2);
    // Holds for the unwritable output as well, where the plane does cut the cube. The report may
    // therefore be printed only after the file has been written.
    EXPECT_TRUE(run.out.empty()) << run.out;
    // rfind with start 0 can match only at the beginning, so this tests the prefix.
    EXPECT_EQ(run.err.rfind("ragslice cut: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST_F(CutCommandTest, SkinnedGltfKeepsWeightsJointsAndBindPoses) {
  auto humanoid = ragdoll::BuildHumanoidMesh();
  humanoid->name = "humanoid";
  core::GlbMesh source{humanoid, {}, {}};
  // Names and parents are parallel lists in bone order. A vertex weight refers to a bone by its
  // position here, so the order must survive the round trip.
  for (const ragdoll::HumanoidBone& bone : ragdoll::HumanoidBones()) {
    source.boneNames.push_back(bone.name);
    source.boneParents.push_back(bone.parent);
  }
  const std::string input = Path("humanoid.glb").string();
  core::WriteGlb(input, std::span<const core::GlbMesh>(&source, 1));
  const std::string glb = Path("halves.glb").string();
  const CommandRun run = RunCut({input, "--point", "0,1.1,0", "--normal", "0,1,0.1", "--out", glb, "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  const core::ModelFile written = core::LoadGltf(glb);
  ASSERT_EQ(written.meshes.size(), 2u);
  ASSERT_EQ(written.skins.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const core::MeshData& piece = *written.meshes[i];
    // One record per vertex, cap vertices included, since these are new and get their weights
    // during the cut.
    EXPECT_EQ(piece.boneWeights.size(), piece.vertices.size());
    EXPECT_EQ(piece.bindposes.size(), humanoid->bindposes.size());
    for (size_t k = 0; k < piece.bindposes.size(); ++k)
      EXPECT_TRUE(core::ApproxEqual(piece.bindposes[k], humanoid->bindposes[k])) << k;
    const core::ModelSkin& skin = written.skins[i];
    ASSERT_EQ(skin.joints.size(), ragdoll::HumanoidBones().size());
    // A joint is an index into the file's nodes, so the name is looked up through it. Joint k must
    // still be bone k, or the weights would move other bones.
    for (size_t k = 0; k < skin.joints.size(); ++k)
      EXPECT_EQ(written.nodes[static_cast<size_t>(skin.joints[k])].name, ragdoll::HumanoidBones()[k].name);
  }
  const auto doc = ParseJson(run.out);
  // Cuts the mesh as loaded from the input file, the same data the command read, so triangle
  // counts and weights can be compared exactly.
  const auto expected = MeshCutter::MeshCut().Cut(
      MeshCutter::CutterObject(core::LoadModel(input).meshes[0], humanoid->bindposes, "humanoid", false),
      std::make_shared<const MeshCutter::CutterPlane>(core::Vec3(0, 1.1f, 0), core::Vec3(0, 1, 0.1f)));
  ASSERT_TRUE(expected);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(doc["pieces"][i]["triangles"], (*expected)[i].Triangles.size() / 3);
    EXPECT_EQ(doc["pieces"][i]["cap_triangles"], (*expected)[i].GetIndices(1).size() / 3);
    EXPECT_EQ(written.meshes[i]->boneWeights, (*expected)[i].BoneWeights);
  }
}

// The subcommand parses nothing itself: every word after `cut` must stay in remaining(), in order,
// including the dashed ones, so that the command can parse them on its own.
TEST_F(CutCommandTest, SubcommandHandsItsWordsOverUnparsed) {
  const std::string obj = CubeObj();
  CLI::App app{"test"};
  app.add_option(
      "--seed", [](const CLI::results_t&) { return true; }, "a parent option");
  app.require_subcommand(0, 1);
  CLI::App* cut = MeshCutter::AddCutCommand(app);
  const std::vector<std::string> words = {obj, "--point", "0,0,0", "--normal", "-1,0,0", "--json", "--out=x.glb"};
  std::vector<std::string> argv = {"ragslice", "cut"};
  argv.insert(argv.end(), words.begin(), words.end());
  std::vector<const char*> raw;
  // The pointers refer to the strings in `argv`, which must not change or grow until the parse is
  // done.
  for (const auto& w : argv) raw.push_back(w.c_str());
  ASSERT_NO_THROW(app.parse(static_cast<int>(raw.size()), raw.data()));
  ASSERT_TRUE(cut->parsed());
  EXPECT_EQ(cut->remaining(), words);

  CLI::App again{"test"};
  CLI::App* cut2 = MeshCutter::AddCutCommand(again);
  const char* helpArgv[] = {"ragslice", "cut", "--help"};
  // CLI11 answers a --help it handles itself by throwing, so the absence of an exception shows
  // that the word was passed on.
  ASSERT_NO_THROW(again.parse(3, helpArgv)) << "the command's own --help is its own";
  EXPECT_EQ(cut2->remaining(), (std::vector<std::string>{"--help"}));
}

// The shared real meshes, when this checkout has them beside it.
const fs::path kSharedData = RAGSLICE_SHARED_DATA;

TEST_F(CutCommandTest, SharedStaticFigure) {
  const fs::path file = kSharedData / "cesium-man-static.glb";
  // The file is optional, so its absence marks the test as skipped instead of failed.
  if (!fs::exists(file)) GTEST_SKIP() << file << " is absent";
  const auto mesh = core::LoadModel(file).meshes.at(0);
  // The bounds are recalculated on a copy, which leaves the loaded mesh as it is. Their centre
  // puts the plane through the middle of the figure wherever the file places it.
  core::MeshData copy = *mesh;
  copy.RecalculateBounds();
  const core::Vec3 c = copy.GetBounds().center;
  const CommandRun run = RunCut({file.string(), "--point", fmt::format("{},{},{}", c.x, c.y, c.z), "--normal",
                                 "0.1,1,0.2", "--out", Path("figure.glb").string(), "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto doc = ParseJson(run.out);
  EXPECT_EQ(doc["result"], "cut");
  EXPECT_EQ(core::LoadGltf(Path("figure.glb")).meshes.size(), 2u);
}

TEST_F(CutCommandTest, SharedRobotWithoutUvsIsRejectedByTheCut) {
  const fs::path file = kSharedData / "robot-expressive.glb";
  if (!fs::exists(file)) GTEST_SKIP() << file << " is absent";
  const core::ModelFile model = core::LoadModel(file);
  std::string skinnedName;
  // Takes the name of the first mesh with bind poses; the pointer is checked first because an
  // entry may be null.
  for (const auto& m : model.meshes)
    if (m && !m->bindposes.empty() && skinnedName.empty()) skinnedName = m->name;
  ASSERT_FALSE(skinnedName.empty());
  // Runs once with the command's default choice of mesh and once with the skinned mesh by name.
  // Both must end in the cut's complaint about uvs, so the file loads and the name is found before
  // that.
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--mesh", skinnedName}}) {
    std::vector<std::string> args = {file.string(), "--point", "0,1,0", "--normal", "0,1,0"};
    args.insert(args.end(), extra.begin(), extra.end());
    const CommandRun run = RunCut(args);
    EXPECT_EQ(run.code, 2) << run.out;
    EXPECT_NE(run.err.find("uvs"), std::string::npos) << run.err;
  }
}

}  // namespace
