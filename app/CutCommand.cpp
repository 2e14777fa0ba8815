/*
 * Takes one cut from its command words to an exit code. RunCutCommand parses the words into
 * Options; Run checks them into Settings, loads the model, has it cut, puts the pieces into the
 * loaded document, saves that and prints a summary or JSON. The options are checked before the
 * model is loaded, so a bad one fails without reading the file. Errors in the input travel as
 * InputError up to RunCutCommand, which alone turns them into a message and an exit code. Nothing
 * is saved unless at least one mesh was cut.
 */
#include "app/CutCommand.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <stdexcept>
#include <string_view>

#include "app/CommandArgs.h"
#include "core/log/Log.h"
#include "core/mesh/ModelFile.h"
#include "cutting/MeshCut.h"
#include "modelcut/ModelCut.h"

namespace app {
namespace {

using core::Mat4;
using core::Vec3;
using Json = nlohmann::ordered_json;

Vec3 ParseVec3(const std::string& text, std::string_view option) {
  const std::vector<float> v = ParseNumbers(text, option, 3);
  return {v[0], v[1], v[2]};
}

// x, -y, +z and the like, or three numbers.
Vec3 ParseNormal(const std::string& text) {
  std::string_view t = Trim(text);
  float sign = 1.0f;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    sign = t.front() == '-' ? -1.0f : 1.0f;
    t.remove_prefix(1);
  }
  if (t == "x" || t == "X") return Vec3(sign, 0, 0);
  if (t == "y" || t == "Y") return Vec3(0, sign, 0);
  if (t == "z" || t == "Z") return Vec3(0, 0, sign);
  // The whole text is parsed again here, not `t`, whose sign is already gone: "-1,0,0" matches no
  // axis letter and must keep its minus.
  return ParseVec3(text, "--normal");
}

std::string FormatVec3(Vec3 v) { return fmt::format("({}, {}, {})", v.x, v.y, v.z); }
// The floats are stored as doubles, so JSON shows 0.1f as 0.10000000149011612 where FormatVec3
// prints 0.1.
Json JsonVec3(Vec3 v) { return Json::array({v.x, v.y, v.z}); }

// Engine log lines (the slicer's) reach stderr only when asked for.
class QuietLog {
 public:
  explicit QuietLog(bool verbose) : quiet_(!verbose) {
    if (quiet_) core::Log::SetStderrEnabled(false);
  }
  // Runs on every way out of the scope, exceptions included. It switches stderr logging on rather
  // than back to an earlier state, so it relies on logging having been on before.
  ~QuietLog() {
    if (quiet_) core::Log::SetStderrEnabled(true);
  }
  // A copy would switch the log back on when the first of the two is destroyed, while the other
  // should still keep it quiet.
  QuietLog(const QuietLog&) = delete;
  QuietLog& operator=(const QuietLog&) = delete;

