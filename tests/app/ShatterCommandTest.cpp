// `ragslice shatter` on generated OBJ files: exit codes and messages, the JSON
// report, the same fragments for the same seed, the written scene, and the
// glTF validator's verdict on it.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/Run.h"
#include "app/ShatterCommand.h"
#include "core/mesh/ModelFile.h"
#include "cutting/ProceduralMesh.h"
#include "platform/shatter/VoronoiShatter.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Holds what one in-process call of the command leaves behind. The two streams are kept apart so
// that a test can require one of them to be empty while it reads the other.
struct CommandRun {
  int code = -1;
  std::string out, err;
};

// Passes string streams where the program would use its own output, so no process is started.
// `args` holds only what follows the word "shatter"; the last test goes through app::Main to cover
// the words before it.
CommandRun RunShatter(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  CommandRun run;
  run.code = app::RunShatterCommand(args, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// The macro has to be defined by the build. The path only serves to find the glTF validator under
// the source tree.
const fs::path kSourceDir = RAGSLICE_SOURCE_DIR;

// Gives each test its own directory, so the fixed file names used below cannot collide between
// tests, even when they run in parallel.
class ShatterCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the pattern must be a writable string, and
    // afterwards it holds the real directory name.
    std::string pattern = (fs::temp_directory_path() / "ragslice-shatter-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  // Two objects: a box of two materials (top and bottom faces "Lid", the
  // rest "Stone") and a ball, each with its normals.
  std::string TwoObjectsObj() const {
    std::ofstream f(Path("two.obj"));
    // OBJ indices start at 1 and run on through the whole file, so `base` is the file-wide index
    // of the current mesh's vertex 0.
    size_t base = 1;
    // Appends one mesh to the file. `shift` moves it along x to keep the two objects apart;
    // normals need no change under a translation.
    auto write = [&](const core::MeshData& mesh, const std::string& name, float shift) {
      f << "o " << name << "\n";
      for (const auto& v : mesh.vertices) f << fmt::format("v {} {} {}\n", v.x + shift, v.y, v.z);
      for (const auto& n : mesh.normals) f << fmt::format("vn {} {} {}\n", n.x, n.y, n.z);
      const std::vector<int32_t> t = mesh.AllTriangles();
      // Walks the triangles once per material, so each material's faces sit together under one
      // usemtl. The ball has no lid faces, so its second pass writes a usemtl line and no faces.
      for (const char* material : {"Stone", "Lid"}) {
        f << "usemtl " << material << "\n";
        for (size_t i = 0; i < t.size(); i += 3) {
          // The first corner's normal stands for the whole triangle, which is enough on the flat
          // faces of a box: y is 1 or -1 on the top and bottom and 0 on the sides.
          const float ny = mesh.normals[static_cast<size_t>(t[i])].y;
          const bool lid = name == "Box" && std::abs(ny) > 0.9f;
          if (lid != (std::string(material) == "Lid")) continue;
          f << "f";
          // Position and normal share an index because the mesh has one normal per vertex. With
          // base 1, triangle 0 1 2 becomes "f 1//1 2//2 3//3".
          for (size_t k = 0; k < 3; ++k) f << fmt::format(" {}//{}", t[i + k] + base, t[i + k] + base);
          f << "\n";
        }
      }
      // Must come after the faces are written, as they still need this mesh's own base. A first
      // mesh of n vertices makes the next one start at n + 1.
      base += mesh.vertices.size();
    };
    write(MeshCutter::ProceduralMesh::Cube(1.0f, 2), "Box", 0.0f);
    write(MeshCutter::ProceduralMesh::UvSphere(0.5f, 24, 12), "Ball", 3.0f);
    // The stream is flushed and closed when the function returns, so the caller gets the path of a
    // complete file.
    return Path("two.obj").string();
  }

  fs::path dir_;
};

// The first newline must also be the last character, which makes the report exactly one terminated
// line. Text that is not JSON makes the parse throw, which fails the test.
Json ParseJson(const std::string& text) {
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
  return Json::parse(text);
}

TEST_F(ShatterCommandTest, HelpAndVersionSucceed) {
  const CommandRun help = RunShatter({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--pieces"), std::string::npos);
  EXPECT_NE(help.out.find("--inside-color"), std::string::npos);
  const CommandRun version = RunShatter({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, std::string(app::kShatterVersion) + "\n");
}

// Bad input exits 2 with one line naming the problem, and with --json gives
// the same message as {"error": ...}; nothing is written.
TEST_F(ShatterCommandTest, BadInputIsRefusedAsCutRefusesIt) {
  const std::string obj = TwoObjectsObj();
  const std::string out = Path("out.glb").string();
  struct Case {
    std::vector<std::string> args;
    // Only a part of the expected message, searched for anywhere in the error text, so a case can
    // name just the option or file at fault.
    std::string message;
  };
  const std::vector<Case> cases = {
      {{obj}, "--pieces is required"},
      {{"--pieces", "5"}, "MESH is required"},
      {{obj, "--pieces", "0"}, "--pieces: expected a whole number from 1 to 100000, got '0'"},
      {{obj, "--pieces", "2.5"}, "--pieces: expected a whole number"},
      {{obj, "--pieces", "many"}, "--pieces: expected a whole number"},
      {{obj, "--pieces", "5", "--seed", "-3"}, "--seed: expected a whole number from 0 to 4294967295, got '-3'"},
      {{Path("missing.obj").string(), "--pieces", "5"}, "missing.obj"},
      {{obj, "--pieces", "5", "--mesh", "Lamp"}, "no mesh or node named \"Lamp\" (meshes: \"Box\", \"Ball\")"},
      {{obj, "--pieces", "5", "--out", Path("out.png").string()}, "should end in .glb or .gltf"},
      {{obj, "--pieces", "5", "--inside-color", "1,0"}, "--inside-color: expected 3 numbers"},
      {{obj, "--pieces", "5", "--inside-color", "1,0,7"}, "--inside-color: each of r,g,b is a number in 0..1"},
      {{obj, "--pieces", "5", "--out", (dir_ / "no" / "such" / "x.glb").string()}, "x.glb"},
      {{obj, "--pieces", "5", "--shards"}, "--shards"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const CommandRun run = RunShatter(c.args);
    EXPECT_EQ(run.code, app::kShatterExitBadInput);
    // rfind from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(run.err.rfind("ragslice shatter: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());

    // --json goes last, so the command has to honour it even when the faulty argument comes before
    // it.
    std::vector<std::string> json = c.args;
    json.push_back("--json");
    const CommandRun asJson = RunShatter(json);
    EXPECT_EQ(asJson.code, app::kShatterExitBadInput);
    const Json doc = ParseJson(asJson.out);
    // Stops here if the key is absent, because reading a missing key from a const document is
    // undefined.
    ASSERT_TRUE(doc.contains("error"));
    // Compares the parsed string, not the raw output, where the quotes around names such as "Lamp"
    // are escaped.
    EXPECT_NE(doc["error"].get<std::string>().find(c.message), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(out));
}

// The report: every fragment closed, their volumes adding up to the mesh's,
// totals that are the fragments' sums; the same seed gives the same
// fragments and another seed others.
TEST_F(ShatterCommandTest, JsonReportsClosedFragmentsThatFillTheMesh) {
  const std::string obj = TwoObjectsObj();
  // Uses EXPECT throughout, since ASSERT returns void and cannot be used in a lambda that returns
  // a value.
  auto report = [&](const std::string& seed) {
    const CommandRun run = RunShatter({obj, "--pieces", "24", "--seed", seed, "--mesh", "Ball", "--json"});
    EXPECT_EQ(run.code, app::kShatterExitDone) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    return ParseJson(run.out);
  };
  const Json doc = report("7");
  EXPECT_EQ(doc["pieces"], 24);
  EXPECT_EQ(doc["seed"], 7);
  EXPECT_TRUE(doc["output"].is_null());
  for (const char* time : {"load_ms", "shatter_ms", "check_ms", "write_ms"}) EXPECT_GE(doc[time].get<double>(), 0.0);
  ASSERT_EQ(doc["meshes"].size(), 1u);
  const Json& mesh = doc["meshes"][0];
  EXPECT_EQ(mesh["mesh"], "Ball");
  EXPECT_TRUE(mesh["closed"].get<bool>());
  const Json& fragments = mesh["fragments"];
  // The number of pieces is an upper bound here: 24 were asked for, and anything from 12 to 24
  // fragments passes.
  ASSERT_GE(fragments.size(), 12u);
  ASSERT_LE(fragments.size(), 24u);
  double volume = 0.0;
  int triangles = 0, caps = 0;
  for (size_t k = 0; k < fragments.size(); ++k) {
    const Json& f = fragments[k];
    EXPECT_EQ(f["name"], fmt::format("Ball Fragment {}", k));
    EXPECT_TRUE(f["closed"].get<bool>()) << f.dump();
    EXPECT_GT(f["volume"].get<double>(), 0.0);
    EXPECT_GT(f["cap_triangles"].get<int>(), 0);
    EXPECT_LE(f["cap_triangles"].get<int>(), f["triangles"].get<int>());  // a cell inside the ball is all cut faces
    volume += f["volume"].get<double>();
    triangles += f["triangles"].get<int>();
    caps += f["cap_triangles"].get<int>();
  }
  const double whole = mesh["volume"].get<double>();
  // The tolerance is relative to the mesh. A ball of radius 0.5 has a volume just under 0.524, so
  // the sum may be off by about 5e-7.
  EXPECT_NEAR(volume, whole, 1e-6 * whole);
  EXPECT_EQ(mesh["totals"]["fragments"], fragments.size());
  EXPECT_EQ(mesh["totals"]["closed_fragments"], fragments.size());
  EXPECT_EQ(mesh["totals"]["triangles"], triangles);
  EXPECT_EQ(mesh["totals"]["cap_triangles"], caps);

  // Only the fragments are compared, because the times in the report differ from run to run.
  EXPECT_EQ(report("7")["meshes"][0]["fragments"], fragments);
  EXPECT_NE(report("8")["meshes"][0]["fragments"], fragments);
}

// --out: the chosen mesh's node gives up its mesh for one child per fragment,
// with the mesh's materials and "Inside"; the other object stays as it was.
TEST_F(ShatterCommandTest, OutWritesOneChildPerFragmentUnderTheMeshNode) {
  const std::string obj = TwoObjectsObj();
  for (const char* name : {"box.glb", "box.gltf"}) {
    SCOPED_TRACE(name);
    const std::string out = Path(name).string();
    const CommandRun run = RunShatter({obj, "--pieces", "16", "--mesh", "Box", "--out", out, "--json"});
    ASSERT_EQ(run.code, app::kShatterExitDone) << run.err;
    const Json doc = ParseJson(run.out);
    EXPECT_EQ(doc["output"], out);
    const Json& fragments = doc["meshes"][0]["fragments"];

    // Reads the written file back, so the checks below see what was stored and not what the
    // command reported.
    const core::ModelFile model = core::LoadModel(out);
    // -1 means not found. The assertions after the loop must hold before either value is cast to
    // an index.
    int box = -1, ball = -1;
    for (size_t n = 0; n < model.nodes.size(); ++n) {
      if (model.nodes[n].name == "Box") box = static_cast<int>(n);
      if (model.nodes[n].name == "Ball") ball = static_cast<int>(n);
    }
    ASSERT_GE(box, 0);
    ASSERT_GE(ball, 0);
    // A negative mesh index marks a node without a mesh.
    EXPECT_LT(model.nodes[static_cast<size_t>(box)].mesh, 0);
    EXPECT_GE(model.nodes[static_cast<size_t>(ball)].mesh, 0);
    std::vector<std::string> children;
    double volume = 0.0;
    for (const core::ModelNode& node : model.nodes) {
      if (node.parent != box) continue;
      children.push_back(node.name);
      ASSERT_GE(node.mesh, 0);
      const core::MeshData& mesh = *model.meshes[static_cast<size_t>(node.mesh)];
      EXPECT_TRUE(shatter::CheckSoundness(mesh).Sound()) << node.name;
      volume += shatter::SignedVolume(mesh);
      std::vector<std::string> materials;
      // A submesh without a material becomes an empty name, which the check of allowed names below
      // then rejects.
      for (int m : model.submeshMaterials[static_cast<size_t>(node.mesh)])
        materials.push_back(m < 0 ? "" : model.materials[static_cast<size_t>(m)]);
      // Submeshes without triangles are not written; every fragment has cut faces.
      EXPECT_EQ(materials.back(), "Inside") << node.name;
      // A fragment need not have both outer materials: one that touches only the sides of the box
      // has "Stone" and "Inside".
      for (const std::string& m : materials) EXPECT_TRUE(m == "Stone" || m == "Lid" || m == "Inside") << m;
    }
    ASSERT_EQ(children.size(), fragments.size());
    // Names must follow node order as well as count from 0, so a reordering in the written file
    // fails here.
    for (size_t k = 0; k < children.size(); ++k) EXPECT_EQ(children[k], fmt::format("Box Fragment {}", k));
    // The box has edge 1 and so volume 1. The volumes are signed, so an inside-out fragment would
    // lower the sum and not go unnoticed.
    EXPECT_NEAR(volume, 1.0, 1e-5);
  }
}

TEST_F(ShatterCommandTest, ValidatorFindsNoErrorsInTheOutput) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  const fs::path validator = kSourceDir / "build/tools/node_modules/gltf-validator";
  if (!fs::exists(validator)) GTEST_SKIP() << "no glTF validator: run scripts/tools.sh";
  const std::string obj = TwoObjectsObj();
  const std::string out = Path("ball.glb").string();
  ASSERT_EQ(RunShatter({obj, "--pieces", "40", "--mesh", "Ball", "--out", out}).code, app::kShatterExitDone);
  const fs::path script = Path("validate.js");
  // The temporary stream closes at the end of this statement, so the script is complete before
  // node starts. Dumping the path as JSON gives a quoted, escaped JavaScript string. The script
  // prints the error count first, then one line per message of severity 0.
  std::ofstream(script)
      << "const v = require(" << Json(validator.string()).dump() << ");\n"
      << "const bytes = new Uint8Array(require('fs').readFileSync(process.argv[2]));\n"
      << "v.validateBytes(bytes).then((r) => { console.log(r.issues.numErrors);\n"
      << "  for (const m of r.issues.messages) if (m.severity === 0) console.log(m.code, m.message); })\n"
      << ".catch((e) => { console.log(-1); console.log(String(e)); });\n";
  const fs::path report = Path("report.txt");
  // Both output streams go to the report, and the single quotes keep paths with spaces whole in
  // the shell.
  ASSERT_EQ(std::system(fmt::format("node '{}' '{}' > '{}' 2>&1", script.string(), out, report.string()).c_str()), 0);
  std::ifstream in(report);
  int errors = -1;
  in >> errors;
  // What follows the count is kept only to explain a failure.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(errors, 0) << text;
}

// The program's own command line reaches the command.
TEST_F(ShatterCommandTest, RagsliceRunsTheShatterCommand) {
  const std::string obj = TwoObjectsObj();
  const std::string out = Path("main.glb").string();
  const std::vector<std::string> words = {"ragslice", "shatter", obj, "--pieces", "4", "--out", out};
  // The pointers refer to the strings in `words`, which must stay alive and unchanged until Main
  // returns.
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  // Main takes no streams, so its real standard output is captured. The capture ends before the
  // checks, so their own failure messages are not swallowed.
  testing::internal::CaptureStdout();
  const int code = app::Main(static_cast<int>(argv.size()), argv.data());
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, app::kShatterExitDone);
  EXPECT_NE(printed.find("wrote " + out), std::string::npos) << printed;
  EXPECT_TRUE(fs::exists(out));
}

}  // namespace
