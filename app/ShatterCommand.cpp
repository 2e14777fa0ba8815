/*
 * Breaks chosen meshes of a model file into Voronoi fragments, measures them, and prints a report
 * or writes the scene with the fragments in place. RunShatterCommand parses the words into
 * Options, and Run does the work in a fixed order: check the options, load, pick the meshes,
 * shatter, write, report. Helpers turn load, save and cutting failures into InputError, which
 * RunShatterCommand turns into one message and the bad-input exit code. Results point into data
 * that Run holds, so they are used only inside it. The sites come from the global random
 * generator, which Run seeds once per command.
 */
#include "app/ShatterCommand.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>

#include "app/CommandArgs.h"
#include "core/log/Log.h"
#include "core/math/Random.h"
#include "core/mesh/GltfDocument.h"
#include "core/mesh/ModelFile.h"
#include "modelcut/ModelCut.h"
#include "platform/shatter/VoronoiShatter.h"

namespace app {
namespace {

using Json = nlohmann::ordered_json;

std::vector<float> ParseColor(const std::string& text) {
  const std::vector<float> rgb = ParseNumbers(text, "--inside-color", 3);
  // The test is written as a negated range so that NaN, for which both comparisons are false, is
  // refused too.
  for (float value : rgb)
    if (!(value >= 0.0f && value <= 1.0f))
      throw InputError(fmt::format("--inside-color: each of r,g,b is a number in 0..1, got '{}'", text));
  return rgb;
}

// Loading and writing go through the model-file library (the write is whole
// or not at all), in these two places.
modelcut::LoadedModel LoadInput(const std::string& path, bool forWriting) {
  try {
    return modelcut::LoadModelFile(path, forWriting);
  } catch (const std::exception& e) {
    // Rethrown under the one type that RunShatterCommand catches, so an unreadable model ends in a
    // message and exit code 2.
    throw InputError(e.what());
  }
}

// Converts a failed save in the same way as LoadInput does a failed load, so an output that cannot
// be written also counts as bad input.
void WriteOutput(const core::GltfDocument& document, const std::string& path) {
  try {
    modelcut::SaveModelFile(document, path);
  } catch (const std::exception& e) {
    throw InputError(e.what());
  }
}

// One fragment with its measurements, taken once after the cut so that the JSON and the text
// report give the same figures. The mesh is shared because the glTF pieces hold it as well.
struct FragmentInfo {
  std::shared_ptr<core::MeshData> mesh;
  // Can differ from the fragment's place in the list: a cell that misses the mesh gives no
  // fragment, so later fragments have sites ahead of their position.
  int site = -1;
  int triangles = 0, capTriangles = 0;
  double volume = 0.0;
  bool closed = false;  // closed and manifold
  int zeroArea = 0;
};

// Everything reported about one chosen mesh instance. `target` points into Run's list of
// instances, so a Result must not outlive that list, nor may the list change while Results exist.
struct Result {
  const modelcut::MeshInstance* target = nullptr;
  std::vector<core::Vec3> sites;
  std::vector<FragmentInfo> fragments;
  double meshVolume = 0.0;
  bool meshClosed = false;
  double shatterMs = 0.0;
};

// The numbers stay text here so that Run can check them itself and quote the word as it was typed.
// An empty meshName means the first mesh, and an empty outPath means nothing is written.
struct Options {
  std::string meshPath, outPath, meshName, piecesText, seedText = "0", insideColorText = "0.55,0.55,0.58";
  bool json = false, verbose = false;
};

// Small enough for an int, so Run's narrowing of the parsed 64-bit count loses nothing.
constexpr int kMostPieces = 100000;

// A whole number in [lo, hi], all of `text`.
std::optional<int64_t> ParseWhole(const std::string& text, int64_t lo, int64_t hi) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so "12x" yields 12 with `end` short of
  // the text's end and is refused. "+5" and " 5" fail at once, and a number too big for 64 bits
  // sets the error.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < lo || value > hi)
    return std::nullopt;
  return value;
}

// Returns only on success; bad input leaves by InputError. All the text options are checked before
// the model is loaded, so a mistyped one costs no loading time.
int Run(const Options& o, std::ostream& out) {
  const auto start = Clock::now();
  const std::optional<int64_t> pieces = ParseWhole(o.piecesText, 1, kMostPieces);
  if (!pieces)
    throw InputError(
        fmt::format("--pieces: expected a whole number from 1 to {}, got '{}'", kMostPieces, o.piecesText));
  // The generator's state is seeded with 32 bits, so 4294967295 is accepted and 4294967296 is
  // refused rather than wrapped to 0.
  const std::optional<int64_t> seed = ParseWhole(o.seedText, 0, UINT32_MAX);
  if (!seed)
    throw InputError(fmt::format("--seed: expected a whole number from 0 to {}, got '{}'", UINT32_MAX, o.seedText));
  const std::vector<float> rgb = ParseColor(o.insideColorText);
  if (!o.outPath.empty()) {
    std::string ext = std::filesystem::path(o.outPath).extension().string();
    // Only this copy is lowercased, so "Wall.GLB" passes and the file keeps its spelling. The
    // lambda takes unsigned char because tolower is undefined for negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext != ".glb" && ext != ".gltf")
      throw InputError(fmt::format("--out: '{}' should end in .glb or .gltf", o.outPath));
  }

  modelcut::LoadedModel loaded = LoadInput(o.meshPath, !o.outPath.empty());
  const core::ModelFile& model = loaded.model;
  const auto loadDone = Clock::now();
  const std::vector<modelcut::MeshInstance> targets = modelcut::MeshInstances(model);
  auto meshOf = [&](const modelcut::MeshInstance& t) -> const core::MeshData& {
    return *model.meshes[static_cast<size_t>(t.mesh)];
  };

  // Holds pointers into `targets`, which is const and so cannot reallocate under them.
  std::vector<const modelcut::MeshInstance*> chosen;
  // An empty name takes the first instance only, since `chosen` is no longer empty after it. A
  // given name can match several: a mesh drawn by two nodes is taken twice, once for each node.
  for (const modelcut::MeshInstance& t : targets)
    if (o.meshName == "all" || (o.meshName.empty() && chosen.empty()) || meshOf(t).name == o.meshName ||
        model.nodes[static_cast<size_t>(t.node)].name == o.meshName)
      chosen.push_back(&t);
  if (chosen.empty()) {
    if (targets.empty()) throw InputError(o.meshPath + ": no mesh drawn by any node");
    std::string names;
    // Instances may share a mesh, so the set lists each name once, in the order first met.
    std::set<std::string> seen;
    for (const modelcut::MeshInstance& t : targets)
      if (seen.insert(meshOf(t).name).second) names += (names.empty() ? "\"" : ", \"") + meshOf(t).name + "\"";
    throw InputError(fmt::format("{}: no mesh or node named \"{}\" (meshes: {})", o.meshPath, o.meshName, names));
  }
  // Every chosen mesh is checked before the first one is cut, so with "all" a skinned or empty
  // mesh stops the command before any shattering.
  for (const modelcut::MeshInstance* t : chosen) {
    const core::MeshData& mesh = meshOf(*t);
    if (!mesh.boneWeights.empty() && !mesh.bindposes.empty())
      throw InputError(fmt::format("mesh \"{}\" is skinned: shatter fragments carry no skin weights", mesh.name));
    if (mesh.TriangleCount() == 0) throw InputError(fmt::format("mesh \"{}\" has no triangles", mesh.name));
  }

  std::vector<std::string> notes;
  // Keeps each text once, so ten open meshes give one note.
  auto note = [&](const std::string& text) {
    if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.push_back(text);
  };
  std::vector<Result> results;
  double shatterMs = 0.0;
  // Seeded once, outside the loop: each mesh's sites continue the sequence of the one before. A
  // mesh that comes second under "all" therefore gets other sites than when it is chosen alone
  // with the same seed.
  core::Random::InitState(static_cast<uint32_t>(*seed));
  for (const modelcut::MeshInstance* t : chosen) {
    const core::MeshData& mesh = meshOf(*t);
    const auto m = static_cast<size_t>(t->mesh);
    if (m < model.filledNormals.size() && model.filledNormals[m])
      note("meshes without normals got area-weighted normals");
    Result r;
    r.target = t;
    r.meshVolume = shatter::SignedVolume(mesh);
    r.meshClosed = shatter::CheckSoundness(mesh).openEdges == 0;
    if (!r.meshClosed) note("a mesh is not closed: its fragments are open where it is");
    // The model is const, so the bounds are recomputed on a copy; the copy serves only to place
    // the sites, and the original mesh is what gets cut.
    core::MeshData bounded = mesh;
    bounded.RecalculateBounds();
    r.sites = shatter::RandomSites(bounded.GetBounds(), static_cast<int>(*pieces));
    const std::vector<core::Vec3>& sites = r.sites;
    // The clock covers the cut alone; drawing the sites and checking the fragments count as check
    // time.
    const auto shatterStart = Clock::now();
    std::vector<shatter::ShatterFragment> fragments;
    try {
      fragments = shatter::ShatterMesh(mesh, sites);
    } catch (const std::exception& e) {
      throw InputError(fmt::format("mesh \"{}\": {}", mesh.name, e.what()));
    }
    r.shatterMs = Ms(shatterStart, Clock::now());
    shatterMs += r.shatterMs;
    for (size_t k = 0; k < fragments.size(); ++k) {
      FragmentInfo f;
      f.site = fragments[k].site;
      f.mesh = std::make_shared<core::MeshData>(std::move(fragments[k].mesh));
      // The number is the position in the fragment list, counted from 0 for each mesh, not the
      // site.
      f.mesh->name = fmt::format("{} Fragment {}", mesh.name, k);
      f.triangles = f.mesh->TriangleCount();
      // The faces made by the cut are in the last submesh, three indices to a triangle: 36 indices
      // there are 12 cap triangles. The material list built for writing relies on the same order.
      f.capTriangles = static_cast<int>(f.mesh->GetTriangles(f.mesh->SubMeshCount() - 1).size() / 3);
      f.volume = shatter::SignedVolume(*f.mesh);
      const shatter::MeshSoundness sound = shatter::CheckSoundness(*f.mesh);
      // Stricter than the source mesh's test, which looks at open edges only.
      f.closed = sound.openEdges == 0 && sound.nonManifoldEdges == 0;
      f.zeroArea = sound.zeroAreaTriangles;
      r.fragments.push_back(std::move(f));
    }
    results.push_back(std::move(r));
  }
  const auto shatterDone = Clock::now();

  // Stays empty unless a file was saved; the write time, the JSON "output" and the closing "wrote"
  // line all depend on it.
  std::string written;
  if (loaded.document) {
    core::GltfDocument& document = *loaded.document;
    const int inside = document.AddMaterial("Inside", {rgb[0], rgb[1], rgb[2], 1.0f});
    for (const Result& r : results) {
      const core::MeshData& source = meshOf(*r.target);
      std::vector<core::GltfDocument::Piece> pieces;
      for (const FragmentInfo& f : r.fragments) {
        core::GltfDocument::Piece piece;
        piece.name = f.mesh->name;
        piece.mesh = f.mesh;
        const auto m = static_cast<size_t>(r.target->mesh);
        if (m < model.submeshMaterials.size()) piece.materials = model.submeshMaterials[m];
        // Padded or cut to one entry per source submesh, so that the inside material appended next
        // lines up with the cap submesh. With two submeshes and the list {4}, the result is {4,
        // -1, inside}.
        piece.materials.resize(static_cast<size_t>(source.SubMeshCount()), -1);
        piece.materials.push_back(inside);
        piece.writeUv = !source.uv.empty();
        pieces.push_back(std::move(piece));
      }
      // Replaces the mesh at this node; another node drawing the same mesh is handled only if it
      // was chosen too.
      document.ReplaceNodeMesh(r.target->node, pieces);
    }
    WriteOutput(document, o.outPath);
    written = o.outPath;
  }
  // Check time is a remainder: with loading done at 100 ms, shattering done at 400 ms and 250 ms
  // spent cutting, it is 50 ms. Choosing the meshes and drawing the sites fall in it as well.
  const auto end = Clock::now();
  // Between loading and writing, what is not the shatter itself: the fragments' checks.
  const double loadMs = Ms(start, loadDone), checkMs = Ms(loadDone, shatterDone) - shatterMs,
               writeMs = written.empty() ? 0.0 : Ms(shatterDone, end);

  if (o.json) {
    Json meshes = Json::array();
    for (const Result& r : results) {
      Json fragments = Json::array();
      size_t triangles = 0, capTriangles = 0, closed = 0, zeroArea = 0;
      double volume = 0.0;
      for (const FragmentInfo& f : r.fragments) {
        fragments.push_back({{"name", f.mesh->name},
                             {"site", f.site},
                             {"triangles", f.triangles},
                             {"cap_triangles", f.capTriangles},
                             {"volume", f.volume},
                             {"closed", f.closed},
                             {"zero_area_triangles", f.zeroArea}});
        triangles += static_cast<size_t>(f.triangles);
        capTriangles += static_cast<size_t>(f.capTriangles);
        volume += f.volume;
        closed += f.closed ? 1 : 0;
        zeroArea += static_cast<size_t>(f.zeroArea);
      }
      const core::MeshData& source = meshOf(*r.target);
      Json sites = Json::array();
      for (const core::Vec3& p : r.sites) sites.push_back({p.x, p.y, p.z});
      meshes.push_back({{"mesh", source.name},
                        {"node", r.target->path},
                        {"triangles", source.TriangleCount()},
                        {"volume", r.meshVolume},
                        {"closed", r.meshClosed},
                        {"sites", sites},
                        {"fragments", fragments},
                        {"totals",
                         {{"fragments", r.fragments.size()},
                          {"closed_fragments", closed},
                          {"triangles", triangles},
                          {"cap_triangles", capTriangles},
                          {"zero_area_triangles", zeroArea},
                          {"volume", volume}}},
                        {"shatter_ms", r.shatterMs}});
    }
    // The keys print in the order given here, because Json is the ordered kind. "output" is null
    // when no file was written.
    Json doc{{"input", o.meshPath},     {"pieces", *pieces},
             {"seed", *seed},           {"meshes", meshes},
             {"notes", notes},          {"load_ms", loadMs},
             {"shatter_ms", shatterMs}, {"check_ms", checkMs},
             {"write_ms", writeMs},     {"output", written.empty() ? Json(nullptr) : Json(written)}};
    out << doc.dump() << "\n";
  } else {
    for (const Result& r : results) {
      const core::MeshData& source = meshOf(*r.target);
      size_t triangles = 0, capTriangles = 0, closed = 0, zeroArea = 0;
      double volume = 0.0;
      for (const FragmentInfo& f : r.fragments) {
        triangles += static_cast<size_t>(f.triangles);
        capTriangles += static_cast<size_t>(f.capTriangles);
        volume += f.volume;
        closed += f.closed ? 1 : 0;
        zeroArea += static_cast<size_t>(f.zeroArea);
      }
      out << fmt::format("mesh \"{}\" (node \"{}\"): {} triangles, volume {:.6g}{}\n", source.name, r.target->path,
                         source.TriangleCount(), r.meshVolume, r.meshClosed ? "" : " (not closed)");
      // Prints the requested number of sites beside the fragments obtained, which may be fewer.
      // The summed volume can be compared with the mesh's own on the line above.
      out << fmt::format("  {} fragments from {} sites (seed {}): {} triangles ({} cap), {} closed, volume {:.6g}{}\n",
                         r.fragments.size(), *pieces, *seed, triangles, capTriangles, closed, volume,
                         zeroArea ? fmt::format(", {} zero-area triangles", zeroArea) : "");
      // Matters to the text report only; the JSON lists every fragment regardless.
      if (o.verbose)
        for (const FragmentInfo& f : r.fragments)
          out << fmt::format("  \"{}\": {} triangles ({} cap), volume {:.6g}{}\n", f.mesh->name, f.triangles,
                             f.capTriangles, f.volume, f.closed ? "" : ", not closed");
    }
    for (const std::string& n : notes) out << "note: " << n << "\n";
    out << fmt::format("shatter {:.1f} ms; load {:.1f} ms, checks {:.1f} ms, write {:.1f} ms\n", shatterMs, loadMs,
                       checkMs, writeMs);
    if (!written.empty()) out << fmt::format("wrote {}\n", written);
  }
  return kShatterExitDone;
}

}  // namespace

int RunShatterCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App cli{
      "Breaks a mesh into Voronoi fragments, each closed, and writes the scene with the fragments in place.\n"
      "Sites are drawn uniformly in the mesh's bounds, in its own coordinates; cells that miss the mesh give no "
      "fragment.",
      "ragslice shatter"};
  Options o;
  cli.add_option("MESH", o.meshPath, "OBJ or glTF (.gltf, .glb) file")->required();
  cli.add_option("--pieces", o.piecesText,
                 "Number of Voronoi sites, 1 to " + std::to_string(kMostPieces) + ": at most this many fragments")
      ->required()
      ->type_name("N");
  cli.add_option("--seed", o.seedText, "Seed of the sites (default 0); the same seed gives the same fragments")
      ->type_name("S");
  cli.add_option("--mesh", o.meshName,
                 "Shatter this mesh, node or OBJ object (every one of that name); all: every mesh "
                 "(default: the first mesh)")
      ->type_name("NAME");
  cli.add_option("--out", o.outPath,
                 "Write the scene with one child node per fragment under the mesh's node (.glb, or .gltf plus .bin)")
      ->type_name("FILE");
  cli.add_option("--inside-color", o.insideColorText,
                 "Base colour of the inside material, r,g,b in 0..1 (default 0.55,0.55,0.58)")
      ->type_name("RGB");
  cli.add_flag("--json", o.json, "Print one JSON object instead of the summary");
  cli.add_flag("-v,--verbose", o.verbose, "List every fragment and show the engine's log lines on stderr");
  cli.set_version_flag("--version", kShatterVersion);

  try {
    // CLI11 takes the words last first.
    std::vector<std::string> words(args.rbegin(), args.rend());
    cli.parse(words);
  } catch (const CLI::CallForHelp&) {
    // The help and version exceptions derive from ParseError, so their handlers must come before
    // its own, or --help would end with the bad-input code.
    out << cli.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    out << kShatterVersion << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    // Parsing may have failed before the flag reached `o.json`, so the raw words are searched
    // instead.
    const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
    if (json) out << Json{{"error", e.what()}}.dump() << "\n";
    err << "ragslice shatter: " << e.what() << "\n";
    return kShatterExitBadInput;
  }

  // Engine log lines reach stderr only when asked for.
  const core::ScopedStderrLog quiet(o.verbose);
  try {
    return Run(o, out);
  } catch (const InputError& e) {
    if (o.json) out << Json{{"error", e.what()}}.dump() << "\n";
    err << "ragslice shatter: " << e.what() << "\n";
    return kShatterExitBadInput;
  }
}

CLI::App* AddShatterCommand(CLI::App& app) {
  CLI::App* shatter = app.add_subcommand(
      "shatter", "Break a mesh into Voronoi fragments: shatter MESH --pieces N [--out FILE] ... (shatter --help)");
  // The command parses its own words, so its errors keep its exit codes.
  shatter->allow_extras();
  // Called without a name, this removes the subcommand's own help flag, so "--help" stays among
  // the remaining words and reaches RunShatterCommand.
  shatter->set_help_flag();
  return shatter;
}

}  // namespace app