 private:
  bool quiet_;
};

// The option texts as the parser leaves them. Empty text means the option was not given; the two
// cap options start with defaults instead, which go through the same checks as text from the user.
struct Options {
  std::string meshPath, pointText, normalText, outPath, meshName, capText = "exact", capColorText = "0.8,0.1,0.1";
  bool json = false, local = false, list = false, verbose = false;
};

// An empty box has no corners to report and becomes null.
Json BoxJson(const modelcut::Box& b) {
  if (b.Empty()) return nullptr;
  return Json{{"min", JsonVec3(b.lo)}, {"max", JsonVec3(b.hi)}};
}

// Names and messages may carry bytes that are not UTF-8 (OBJ names, file names, a parser's
// quote of the input): JSON gets U+FFFD in their place.
std::string Dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The options after checking. `point` stays empty when --point was not given, which leaves the
// choice of the point to the cut; `normal` is filled in only when the run is not a --list.
struct Settings {
  std::optional<Vec3> point;
  Vec3 normal;
  MeshCutter::CapMode mode = MeshCutter::CapMode::Exact;
  std::array<float, 3> capColor{};
};

// Throws InputError at the first option that does not hold. With --list only the normal is left
// out: the point, cap mode, cap colour and output path are still checked, though the listing uses
// none of them.
Settings CheckOptions(const Options& o) {
  Settings s;
  if (!o.pointText.empty()) s.point = ParseVec3(o.pointText, "--point");
  if (!o.list) {
    if (o.normalText.empty()) throw InputError("--normal is required (x,y,z or x, -y, +z, ...)");
    s.normal = ParseNormal(o.normalText);
    // A vector too short to give a direction counts as zero: 0,0,0.000001 is refused, 0,0,0.001
    // passes. The normal need not have length 1 and is handed on as given.
    if (s.normal.Magnitude() <= 1e-05f &&
        std::max({std::fabs(s.normal.x), std::fabs(s.normal.y), std::fabs(s.normal.z)}) <= 1e-05f)
      throw InputError("--normal: the normal must not be zero");
  }
  if (o.capText == "fan")
    s.mode = MeshCutter::CapMode::Fan;
  else if (o.capText != "exact")
    throw InputError(fmt::format("--cap: expected exact or fan, got '{}'", o.capText));
  const std::vector<float> rgb = ParseNumbers(o.capColorText, "--cap-color", 3);
  // Both ends are allowed. ParseNumbers has already refused NaN, which would pass these two
  // comparisons.
  for (float c : rgb)
    if (c < 0.0f || c > 1.0f) throw InputError("--cap-color: each of r,g,b lies in 0..1");
  s.capColor = {rgb[0], rgb[1], rgb[2]};
  if (!o.outPath.empty()) {
    std::string ext = std::filesystem::path(o.outPath).extension().string();
    // Lower case lets "OUT.GLB" pass the test below. The lambda takes unsigned char because
    // std::tolower is undefined for negative values, which a plain char can hold for bytes beyond
    // ASCII.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext != ".glb" && ext != ".gltf")
      throw InputError(fmt::format("--out: '{}' should end in .glb or .gltf", o.outPath));
  }
  return s;
}

// Prints one entry per instance, not per mesh, so a mesh that two instances use is listed twice,
// each time with its own node path and world bounds.
int PrintList(const Options& o, const core::ModelFile& model, std::ostream& out) {
  Json list = Json::array();
  for (const modelcut::MeshInstance& in : modelcut::MeshInstances(model)) {
    const core::MeshData& mesh = *model.meshes[static_cast<size_t>(in.mesh)];
    // Without a matrix the bounds stay in the mesh's own coordinates, which is what --local asks
    // for.
    const modelcut::Box b = modelcut::BoundsOf(mesh, o.local ? nullptr : &in.meshToWorld);
    if (o.json) {
      list.push_back({{"mesh", mesh.name},
                      {"node", in.path},
                      {"vertices", mesh.vertices.size()},
                      {"triangles", mesh.TriangleCount()},
                      {"skinned", in.skinned},
                      {"bounds", BoxJson(b)}});
    } else {
      out << fmt::format("\"{}\" node \"{}\": {} triangles{}, bounds {} .. {}\n", mesh.name, in.path,
                         mesh.TriangleCount(), in.skinned ? ", skinned" : "", FormatVec3(b.lo), FormatVec3(b.hi));
    }
  }
  // Text lines go out as the loop runs, but JSON has to be one object, so its entries are
  // collected and printed here, also when there are none.
  if (o.json)
    out << Dump(Json{{"input", o.meshPath}, {"space", o.local ? "local" : "world"}, {"meshes", list}}) << "\n";
  return kCutExitOk;
}

// All in milliseconds. `load` runs from the start of Run and so includes the option checks;
// `write` includes placing the pieces in the document and stays 0 when nothing was written.
struct Times {
  double load = 0, write = 0, cut = 0, slice = 0, cap = 0;
};

void PrintJson(const Options& o, const Settings& s, const core::ModelFile& model, const modelcut::ModelCut& cut,
               const Times& t, const std::string& written, std::ostream& out) {
  Json doc;
  doc["input"] = o.meshPath;
  doc["space"] = o.local ? "local" : "world";
  doc["cap_mode"] = s.mode == MeshCutter::CapMode::Exact ? "exact" : "fan";
  // With --local and no --point there is no single point to report, since each mesh is cut through
  // its own centre. The point is then null, and the plane actually used stands in each mesh's
  // entry below.
  if (o.local)
    doc["plane"] = {{"point", s.point ? JsonVec3(*s.point) : Json(nullptr)}, {"normal", JsonVec3(s.normal)}};
  else
    doc["plane"] = {{"point", JsonVec3(cut.worldPoint)}, {"normal", JsonVec3(s.normal)}};
  doc["result"] = cut.AnyCut() ? "cut" : "not separated";
  Json meshes = Json::array();
  for (const modelcut::MeshCutResult& r : cut.meshes) {
    // The result holds only an index into model.meshes, so `model` must be the one that was cut.
    const core::MeshData& source = *model.meshes[static_cast<size_t>(r.instance.mesh)];
    Json m{{"mesh", source.name},
           {"node", r.instance.path},
           {"skinned", r.instance.skinned},
           {"plane", {{"point", JsonVec3(r.point)}, {"normal", JsonVec3(r.normal)}}},
           {"result", r.cut ? "cut" : "not separated"}};
    Json pieces = Json::array();
    for (size_t i = 0; i < r.pieces.size(); ++i) {
      const modelcut::Piece& p = r.pieces[i];
      // The order of the pieces carries the side: index 0 is the piece the normal points to, index
      // 1 the other.
      pieces.push_back({{"side", i == 0 ? "normal" : "other"},
                        {"vertices", p.counts.vertices},
                        {"triangles", p.counts.triangles},
                        {"cap_triangles", p.capTriangles},
                        {"submeshes", p.mesh->SubMeshCount()},
                        {"bounds", BoxJson(p.bounds)}});
    }
    m["pieces"] = pieces;
    // The loop and chain counts are reported for exact caps only; with --cap fan the "cap" key is
    // absent, not null.
    if (s.mode == MeshCutter::CapMode::Exact)
      m["cap"] = {{"loops", r.report.loops},
                  {"holes", r.report.holes},
                  {"crossing_loops", r.report.crossingLoops},
                  {"open_chains", r.report.OpenChains()},
                  {"open_chain_lengths", r.report.openChainLengths}};
    meshes.push_back(std::move(m));
  }
  doc["meshes"] = std::move(meshes);
  doc["notes"] = cut.notes;
  doc["load_ms"] = t.load;
  doc["cut_ms"] = t.cut;
  doc["slice_ms"] = t.slice;
  doc["cap_ms"] = t.cap;
  doc["write_ms"] = t.write;
  // Null covers two cases: no --out was given, or the plane separated nothing and the file was
  // left alone.
  doc["output"] = written.empty() ? Json(nullptr) : Json(written);
  out << Dump(doc) << "\n";
}

void PrintSummary(const Options& o, const Settings& s, const core::ModelFile& model, const modelcut::ModelCut& cut,
                  const Times& t, const std::string& written, std::ostream& out) {
  // With --local and no --point the printed point is only a zero placeholder; the words in
  // brackets say that each mesh has its own plane.
  out << fmt::format("plane through {} with normal {} ({})\n",
                     FormatVec3(o.local && !s.point ? Vec3::Zero() : cut.worldPoint), FormatVec3(s.normal),
                     o.local ? (s.point ? "mesh space" : "mesh space, through each mesh's centre") : "world space");
  for (const modelcut::MeshCutResult& r : cut.meshes) {
    const core::MeshData& source = *model.meshes[static_cast<size_t>(r.instance.mesh)];
    out << fmt::format("mesh \"{}\" (node \"{}\"): {} vertices, {} triangles, {} submeshes{}\n", source.name,
                       r.instance.path, source.vertices.size(), source.TriangleCount(), source.SubMeshCount(),
                       r.instance.skinned ? fmt::format(", skinned ({} bones)", source.bindposes.size()) : "");
    // A mesh that was not cut has no pieces or cap to describe, so its entry ends here.
    if (!r.cut) {
      out << "  not separated: the whole mesh lies on one side of the plane\n";
      continue;
    }
    for (size_t i = 0; i < r.pieces.size(); ++i) {
      const modelcut::Piece& p = r.pieces[i];
      out << fmt::format("  piece {} ({}): {} vertices, {} triangles ({} cap), {} submeshes\n", i,
                         i == 0 ? "normal side" : "other side", p.counts.vertices, p.counts.triangles, p.capTriangles,
                         p.mesh->SubMeshCount());
    }
    if (s.mode == MeshCutter::CapMode::Exact) {
      std::string open;
      if (r.report.OpenChains() > 0) {
        std::string lengths;
        // Joins the lengths with commas at four significant digits: 12.3456 and 2 become "12.35,
        // 2".
        for (double l : r.report.openChainLengths) lengths += (lengths.empty() ? "" : ", ") + fmt::format("{:.4g}", l);
        open = fmt::format(", {} open chains left unfilled (lengths {})", r.report.OpenChains(), lengths);
      }
      const std::string crossing =
          r.report.crossingLoops > 0
              ? fmt::format(", {} crossing (the mesh intersects itself; each region is capped, overlaps twice)",
                            r.report.crossingLoops)
              : "";
      out << fmt::format("  cap: {} loops, {} holes{}{}\n", r.report.loops, r.report.holes, crossing, open);
    }
  }
  for (const std::string& n : cut.notes) out << "note: " << n << "\n";
  out << fmt::format("cut {:.3f} ms (slice {:.3f} ms, cap {:.3f} ms); load {:.1f} ms, write {:.1f} ms\n", t.cut,
                     t.slice, t.cap, t.load, t.write);
  if (!written.empty()) out << fmt::format("wrote {}\n", written);
}

// The reader's scratch and the cut's temporaries are freed in large blocks between arrays that
// live on; by default the allocator keeps such memory and raises its threshold for mapping
// large blocks, so the cut's arrays come on top of it. Fixed thresholds hand it back.
void ReturnFreedMemory() {
#if defined(__GLIBC__)
  // Setting a threshold also stops glibc from adjusting it by itself. Blocks from 131072 bytes up
  // then normally get a mapping of their own, which goes back to the system as soon as they are
  // freed.
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

// Does the work of one parsed command and returns its exit code. `memory` is null for a run on
// files; otherwise the model comes from its bytes and the output goes to its buffer.
int Run(const Options& o, const CutInMemory* memory, std::ostream& out) {
  const auto start = Clock::now();
  // mallopt acts on the whole process, so a host that passes its model in memory keeps its own
  // allocator settings. The call has to come before the load, whose large blocks it is meant for.
  if (!memory) ReturnFreedMemory();
  const Settings s = CheckOptions(o);
  // --list wins over --out: the path has been checked by now, but no output is prepared.
  const bool write = !o.outPath.empty() && !o.list;
  modelcut::LoadedModel loaded;
  // Whatever the loader throws becomes an InputError, because RunCutCommand catches no other type
  // and the exception would otherwise leave the command.
  try {
    loaded = memory ? modelcut::LoadModelBytes(memory->model, o.meshPath, write)
                    : modelcut::LoadModelFile(o.meshPath, write);
  } catch (const std::exception& e) {
    throw InputError(e.what());
  }
  // A reference into `loaded`, which must therefore live until the results are printed.
  const core::ModelFile& model = loaded.model;
  const auto loaded_at = Clock::now();
  if (o.list) return PrintList(o, model, out);

  modelcut::CutRequest request;
  request.mesh = o.meshName;
  request.point = s.point;
  request.normal = s.normal;
  request.local = o.local;
  request.capMode = s.mode;
  request.lendArrays = true;
  modelcut::ModelCut cut;
  // Only CutError counts as bad input. Other exceptions from the cut pass through RunCutCommand to
  // its caller.
  try {
    cut = modelcut::CutModel(model, request);
  } catch (const modelcut::CutError& e) {
    throw InputError(e.what());
  }
  Times t;
  for (const modelcut::MeshCutResult& r : cut.meshes) {
    // The timings come in seconds per mesh and are summed in milliseconds: meshes of 0.002 s and
    // 0.0015 s give 3.5.
    t.cut += r.timings.total * 1e3;
    t.slice += r.timings.slice * 1e3;
    t.cap += r.timings.cap * 1e3;
  }
  const auto cutDone = Clock::now();

  std::string written;
  if (cut.AnyCut() && loaded.document) {
    modelcut::PlacePieces(*loaded.document, model, cut, s.capColor);
    try {
      if (memory && memory->written)
        *memory->written = loaded.document->EncodeGlb(o.outPath);
      else if (!memory)
        modelcut::SaveModelFile(*loaded.document, o.outPath);
    } catch (const std::exception& e) {
      throw InputError(e.what());
    }
    // Set only after saving has succeeded. From here on a non-empty `written` means that there is
    // output, both for the write time and for the two printers.
    written = o.outPath;
  }
  t.load = Ms(start, loaded_at);
  t.write = written.empty() ? 0.0 : Ms(cutDone, Clock::now());
  if (o.json)
    PrintJson(o, s, model, cut, t, written, out);
  else
    PrintSummary(o, s, model, cut, t, written, out);
  // One cut mesh is enough for success, even when the plane missed the others.
  return cut.AnyCut() ? kCutExitCut : kCutExitNotSeparated;
}

}  // namespace

int RunCutCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const CutInMemory* memory) {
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

  // CLI11 reports --help and --version as exceptions derived from ParseError, so their handlers
  // must stand before the general one, or both would end as bad input.
  try {
    // CLI11 takes the words last first.
    std::vector<std::string> words(args.rbegin(), args.rend());
    cli.parse(words);
  } catch (const CLI::CallForHelp&) {
    out << cli.help();
    return kCutExitOk;
  } catch (const CLI::CallForVersion&) {
    out << kCutVersion << "\n";
    return kCutExitOk;
  } catch (const CLI::ParseError& e) {
    // Parsing stopped part-way, so o.json may not be set yet although --json was given; the raw
    // words are searched instead.
    const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
    if (json) out << Dump(Json{{"error", e.what()}}) << "\n";
    err << "ragslice cut: " << e.what() << "\n";
    return kCutExitBadInput;
  }

  // Declared outside the try block, so the log stays quiet while the handler below runs too. The
  // command's own messages go to `err` directly and are not affected.
  const QuietLog quiet(o.verbose);
  try {
    return Run(o, memory, out);
  } catch (const InputError& e) {
    // With --json the error goes to both streams: as an object for a program reading `out`, and as
    // text on `err`.
    if (o.json) out << Dump(Json{{"error", e.what()}}) << "\n";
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
  // Called without a name, this removes the subcommand's help flag, so that --help is left among
  // the extras and RunCutCommand can answer it with the full option list.
  cut->set_help_flag();
  return cut;
}

}  // namespace app
