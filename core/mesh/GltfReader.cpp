/*
 * Loads glTF, as JSON text or in the binary container, into a ModelFile, and on request hands over
 * the parsed document as well. Bytes first pass hand-written checks of container, nesting depth
 * and JSON fields; then tinygltf parses them, reaching other files only through callbacks that
 * share one FileScope. Separate stages then turn the parsed model into materials, meshes, nodes,
 * skins and animations, in an order where later stages index into what earlier ones produced.
 * Vertex, index and key data pass through one accessor check that bounds reads and charges a
 * decode budget. Failures found on the way surface as MeshFileError with the source name.
 */
#include <fmt/format.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>

#include "core/mesh/GltfBlob.h"
#include "core/mesh/GltfDocumentImpl.h"
#include "core/mesh/GltfFile.h"
#include "core/mesh/MeshFileError.h"
#include "core/mesh/MeshFileUtil.h"

namespace core {
namespace {

namespace fs = std::filesystem;

// --- External files: only regular files below the model's folder. -----------------------

struct FileScope {
  fs::path base;  // canonical folder; empty: no external files at all
  // Bytes the model's files may still add: all files of one model share kMaxFileBytes.
  uintmax_t budget = 0;
  // Set when a file is refused for its size. Parse looks at it after the load and fails the model
  // even where the parser itself reported success.
  bool overBudget = false;
  // Files the document names more than once, read once: uses still to come, and their bytes.
  std::map<fs::path, size_t> uses;
  // Filled on the first read of a file that has uses left and emptied on its last use, so the
  // bytes stay in memory only between those two.
  std::map<fs::path, std::vector<uint8_t>> kept;
};

// Gives the canonical path of a regular file below the scope's folder, or returns false and leaves
// *resolved untouched. With the folder /models, a request for /models/../other/x resolves to
// /other/x and is turned down at the first differing element.
bool ResolveInside(const FileScope& scope, const std::string& file, fs::path* resolved) {
  if (scope.base.empty() || file.empty()) return false;
  std::error_code ec;
  // Symbolic links and ".." must be resolved before the comparison; otherwise a link inside the
  // folder could lead out of it while its path still looked right.
  fs::path p = fs::weakly_canonical(fs::path(file), ec);
  if (ec) return false;
  // Compare path elements, so "/models2/x" is not taken to be inside "/models".
  auto [baseEnd, pathIt] = std::mismatch(scope.base.begin(), scope.base.end(), p.begin(), p.end());
  // The match has to use up all elements of the folder. The folder's own path passes here too, but
  // it is a directory and falls to the next test.
  if (baseEnd != scope.base.end()) return false;
  if (!fs::is_regular_file(p, ec)) return false;
  *resolved = p;
  return true;
}

// The parser hands back `user` unchanged; it is the FileScope that Parse put into the callbacks.
bool ScopedFileExists(const std::string& file, void* user) {
  fs::path p;
  return ResolveInside(*static_cast<FileScope*>(user), file, &p);
}

// Returns the path as given, so "~" or a variable name in a URI is taken literally.
std::string ScopedExpandFilePath(const std::string& file, void*) { return file; }

// Each delivery is charged to the budget, whether the bytes come from disk or from `kept`, since
// the parser holds its own copy each time. A file named three times is read and kept with 2 uses
// left, then copied with 1 left, then moved out and dropped from `kept` at 0.
bool ScopedReadWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& file, void* user) {
  FileScope& scope = *static_cast<FileScope*>(user);
  fs::path p;
  if (!ResolveInside(scope, file, &p)) {
    if (err) *err += "refused: not a file inside the model's folder";
    return false;
  }
  // Returns false so that a caller can refuse and leave in one statement; the flag carries the
  // reason past the parser, which may play the error down.
  auto refuse = [&](uintmax_t size) {
    scope.overBudget = true;
    if (err)
      *err += fmt::format("{} more bytes would take the model's files past the {} bytes accepted", size,
                          meshfile::kMaxFileBytes);
    return false;
  };
  // The key is the canonical path, the same form in which Parse counted the uses. A file that was
  // not counted is simply read again each time.
  const auto use = scope.uses.find(p);
  if (const auto held = scope.kept.find(p); held != scope.kept.end()) {
    if (held->second.size() > scope.budget) return refuse(held->second.size());
    scope.budget -= held->second.size();
    // The last use takes the bytes; earlier ones copy them.
    if (use == scope.uses.end() || --use->second == 0) {
      *out = std::move(held->second);
      scope.kept.erase(held);
    } else {
      *out = held->second;
    }
    return true;
  }
  // The size is asked for first so that an oversized file is refused without loading it. An error
  // from file_size is passed over here; the read that follows reports its own.
  std::error_code ec;
  const uintmax_t size = fs::file_size(p, ec);
  if (!ec && size > scope.budget) return refuse(size);
  try {
    *out = meshfile::ReadFileBytes(p);
  } catch (const MeshFileError& e) {
    if (err) *err += e.Problem();
    return false;
  }
  // Charged by the bytes actually read: the size query may have failed, or the file may have
  // changed since.
  if (out->size() > scope.budget) return refuse(out->size());
  scope.budget -= out->size();
  // A copy is worth keeping only if at least one more use follows this one.
  if (use != scope.uses.end() && use->second > 1) {
    --use->second;
    scope.kept.emplace(p, *out);
  }
  return true;
}

bool RefuseWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err += "writing is not allowed while loading";
  return false;
}

// Images are not needed for meshes; leaving them undecoded keeps untrusted image data away
// from the decoder.
bool SkipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
  return true;
}

// For a document that is written back: the encoded bytes are kept as they are, still undecoded.
// Images in a buffer view stay there and need no copy.
bool KeepImageBytes(tinygltf::Image* image, const int index, std::string*, std::string*, int, int,
                    const unsigned char* bytes, int size, void* user) {
  // `user` is the vector that the reader was constructed with, indexed by image number.
  auto& kept = *static_cast<std::vector<std::vector<uint8_t>>*>(user);
  // Returns true although nothing is kept, because false would tell the parser that the image
  // failed to load.
  if (index < 0 || size < 0 || image->bufferView >= 0) return true;
  // Images without bytes of their own leave gaps: if image 3 is the first to arrive, the vector
  // grows to four entries and 0 to 2 stay empty.
  if (kept.size() <= static_cast<size_t>(index)) kept.resize(static_cast<size_t>(index) + 1);
  kept[static_cast<size_t>(index)].assign(bytes, bytes + size);
  return true;
}

// --- Accessors. ----------------------------------------------------------------------------

int ComponentSize(int componentType) {
  // A type outside this list has size 0. Accessor does not get that far with one, as ComponentBit
  // gives it no bit and the mask test fails first.
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      return 2;
    case TINYGLTF_COMPONENT_TYPE_INT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
      return 4;
    default:
      return 0;
  }
}

// Serves error text only, so a type that is not listed gets a word instead of a failure.
const char* TypeName(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR:
      return "SCALAR";
    case TINYGLTF_TYPE_VEC2:
      return "VEC2";
    case TINYGLTF_TYPE_VEC3:
      return "VEC3";
    case TINYGLTF_TYPE_VEC4:
      return "VEC4";
    case TINYGLTF_TYPE_MAT2:
      return "MAT2";
    case TINYGLTF_TYPE_MAT3:
      return "MAT3";
    case TINYGLTF_TYPE_MAT4:
      return "MAT4";
    default:
      return "unknown";
  }
}

// Component type sets an attribute accepts.
constexpr unsigned kFloat = 1u << 0;
constexpr unsigned kUByte = 1u << 1;
constexpr unsigned kUShort = 1u << 2;
constexpr unsigned kUInt = 1u << 3;
constexpr unsigned kByte = 1u << 4;
constexpr unsigned kShort = 1u << 5;
constexpr unsigned kAnyComponent = kFloat | kUByte | kUShort | kUInt | kByte | kShort;

// Maps a component type to its bit in the sets above. An unlisted type gives 0, which is in no
// set, so the accessor that has it is refused.
unsigned ComponentBit(int componentType) {
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
      return kFloat;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return kUByte;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      return kUShort;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
      return kUInt;
    case TINYGLTF_COMPONENT_TYPE_BYTE:
      return kByte;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
      return kShort;
    default:
      return 0;
  }
}

// Accessors without a buffer view read as zeros; this bounds what such a file can allocate.
constexpr size_t kMaxZeroAccessorCount = size_t{1} << 24;
// glTF nests a few levels (extras and extensions a few more); far deeper JSON
// is hostile and would exhaust the stack of the recursive JSON handling.
constexpr size_t kMaxJsonDepth = 256;
// Elements decoded over all accessors of one file, per byte of the file and
// its buffers (plus a small allowance): a real file holds at most about one
// element per byte, an accessor without a buffer view none at all, and a few
// primitives may read the same accessor.
constexpr size_t kDecodedElementsPerByte = 16;
// Keeps small files from failing on the ratio alone, for instance when several primitives read the
// same short accessor.
constexpr size_t kDecodedElementsAllowance = size_t{1} << 16;

// Deepest nesting of objects and arrays in JSON text, strings skipped.
size_t JsonDepth(std::span<const uint8_t> text) {
  // One pass with a counter and no recursion, so that the depth check cannot itself run out of
  // stack. The text {"a":[1,"["]} gives 2, as the bracket inside the string is not counted.
  size_t depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == '}' || c == ']') && depth > 0) {
      // Surplus closing brackets leave the count at 0; being unsigned, it would otherwise wrap to
      // a huge depth. Mismatched brackets are left for the parser.
      --depth;
    }
  }
  return deepest;
}

// URI percent-decoding as the parser does it ('+' is a space).
std::string UrlDecoded(const std::string& uri) {
  // A character that is not a hex digit counts as 0, so "%4G" becomes 0x40. The result has to
  // equal the parser's own, because Parse uses it to predict which paths will be asked for.
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  std::string out;
  for (size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] == '+') {
      out += ' ';
    } else if (uri[i] == '%' && uri.size() > i + 2) {
      // Two digits make one byte: in "a%20b", 2 << 4 | 0 is 0x20, a space. A "%" with fewer than
      // two characters behind it is copied as it is.
      out += static_cast<char>(hex(uri[i + 1]) << 4 | hex(uri[i + 2]));
      i += 2;
    } else {
      out += uri[i];
    }
  }
  return out;
}

// What the parser would take wrongly, checked on the JSON text first: it reads an offset or a
// stride that is not a whole number (-12, 1.5, 1e300, "12") as 0. Also gathers the external files
// that buffers and images name. Malformed JSON is left to the parser to report.
class JsonPrecheck : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::string fault;              // first bad field, "" when none
  std::vector<std::string> uris;  // of buffers and images, data URIs left out

  // The scalar handlers pass a function instead of finished text, so that the text is built only
  // if the value turns out to be a fault.
  bool null() override {
    return Value([] { return std::string("null"); });
  }
  bool boolean(bool b) override {
    return Value([b] { return std::string(b ? "true" : "false"); });
  }
  // The library reports whole numbers without a minus sign as unsigned, so this handler gets those
  // written with one.
  bool number_integer(number_integer_t v) override {
    return Value([v] { return std::to_string(v); });
  }
  // A whole number without a sign is what an offset or stride should be, so it only moves the
  // position on.
  bool number_unsigned(number_unsigned_t) override { return Next(); }
  // Besides fractions and exponents, this receives whole numbers too large for 64 bits. The text
  // is the number as it stands in the file, which makes the message exact.
  bool number_float(number_float_t, const string_t& text) override {
    return Value([&] { return text; });
  }
  bool string(string_t& v) override {
    // rfind with position 0 tests the start of the string alone. The URI is stored still
    // percent-encoded; Parse decodes it when it builds the path.
    if (At("uri") && (Top0Is("buffers") || Top0Is("images")) && v.rfind("data:", 0) != 0) uris.push_back(v);
    // Strings may be long (data URIs): quoted only when one is the fault.
    return Value([&] { return fmt::format("\"{}\"", v.substr(0, 40)); });
  }
  bool binary(binary_t&) override {
    return Value([] { return std::string("binary"); });
  }
  bool start_object(std::size_t) override {
    frames_.push_back({});
    return true;
  }
  bool key(string_t& k) override {
    // Replaces the previous key, so the frame names the member whose value comes next.
    frames_.back().key = k;
    return true;
  }
  // Closing a container also completes a value of the one around it, so End pops the frame and
  // then advances the parent.
  bool end_object() override { return End(); }
  bool start_array(std::size_t) override {
    frames_.push_back(Frame{true, {}, 0});
    return true;
  }
  bool end_array() override { return End(); }
  // Returning false stops the pass; a fault or URIs gathered before that point remain in place.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // One open object or array. An object uses `key`, the member being read; an array uses `index`,
  // the zero-based position of the element being read.
  struct Frame {
    bool array = false;
    std::string key;
    size_t index = 0;
  };

  // A field of an element of a top-level array: {"accessors": [{..., "<field>": value}]}.
  bool At(const char* field) const {
    // Three frames are the root object, its array and the element's object. Fields nested deeper,
    // such as the byteOffset inside an accessor's "sparse" object, have more frames and do not
    // match.
    return frames_.size() == 3 && !frames_[0].array && frames_[1].array && !frames_[2].array && frames_[2].key == field;
  }
  bool End() {
    frames_.pop_back();
    return Next();
  }
  bool Next() {
    // The index moves only after an element is complete, so it gives that element's own number
    // while its fields are read.
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
    return true;
  }
  bool Top0Is(const char* name) const { return !frames_.empty() && frames_[0].key == name; }
  // Anything but a whole number in an offset or stride is a fault; `text` quotes the value.
  template <typename Text>
  bool Value(const Text& text) {
    // For {"bufferViews":[{},{"byteStride":1.5}]} the empty object moves the array index to 1, and
    // the fault reads "buffer view 1: byteStride is 1.5, not a whole number of bytes".
    const bool accessor = Top0Is("accessors") && At("byteOffset");
    const bool view = Top0Is("bufferViews") && (At("byteOffset") || At("byteStride"));
    // The first fault is kept and later ones are ignored, but the pass goes on.
    if ((accessor || view) && fault.empty()) {
      std::string quoted = text();
      if (quoted.size() > 40) quoted = quoted.substr(0, 40) + "...";
      fault = fmt::format("{} {}: {} is {}, not a whole number of bytes", accessor ? "accessor" : "buffer view",
                          frames_[1].index, frames_[2].key, quoted);
    }
    // Also needed after a fault, or the element numbers of the enclosing array would fall behind.
    return Next();
  }

  std::vector<Frame> frames_;
};

// Whether the JSON text may hold what JsonPrecheck looks for: an offset or a stride whose value is
// not plain digits, or a uri that is not a data URI. A byte scan, far cheaper than a parse (a data
// URI may be most of a file); any escape sequence \u, which could spell a key, sends the text to
// the full check.
bool NeedsPrecheck(std::string_view text) {
  // Errs towards true: a needless yes costs one extra parse, while a wrong no would let a bad
  // offset through as 0. Key names are matched at any depth here; the full check then decides by
  // position.
  if (text.find("\\u") != std::string_view::npos) return true;
  // Gives the text from the start of the value that follows a key, or nothing when no colon
  // follows, which means that the match was itself a string value.
  auto valueAfter = [&](size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
    if (at >= text.size() || text[at] != ':') return std::string_view();  // not a key
    ++at;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
    return text.substr(at);
  };
  for (const std::string_view key : {std::string_view("\"byteOffset\""), std::string_view("\"byteStride\"")})
    for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
      const std::string_view value = valueAfter(at + key.size());
      if (value.empty()) continue;
      size_t digits = 0;
      while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') ++digits;
      // The digits must end at a space, comma or closing bracket. "12," passes; -12 and a quoted
      // "12" have no leading digit, and 1.5 stops at the point, so those three ask for the full
      // check.
      if (digits == 0 || digits == value.size() ||
          std::string_view(" \t\r\n,}]").find(value[digits]) == std::string_view::npos)
        return true;
    }
  const std::string_view uri = "\"uri\"";
  for (size_t at = text.find(uri); at != std::string_view::npos; at = text.find(uri, at + 1)) {
    const std::string_view value = valueAfter(at + uri.size());
    // The quote is part of the comparison because the value is still raw JSON text. A uri that is
    // not a string also leads to the full check.
    if (!value.empty() && value.rfind("\"data:", 0) != 0) return true;
  }
  return false;
}

// A checked window onto an accessor's elements; reads never leave the buffer.
struct AccessorView {
  // Points into a buffer of the parsed model, so a view must not be used after that model is moved
  // or destroyed.
  const uint8_t* data = nullptr;  // null: every component is zero
  // Bytes from the start of one element to the start of the next, which exceeds the element size
  // when attributes are interleaved.
  size_t stride = 0;
  size_t count = 0;
  int componentType = 0;
  int components = 0;
  bool normalized = false;

  // Component c of element i, as float; normalised integers mapped as glTF defines.
  float Float(size_t i, int c) const {
    // The caller keeps i below count and c below components; neither is tested here. For floats
    // with stride 12, component 1 of element 2 lies at byte 2 * 12 + 1 * 4 = 28.
    if (!data) return 0.0f;
    const uint8_t* p = data + i * stride + static_cast<size_t>(c * ComponentSize(componentType));
    switch (componentType) {
      case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float f;
        // Copied instead of read through a float pointer, as a file may place the value at an
        // unaligned address.
        std::memcpy(&f, p, 4);
        return f;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return normalized ? p[0] / 255.0f : p[0];
      case TINYGLTF_COMPONENT_TYPE_BYTE: {
        const auto v = static_cast<int8_t>(p[0]);
        // The signed range has one more negative value than positive ones: -128 / 127 is about
        // -1.008 and is clamped to -1.
        return normalized ? std::max(v / 127.0f, -1.0f) : v;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return normalized ? v / 65535.0f : v;
      }
      case TINYGLTF_COMPONENT_TYPE_SHORT: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return normalized ? std::max(v / 32767.0f, -1.0f) : v;
      }
      // Unsigned 32-bit is the one type left, since Accessor accepts no signed 32-bit components.
      // The division is done in double because a float cannot hold 4294967295 exactly.
      default: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return normalized ? static_cast<float>(v / 4294967295.0) : static_cast<float>(v);
      }
    }
  }

  // Component c of element i of an unsigned integer accessor.
  uint32_t Uint(size_t i, int c) const {
    // Gives the raw value and ignores `normalized`, as joint numbers and vertex indices must not
    // be scaled. Its callers ask Accessor for unsigned types only, which is what the default case
    // relies on.
    if (!data) return 0;
    const uint8_t* p = data + i * stride + static_cast<size_t>(c * ComponentSize(componentType));
    switch (componentType) {
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return p[0];
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
      }
      default: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
      }
    }
  }
};

// Reads one file. Read fills model_ and the stages then work from it; the BIN chunk data and the
// count of decoded elements are not reset, so a second file needs a new reader.
class GltfReader {
 public:
  // The source name goes into error messages. The image vector is not owned and must outlive Read;
  // null means that image bytes are dropped.
  explicit GltfReader(std::string source, std::vector<std::vector<uint8_t>>* imageBytes = nullptr)
      : source_(std::move(source)), imageBytes_(imageBytes) {}

  // Not const, so that the caller can move the document out once Read has finished.
  tinygltf::Model& Document() { return model_; }

  // The order matters: ReadSkins and ReadAnimations check node numbers against out.nodes, and
  // AttachSkins needs meshes, nodes and skins together. Validation is last so that it also covers
  // the mesh copies AttachSkins adds.
  ModelFile Read(std::span<const uint8_t> bytes, const fs::path& baseDir) {
    Parse(bytes, baseDir);
    CheckExtensions();
    ModelFile out;
    out.source = source_;
    ReadMaterials(out);
    ReadMeshes(out);
    ReadNodes(out);
    ReadSkins(out);
    AttachSkins(out);
    ReadAnimations(out);
    for (const auto& mesh : out.meshes) {
      try {
        mesh->Validate();
      } catch (const std::invalid_argument& e) {
        // Rethrown as a MeshFileError, so that the caller gets the same error type and source name
        // as for faults in the file itself.
        Fail(e.what());
      }
    }
    return out;
  }

 private:
  // Does not return, so the code after a failed check may rely on what was checked.
  [[noreturn]] void Fail(const std::string& what) const { throw MeshFileError(source_, what); }

  // --- Container and JSON. ---

  static uint32_t ReadU32(std::span<const uint8_t> b, size_t at) {
    // Builds the little-endian value byte by byte, independent of the host's byte order and of
    // alignment: 02 00 00 00 gives 2. The caller must make sure that four bytes exist at `at`.
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
  }

  // Checks the binary container fully before the parser sees it, so that no chunk length can
  // send the parser past the end of the bytes. Returns the container's length.
  size_t CheckGlbContainer(std::span<const uint8_t> bytes) {
    // The 20 bytes are the 12-byte file header and the 8-byte header of the first chunk; the fixed
    // offsets read below depend on them being there.
    if (bytes.size() < 20) Fail(fmt::format("truncated binary glTF: {} bytes, the header needs 20", bytes.size()));
    const uint32_t version = ReadU32(bytes, 4);
    if (version != 2) Fail(fmt::format("binary glTF version {} is not supported (only 2)", version));
    // Lengths are widened to 64 bits so that sums such as 20 + jsonLength cannot wrap for values
    // near the 32-bit limit.
    const uint64_t length = ReadU32(bytes, 8);
    if (length > bytes.size())
      Fail(fmt::format("truncated binary glTF: the header gives {} bytes, the file has {}", length, bytes.size()));
    if (length < 20) Fail(fmt::format("binary glTF length {} is too small for its header", length));
    const uint64_t jsonLength = ReadU32(bytes, 12);
    if (ReadU32(bytes, 16) != 0x4E4F534Au) Fail("binary glTF: the first chunk is not JSON");
    // With a length of 100, the JSON chunk may take at most 80 bytes.
    if (jsonLength == 0 || 20 + jsonLength > length)
      Fail(fmt::format("binary glTF: JSON chunk of {} bytes does not fit in {} bytes", jsonLength, length));
    const uint64_t binStart = 20 + jsonLength;
    // The BIN chunk is optional. When the JSON chunk fills the container, hasBinChunk_ stays false
    // and Parse then refuses an embedded first buffer.
    if (binStart < length) {
      if (binStart + 8 > length) Fail("binary glTF: truncated BIN chunk header");
      const uint64_t binLength = ReadU32(bytes, static_cast<size_t>(binStart));
      if (ReadU32(bytes, static_cast<size_t>(binStart + 4)) != 0x004E4942u)
        Fail("binary glTF: the second chunk is not BIN");
      if (binStart + 8 + binLength > length)
        Fail(fmt::format("truncated binary glTF: BIN chunk of {} bytes does not fit in {} bytes", binLength,
                         length - binStart - 8));
      // Kept for the comparison Parse makes after loading; the parser's own result does not tell
      // where the chunk ended.
      binChunkLength_ = static_cast<size_t>(binLength);
      hasBinChunk_ = true;
    }
    return static_cast<size_t>(length);
  }

  void Parse(std::span<const uint8_t> bytes, const fs::path& baseDir) {
    if (bytes.size() > meshfile::kMaxFileBytes) Fail("file too large");
    // The size is tested first, so that memcmp does not read past a file shorter than four bytes.
    const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    size_t length = bytes.size();
    if (binary) {
      length = CheckGlbContainer(bytes);
    } else {
      size_t i = 0;
      // Skips a UTF-8 byte order mark. This and the white space matter only for finding the
      // opening brace; the offset is not used afterwards.
      if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
      while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
      // Tells a file of some other kind apart from broken glTF, which gives a clearer message than
      // a parse error at the first character.
      if (i == bytes.size() || bytes[i] != '{') Fail("not a glTF file (no binary glTF header and no JSON object)");
    }

    // The subspan is in range because CheckGlbContainer has already fitted the JSON chunk into the
    // bytes.
    const std::span<const uint8_t> json = binary ? bytes.subspan(20, ReadU32(bytes, 12)) : bytes;
    // Has to come before the JSON is parsed by either library, as that is where deep nesting would
    // use up the stack.
    if (JsonDepth(json) > kMaxJsonDepth) Fail(fmt::format("JSON nests deeper than {} levels", kMaxJsonDepth));
    JsonPrecheck precheck;
    // If the scan finds nothing, fault and uris stay empty and the second parse is saved. The
    // result of sax_parse is not used, since bad JSON fails again in the parser below.
    if (NeedsPrecheck(std::string_view(reinterpret_cast<const char*>(json.data()), json.size())))
      nlohmann::json::sax_parse(json.begin(), json.end(), &precheck, nlohmann::json::input_format_t::json, false);
    if (!precheck.fault.empty()) Fail(precheck.fault);

    FileScope scope;
    // With no folder, or one that cannot be resolved, base stays empty and ResolveInside refuses
    // each request, so only embedded data can load.
    if (!baseDir.empty()) {
      std::error_code ec;
      scope.base = fs::weakly_canonical(fs::absolute(baseDir, ec), ec);
      if (ec) scope.base.clear();
      // A trailing separator would add an empty element that no file path matches.
      if (!scope.base.empty() && scope.base.filename().empty()) scope.base = scope.base.parent_path();
    }
    // The document's own bytes count towards the shared limit. The min keeps the unsigned
    // subtraction from wrapping.
    scope.budget = meshfile::kMaxFileBytes - std::min<uintmax_t>(bytes.size(), meshfile::kMaxFileBytes);
    if (!scope.base.empty())
      for (const std::string& uri : precheck.uris) {
        // The path the parser will ask for: the folder, "/", the percent-decoded URI.
        std::error_code ec;
        // Must come out the same as the path ResolveInside computes. If it differs, the count is
        // not found and the file is read once per use, which is slower but gives the same data.
        const fs::path p = fs::weakly_canonical(scope.base.string() + "/" + UrlDecoded(uri), ec);
        if (!ec) ++scope.uses[p];
      }
    tinygltf::TinyGLTF loader;
    tinygltf::FsCallbacks callbacks{&ScopedFileExists, &ScopedExpandFilePath, &ScopedReadWholeFile, &RefuseWrite,
                                    &scope};
    // The callbacks hold a pointer to `scope`, so it has to live until the load call below has
    // returned.
    loader.SetFsCallbacks(callbacks);
    if (imageBytes_ != nullptr)
      loader.SetImageLoader(&KeepImageBytes, imageBytes_);
    else
      loader.SetImageLoader(&SkipImage, nullptr);
    std::string err, warn;
    bool ok = false;
    const std::string base = scope.base.string();
    try {
      // The container's stated length is passed, not the span's, so bytes after the end of the
      // container do not reach the parser.
      if (binary)
        ok = loader.LoadBinaryFromMemory(&model_, &err, &warn, bytes.data(), static_cast<unsigned>(length), base);
      else
        ok = loader.LoadASCIIFromString(&model_, &err, &warn, reinterpret_cast<const char*>(bytes.data()),
                                        static_cast<unsigned>(length), base);
    } catch (const std::exception& e) {
      // Exceptions raised inside the parser are turned into the reader's own error type.
      Fail(std::string("invalid glTF: ") + e.what());
    }
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
    // An image over the budget is only a warning to the parser.
    if (scope.overBudget)
      Fail(
          fmt::format("the model's files hold more than the {} bytes accepted for one model", meshfile::kMaxFileBytes));
    // Tested after the budget, so that a model refused for its size gets that message and not the
    // parser's less direct one.
    if (!ok) Fail("invalid glTF: " + (err.empty() ? std::string("parser failed") : err));
    // The parser takes the embedded buffer's declared length on trust up to the chunk it was
    // given; it must not be longer than the BIN chunk itself.
    if (binary && !model_.buffers.empty() && model_.buffers[0].uri.empty() &&
        (!hasBinChunk_ || model_.buffers[0].data.size() > binChunkLength_))
      Fail(fmt::format("buffer 0 is {} bytes, longer than the BIN chunk", model_.buffers[0].data.size()));
    // Embedded data counts twice, once in the file and once in its buffer. A 1000-byte binary file
    // with a 600-byte buffer may decode 65536 + 16 * 1600 = 91136 elements.
    size_t held = bytes.size();
    for (const tinygltf::Buffer& b : model_.buffers) held += b.data.size();
    decodeBudget_ = kDecodedElementsAllowance + kDecodedElementsPerByte * held;
  }

  void CheckExtensions() const {
    // Only extensions listed as required can stop the load; one that is merely used is not looked
    // at here.
    for (const std::string& ext : model_.extensionsRequired) {
      // These change materials or lighting only, or (quantisation) formats the accessors read.
      const bool harmless = ext == "KHR_mesh_quantization" || ext.rfind("KHR_materials_", 0) == 0 ||
                            ext.rfind("KHR_texture_", 0) == 0 || ext == "KHR_lights_punctual";
      if (!harmless) Fail(fmt::format("requires extension {}, which is not supported", ext));
    }
  }

  // Resolves an accessor number into a view whose elements all lie inside the buffer. The caller
  // names the shapes and component types it can handle; `what` starts the error messages. Although
  // const, each call charges the decode budget, also for an accessor that was read before.
  AccessorView Accessor(int index, const std::string& what, std::initializer_list<int> types,
                        unsigned components) const {
    if (index < 0 || static_cast<size_t>(index) >= model_.accessors.size())
      Fail(fmt::format("{}: accessor {} out of range ({} accessors)", what, index, model_.accessors.size()));
    const tinygltf::Accessor& a = model_.accessors[static_cast<size_t>(index)];
    const std::string where = fmt::format("{}: accessor {}", what, index);
    if (a.sparse.isSparse) Fail(where + " is sparse, which is not supported");
    if (std::find(types.begin(), types.end(), a.type) == types.end())
      Fail(fmt::format("{} has type {}, which this attribute cannot use", where, TypeName(a.type)));
    if ((ComponentBit(a.componentType) & components) == 0)
      Fail(fmt::format("{} has component type {}, which this attribute cannot use", where, a.componentType));

    // decoded_ does not exceed decodeBudget_, so the subtraction cannot wrap, whereas adding the
    // file's count to decoded_ could.
    if (a.count > decodeBudget_ - decoded_)
      Fail(fmt::format("{} has {} elements, more than a file of this size can hold ({} decoded so far)", where, a.count,
                       decoded_));
    decoded_ += a.count;
    AccessorView v;
    v.count = a.count;
    v.componentType = a.componentType;
    v.components = gltf::ComponentCount(a.type);
    v.normalized = a.normalized;
    // Three floats make 4 * 3 = 12 bytes.
    const size_t elemSize = static_cast<size_t>(ComponentSize(a.componentType) * v.components);
    if (a.bufferView < 0) {
      // Such an accessor takes no space in the file, so its count needs a limit of its own. The
      // view keeps a null pointer and reads as zeros.
      if (a.count > kMaxZeroAccessorCount) Fail(fmt::format("{} has {} elements and no data", where, a.count));
      v.stride = elemSize;
      return v;
    }
    if (static_cast<size_t>(a.bufferView) >= model_.bufferViews.size())
      Fail(fmt::format("{}: buffer view {} out of range ({} buffer views)", where, a.bufferView,
                       model_.bufferViews.size()));
    const tinygltf::BufferView& bv = model_.bufferViews[static_cast<size_t>(a.bufferView)];
    if (bv.buffer < 0 || static_cast<size_t>(bv.buffer) >= model_.buffers.size())
      Fail(fmt::format("{}: buffer view {} names buffer {}, out of range", where, a.bufferView, bv.buffer));
    const std::vector<unsigned char>& buffer = model_.buffers[static_cast<size_t>(bv.buffer)].data;
    // The offset is tested first so that the subtraction cannot wrap; adding offset and length
    // might overflow.
    if (bv.byteOffset > buffer.size() || bv.byteLength > buffer.size() - bv.byteOffset)
      Fail(fmt::format("{}: buffer view {} (offset {}, {} bytes) is out of bounds of buffer {} ({} bytes)", where,
                       a.bufferView, bv.byteOffset, bv.byteLength, bv.buffer, buffer.size()));
    // A stride of 0 means that the elements are packed without gaps.
    v.stride = bv.byteStride != 0 ? bv.byteStride : elemSize;
    if (v.stride < elemSize)
      Fail(fmt::format("{}: byte stride {} is smaller than its {}-byte elements", where, v.stride, elemSize));
    // For a 100-byte view with offset 4, 12-byte elements and stride 16, (100 - 4 - 12) / 16 = 5,
    // so up to 6 elements fit and the last ends at byte 96. An empty accessor has nothing to bound
    // and keeps its null pointer.
    if (a.count > 0) {
      // offset + (count - 1) * stride + elemSize <= byteLength, without overflow.
      if (a.byteOffset > bv.byteLength || bv.byteLength - a.byteOffset < elemSize ||
          (a.count - 1) > (bv.byteLength - a.byteOffset - elemSize) / v.stride)
        Fail(
            fmt::format("{} is out of bounds: {} elements of {} bytes at offset {} (stride {}) in a {}-byte buffer "
                        "view",
                        where, a.count, elemSize, a.byteOffset, v.stride, bv.byteLength));
      v.data = buffer.data() + bv.byteOffset + a.byteOffset;
    }
    return v;
  }

  // --- Materials and meshes. ---

  void ReadMaterials(ModelFile& out) const {
    // Names are kept in document order, so the material numbers in submeshMaterials index this
    // list.
    for (const auto& m : model_.materials) out.materials.push_back(m.name);
  }

  // The accessor numbers a primitive takes its vertices from, -1 for an absent attribute.
  // Primitives with equal keys share one block of vertices; the ordering is there for use as a map
  // key.
  struct PrimitiveKey {
    int position, normal, uv, joints, weights;
    auto operator<=>(const PrimitiveKey&) const = default;
  };

  static int Attribute(const tinygltf::Primitive& p, const char* name) {
    const auto it = p.attributes.find(name);
    return it == p.attributes.end() ? -1 : it->second;
  }

  // Joins the primitives of a mesh into one vertex array with one submesh each. Normals, UVs,
  // weights and the hasNormal flags grow in step with the positions, with fillers where a
  // primitive lacks the attribute, so that one index fits them all.
  void ReadMeshes(ModelFile& out) const {
    for (size_t mi = 0; mi < model_.meshes.size(); ++mi) {
      const tinygltf::Mesh& gm = model_.meshes[mi];
      auto mesh = std::make_shared<MeshData>(gm.name.empty() ? fmt::format("mesh{}", mi) : gm.name);
      if (gm.primitives.empty()) Fail(fmt::format("mesh {} has no primitives", mi));
      mesh->SetSubMeshCount(static_cast<int>(gm.primitives.size()));

      std::vector<bool> hasNormal, hasUv;
      bool anyUv = false, anySkin = false;
      std::vector<Vec2> uv;
      std::vector<SkinWeight> weights;
      std::map<PrimitiveKey, size_t> baseOf;
      std::vector<int> materials;

      for (size_t pi = 0; pi < gm.primitives.size(); ++pi) {
        const tinygltf::Primitive& p = gm.primitives[pi];
        const std::string what = fmt::format("mesh {} primitive {}", mi, pi);
        if (p.mode != TINYGLTF_MODE_TRIANGLES)
          Fail(fmt::format("{} has mode {}; only triangle lists (mode 4) are supported", what, p.mode));
        const PrimitiveKey key{Attribute(p, "POSITION"), Attribute(p, "NORMAL"), Attribute(p, "TEXCOORD_0"),
                               Attribute(p, "JOINTS_0"), Attribute(p, "WEIGHTS_0")};
        if (key.position < 0) Fail(what + " has no positions (no POSITION attribute)");
        // Joints and weights are only meaningful together, and the code below tests the joints
        // alone.
        if ((key.joints < 0) != (key.weights < 0)) Fail(what + " has only one of JOINTS_0 and WEIGHTS_0");

        // The primitive's indices are shifted by this. If the first primitive has 4 vertices, the
        // second starts at 4 and its index 2 becomes 6.
        size_t base = mesh->vertices.size();
        size_t count = 0;
        if (const auto it = baseOf.find(key); it != baseOf.end()) {
          // The vertices are already in the mesh. The accessor number was checked when the block
          // was first read, so its count can be taken directly.
          base = it->second;
          count = model_.accessors[static_cast<size_t>(key.position)].count;
        } else {
          const AccessorView pos = Accessor(key.position, what + " POSITION", {TINYGLTF_TYPE_VEC3}, kAnyComponent);
          count = pos.count;
          if (count == 0) Fail(what + " has no positions (POSITION is empty)");
          // Triangles hold 32-bit signed indices, so the vertex total has to stay within that
          // range.
          if (base + count > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            Fail(fmt::format("mesh {} has more vertices than a mesh can index", mi));
          auto sameCount = [&](const AccessorView& v, const char* name) {
            if (v.count != count)
              Fail(fmt::format("{} {} has {} elements for {} positions", what, name, v.count, count));
          };
          for (size_t i = 0; i < count; ++i) {
            const Vec3 v{pos.Float(i, 0), pos.Float(i, 1), pos.Float(i, 2)};
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
              Fail(fmt::format("{} position {} is not finite", what, i));
            mesh->vertices.push_back(v);
          }
          // Zero normals stand in until the end of the mesh; hasNormal records which entries are
          // real.
          mesh->normals.resize(base + count, Vec3::Zero());
          hasNormal.resize(base + count, key.normal >= 0);
          if (key.normal >= 0) {
            const AccessorView nrm =
                Accessor(key.normal, what + " NORMAL", {TINYGLTF_TYPE_VEC3}, kFloat | kByte | kShort);
            // Checked before the loop, because the loop runs to the number of positions and would
            // read past a shorter accessor.
            sameCount(nrm, "NORMAL");
            for (size_t i = 0; i < count; ++i) {
              const Vec3 n{nrm.Float(i, 0), nrm.Float(i, 1), nrm.Float(i, 2)};
              if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z))
                Fail(fmt::format("{} normal {} is not finite", what, i));
              mesh->normals[base + i] = n;
            }
          }
          uv.resize(base + count, Vec2{0, 0});
          hasUv.resize(base + count, key.uv >= 0);
          if (key.uv >= 0) {
            anyUv = true;
            const AccessorView tc = Accessor(key.uv, what + " TEXCOORD_0", {TINYGLTF_TYPE_VEC2},
                                             kFloat | kUByte | kUShort | kByte | kShort);
            sameCount(tc, "TEXCOORD_0");
            for (size_t i = 0; i < count; ++i) {
              const float u = tc.Float(i, 0), v = tc.Float(i, 1);
              if (!std::isfinite(u) || !std::isfinite(v)) Fail(fmt::format("{} uv {} is not finite", what, i));
              // Turns the V axis over, as glTF counts it from the top of the image: 0.25 becomes
              // 0.75.
              uv[base + i] = Vec2{u, 1.0f - v};
            }
          }
          weights.resize(base + count);
          if (key.joints >= 0) {
            anySkin = true;
            const AccessorView jt = Accessor(key.joints, what + " JOINTS_0", {TINYGLTF_TYPE_VEC4}, kUByte | kUShort);
            const AccessorView wt =
                Accessor(key.weights, what + " WEIGHTS_0", {TINYGLTF_TYPE_VEC4}, kFloat | kUByte | kUShort);
            sameCount(jt, "JOINTS_0");
            sameCount(wt, "WEIGHTS_0");
            // Unnormalised integers would come out as whole numbers up to 255 or 65535 instead of
            // fractions.
            if (wt.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT && !wt.normalized)
              Fail(what + " WEIGHTS_0 is integer but not normalised");
            for (size_t i = 0; i < count; ++i) {
              SkinWeight& w = weights[base + i];
              for (int k = 0; k < 4; ++k) {
                // At most 65535 for the two accepted types, so the cast keeps the value. Whether
                // the joint exists is tested in AttachSkins, where the skin is known.
                w.boneIndex[static_cast<size_t>(k)] = static_cast<int32_t>(jt.Uint(i, k));
                const float f = wt.Float(i, k);
                if (!std::isfinite(f)) Fail(fmt::format("{} weight {} is not finite", what, i));
                w.weight[static_cast<size_t>(k)] = f;
              }
            }
          }
          baseOf.emplace(key, base);
        }

        std::vector<int32_t> tris;
        if (p.indices >= 0) {
          const AccessorView idx =
              Accessor(p.indices, what + " indices", {TINYGLTF_TYPE_SCALAR}, kUByte | kUShort | kUInt);
          if (idx.count % 3 != 0) Fail(fmt::format("{} has {} indices, not a multiple of three", what, idx.count));
          tris.reserve(idx.count);
          for (size_t i = 0; i < idx.count; ++i) {
            const uint32_t v = idx.Uint(i, 0);
            // Compared with this primitive's own count before base is added, so an index cannot
            // reach into another primitive's vertices.
            if (v >= count)
              Fail(fmt::format("{}: index {} at position {} is out of range ({} vertices)", what, v, i, count));
            tris.push_back(static_cast<int32_t>(base + v));
          }
        } else {
          if (count % 3 != 0) Fail(fmt::format("{} has {} unindexed vertices, not a multiple of three", what, count));
          // Without an index list, each three vertices in a row form a triangle.
          for (size_t i = 0; i < count; ++i) tris.push_back(static_cast<int32_t>(base + i));
        }
        mesh->SetTriangles(std::move(tris), static_cast<int>(pi));
        // A negative number means that the primitive has no material and is passed on unchanged.
        if (p.material >= 0 && static_cast<size_t>(p.material) >= model_.materials.size())
          Fail(fmt::format("{}: material {} out of range ({} materials)", what, p.material, model_.materials.size()));
        materials.push_back(p.material);
      }

      // Assigned only when some primitive had UVs; otherwise the array would hold nothing but
      // fillers. The same goes for the weights, whose emptiness AttachSkins reads as "not
      // skinned".
      if (anyUv) mesh->uv = std::move(uv);
      if (anySkin) mesh->boneWeights = std::move(weights);
      // Waits until all submeshes have their triangles; hasNormal tells it which normals came from
      // the file.
      meshfile::FillMissingNormals(*mesh, hasNormal);
      mesh->RecalculateBounds();
      out.meshes.push_back(std::move(mesh));
      // Pushed together with the mesh, so that the same index serves both lists.
      out.submeshMaterials.push_back(std::move(materials));
    }
  }

  // --- Nodes. ---

  static bool AllFinite(const std::vector<double>& v) {
    // True for an empty list, which is how an absent transform part passes.
    return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
  }

  void ReadNodes(ModelFile& out) const {
    const size_t n = model_.nodes.size();
    out.nodes.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const tinygltf::Node& gn = model_.nodes[i];
      ModelNode& node = out.nodes[i];
      node.name = gn.name;
      if (gn.mesh >= 0 && static_cast<size_t>(gn.mesh) >= model_.meshes.size())
        Fail(fmt::format("node {}: mesh {} out of range ({} meshes)", i, gn.mesh, model_.meshes.size()));
      if (gn.skin >= 0 && static_cast<size_t>(gn.skin) >= model_.skins.size())
        Fail(fmt::format("node {}: skin {} out of range ({} skins)", i, gn.skin, model_.skins.size()));
      // Folds other negative numbers into -1, the value used for "none".
      node.mesh = gn.mesh < 0 ? -1 : gn.mesh;
      node.skin = gn.skin < 0 ? -1 : gn.skin;
      if (!AllFinite(gn.matrix) || !AllFinite(gn.translation) || !AllFinite(gn.rotation) || !AllFinite(gn.scale))
        Fail(fmt::format("node {} has a transform that is not finite", i));
      // A matrix takes the place of the separate parts; translation, rotation and scale are read
      // only without one.
      if (!gn.matrix.empty()) {
        if (gn.matrix.size() != 16) Fail(fmt::format("node {}: matrix has {} numbers, not 16", i, gn.matrix.size()));
        Mat4 m;
        for (size_t k = 0; k < 16; ++k) m.m[k] = static_cast<float>(gn.matrix[k]);
        node.SetLocalMatrix(m);
      } else {
        if (!gn.translation.empty() && gn.translation.size() != 3)
          Fail(fmt::format("node {}: translation has {} numbers, not 3", i, gn.translation.size()));
        if (!gn.rotation.empty() && gn.rotation.size() != 4)
          Fail(fmt::format("node {}: rotation has {} numbers, not 4", i, gn.rotation.size()));
        if (!gn.scale.empty() && gn.scale.size() != 3)
          Fail(fmt::format("node {}: scale has {} numbers, not 3", i, gn.scale.size()));
        // A part the document leaves out keeps the default it has in ModelNode.
        if (!gn.translation.empty())
          node.translation = {static_cast<float>(gn.translation[0]), static_cast<float>(gn.translation[1]),
                              static_cast<float>(gn.translation[2])};
        if (!gn.rotation.empty()) {
          const Quat q{static_cast<float>(gn.rotation[0]), static_cast<float>(gn.rotation[1]),
                       static_cast<float>(gn.rotation[2]), static_cast<float>(gn.rotation[3])};
          // A quaternion near zero has no direction to normalise. The limit applies to the squared
          // length, so it stands for a length of about 1e-6.
          if (Quat::Dot(q, q) < 1e-12f) Fail(fmt::format("node {}: rotation is a zero quaternion", i));
          node.rotation = q.Normalized();
        }
        if (!gn.scale.empty())
          node.scale = {static_cast<float>(gn.scale[0]), static_cast<float>(gn.scale[1]),
                        static_cast<float>(gn.scale[2])};
      }
      for (int c : gn.children) {
        if (c < 0 || static_cast<size_t>(c) >= n)
          Fail(fmt::format("node {}: child {} out of range ({} nodes)", i, c, n));
        if (static_cast<size_t>(c) == i) Fail(fmt::format("node {} is its own child", i));
        node.children.push_back(c);
      }
    }
    // A second pass, run when the child numbers of all nodes have been checked. A child listed
    // twice by the same parent is refused here too.
    for (size_t i = 0; i < n; ++i) {
      for (int c : out.nodes[i].children) {
        ModelNode& child = out.nodes[static_cast<size_t>(c)];
        if (child.parent >= 0) Fail(fmt::format("node {} is a child of both node {} and node {}", c, child.parent, i));
        child.parent = static_cast<int>(i);
      }
    }
    // With one parent per node, a node unreachable from the parentless ones sits on a cycle.
    std::vector<bool> reached(n, false);
    // An explicit stack, so a long chain of nodes does not deepen the call stack. With a single
    // parent per node, no node is pushed twice.
    std::vector<size_t> stack;
    for (size_t i = 0; i < n; ++i)
      if (out.nodes[i].parent < 0) stack.push_back(i);
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      reached[i] = true;
      for (int c : out.nodes[i].children) stack.push_back(static_cast<size_t>(c));
    }
    // If node 1 has child 2 and node 2 has child 1, both have a parent, so neither is pushed and
    // both stay unmarked.
    for (size_t i = 0; i < n; ++i)
      if (!reached[i]) Fail(fmt::format("node {} is part of a cycle in the node hierarchy", i));

    // Uses the named default scene, else the first one. Without any scene, the nodes that have no
    // parent become the roots.
    const int sceneIndex = model_.defaultScene >= 0 ? model_.defaultScene : (model_.scenes.empty() ? -1 : 0);
    if (sceneIndex >= 0) {
      if (static_cast<size_t>(sceneIndex) >= model_.scenes.size())
        Fail(fmt::format("default scene {} out of range ({} scenes)", sceneIndex, model_.scenes.size()));
      for (int r : model_.scenes[static_cast<size_t>(sceneIndex)].nodes) {
        if (r < 0 || static_cast<size_t>(r) >= n)
          Fail(fmt::format("scene {}: node {} out of range ({} nodes)", sceneIndex, r, n));
        out.roots.push_back(r);
      }
    } else {
      for (size_t i = 0; i < n; ++i)
        if (out.nodes[i].parent < 0) out.roots.push_back(static_cast<int>(i));
    }
  }

  // --- Skins. ---

  void ReadSkins(ModelFile& out) const {
    for (size_t si = 0; si < model_.skins.size(); ++si) {
      const tinygltf::Skin& gs = model_.skins[si];
      ModelSkin skin;
      skin.name = gs.name;
      if (gs.joints.empty()) Fail(fmt::format("skin {} has no joints", si));
      for (int j : gs.joints) {
        if (j < 0 || static_cast<size_t>(j) >= out.nodes.size())
          Fail(fmt::format("skin {}: joint node {} out of range ({} nodes)", si, j, out.nodes.size()));
        skin.joints.push_back(j);
      }
      if (gs.skeleton >= 0 && static_cast<size_t>(gs.skeleton) >= out.nodes.size())
        Fail(fmt::format("skin {}: skeleton node {} out of range ({} nodes)", si, gs.skeleton, out.nodes.size()));
      skin.skeleton = gs.skeleton < 0 ? -1 : gs.skeleton;
      // Identity is what glTF defines for a skin without matrices, and it gives one entry per
      // joint either way.
      skin.inverseBindMatrices.assign(skin.joints.size(), Mat4::Identity());
      if (gs.inverseBindMatrices >= 0) {
        const AccessorView ibm = Accessor(gs.inverseBindMatrices, fmt::format("skin {} inverse bind matrices", si),
                                          {TINYGLTF_TYPE_MAT4}, kFloat);
        // Extra matrices are accepted and ignored; too few would make the loop below read past the
        // accessor.
        if (ibm.count < skin.joints.size())
          Fail(fmt::format("skin {} has {} inverse bind matrices for {} joints", si, ibm.count, skin.joints.size()));
        for (size_t j = 0; j < skin.joints.size(); ++j) {
          Mat4& m = skin.inverseBindMatrices[j];
          for (int k = 0; k < 16; ++k) {
            m.m[static_cast<size_t>(k)] = ibm.Float(j, k);
            if (!std::isfinite(m.m[static_cast<size_t>(k)]))
              Fail(fmt::format("skin {}: inverse bind matrix {} is not finite", si, j));
          }
        }
      }
      out.skins.push_back(std::move(skin));
    }
  }

  // Gives skinned meshes their skin's bind poses; a mesh drawn with two different skins gets
  // a copy per extra skin, as a MeshData carries one set of bind poses.
  void AttachSkins(ModelFile& out) const {
    std::map<int, int> skinOfMesh;              // mesh -> skin whose bind poses it holds
    std::set<std::pair<int, int>> checked;      // (mesh, skin) whose joints are known to fit
    std::map<std::pair<int, int>, int> copies;  // (mesh, skin) -> copy's mesh index
    for (size_t ni = 0; ni < out.nodes.size(); ++ni) {
      ModelNode& node = out.nodes[ni];
      if (node.mesh < 0 || node.skin < 0) continue;
      // Without weights a mesh does not deform, so it needs no bind poses and no copy.
      if (out.meshes[static_cast<size_t>(node.mesh)]->boneWeights.empty()) continue;
      const ModelSkin& skin = out.skins[static_cast<size_t>(node.skin)];
      // Refers to the MeshData object, not to the pointer in the vector, so it stays valid when
      // push_back below moves the vector's storage.
      const MeshData& mesh = *out.meshes[static_cast<size_t>(node.mesh)];
      // Each (mesh, skin) pair is checked once, however many nodes draw it.
      if (checked.insert({node.mesh, node.skin}).second)
        for (size_t v = 0; v < mesh.boneWeights.size(); ++v) {
          const SkinWeight& w = mesh.boneWeights[v];
          // A joint number with weight 0 has no effect and may be out of range, as unused slots
          // can hold anything.
          for (size_t k = 0; k < 4; ++k)
            if (w.weight[k] != 0 && static_cast<size_t>(w.boneIndex[k]) >= skin.joints.size())
              Fail(fmt::format("node {}: mesh {} vertex {} uses joint {}, but skin {} has {} joints", ni, node.mesh, v,
                               w.boneIndex[k], node.skin, skin.joints.size()));
        }
      // The first skin met claims the mesh itself. If nodes draw mesh 0 with skins 0, 1 and 1 and
      // the matrices differ, the second node makes a copy and the third reuses it.
      const auto [it, first] = skinOfMesh.try_emplace(node.mesh, node.skin);
      if (first) {
        out.meshes[static_cast<size_t>(node.mesh)]->bindposes = skin.inverseBindMatrices;
        continue;
      }
      // Different skins with equal matrices can share the mesh, as the bind poses are all that it
      // stores of a skin.
      if (out.skins[static_cast<size_t>(it->second)].inverseBindMatrices == skin.inverseBindMatrices) continue;
      const auto key = std::make_pair(node.mesh, node.skin);
      auto copy = copies.find(key);
      if (copy == copies.end()) {
        auto clone = std::make_shared<MeshData>(mesh);
        clone->bindposes = skin.inverseBindMatrices;
        out.meshes.push_back(std::move(clone));
        // Keeps the material list in step with the mesh list, so that the copy's index works in
        // both.
        out.submeshMaterials.push_back(out.submeshMaterials[static_cast<size_t>(node.mesh)]);
        copy = copies.emplace(key, static_cast<int>(out.meshes.size() - 1)).first;
      }
      // Done last, because the maps above are keyed by the mesh number the document gave.
      node.mesh = copy->second;
    }
  }

  // --- Animations. ---

  void ReadAnimations(ModelFile& out) const {
    for (size_t ai = 0; ai < model_.animations.size(); ++ai) {
      const tinygltf::Animation& ga = model_.animations[ai];
      ModelAnimation anim;
      anim.name = ga.name.empty() ? fmt::format("animation{}", ai) : ga.name;
      for (size_t ci = 0; ci < ga.channels.size(); ++ci) {
        const tinygltf::AnimationChannel& ch = ga.channels[ci];
        const std::string what = fmt::format("animation {} channel {}", ai, ci);
        ModelTrack track;
        if (ch.target_path == "translation")
          track.path = TrackPath::Translation;
        else if (ch.target_path == "rotation")
          track.path = TrackPath::Rotation;
        else if (ch.target_path == "scale")
          track.path = TrackPath::Scale;
        else
          continue;  // morph weights: no morph targets here
        // Node and sampler numbers are checked only for channels that are kept; those skipped
        // above are not examined.
        if (ch.target_node < 0 || static_cast<size_t>(ch.target_node) >= out.nodes.size())
          Fail(fmt::format("{}: target node {} out of range ({} nodes)", what, ch.target_node, out.nodes.size()));
        if (ch.sampler < 0 || static_cast<size_t>(ch.sampler) >= ga.samplers.size())
          Fail(fmt::format("{}: sampler {} out of range ({} samplers)", what, ch.sampler, ga.samplers.size()));
        track.node = ch.target_node;
        const tinygltf::AnimationSampler& s = ga.samplers[static_cast<size_t>(ch.sampler)];
        // Output element k * keyStride + keyOffset holds the value of key k. For a cubic spline,
        // key 2 is at 2 * 3 + 1 = 7, between its two tangents.
        size_t keyStride = 1, keyOffset = 0;
        if (s.interpolation == "LINEAR" || s.interpolation.empty()) {
          track.interpolation = TrackInterpolation::Linear;
        } else if (s.interpolation == "STEP") {
          track.interpolation = TrackInterpolation::Step;
        } else if (s.interpolation == "CUBICSPLINE") {
          // Keys come as (in-tangent, value, out-tangent); the values alone play linearly.
          track.interpolation = TrackInterpolation::Linear;
          keyStride = 3;
          keyOffset = 1;
        } else {
          Fail(fmt::format("{}: unknown interpolation \"{}\"", what, s.interpolation));
        }
        const AccessorView in = Accessor(s.input, what + " input", {TINYGLTF_TYPE_SCALAR}, kFloat);
        const bool rotation = track.path == TrackPath::Rotation;
        // Rotations may be stored as small integers, translations and scales only as floats.
        const AccessorView outKeys = rotation ? Accessor(s.output, what + " output", {TINYGLTF_TYPE_VEC4},
                                                         kFloat | kByte | kUByte | kShort | kUShort)
                                              : Accessor(s.output, what + " output", {TINYGLTF_TYPE_VEC3}, kFloat);
        if (in.count == 0) Fail(what + " has no keys");
        // Makes the index computed in the loop stay within the output accessor.
        if (outKeys.count != in.count * keyStride)
          Fail(fmt::format("{} has {} times but {} output values", what, in.count, outKeys.count));
        for (size_t k = 0; k < in.count; ++k) {
          const float t = in.Float(k, 0);
          if (!std::isfinite(t)) Fail(fmt::format("{}: key time {} is not finite", what, k));
          // Equal neighbouring times are accepted; only a step backwards is refused.
          if (!track.times.empty() && t < track.times.back())
            Fail(fmt::format("{}: key times are not increasing at key {}", what, k));
          track.times.push_back(t);
          const size_t o = k * keyStride + keyOffset;
          if (rotation) {
            const Quat q{outKeys.Float(o, 0), outKeys.Float(o, 1), outKeys.Float(o, 2), outKeys.Float(o, 3)};
            if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w) ||
                Quat::Dot(q, q) < 1e-12f)
              Fail(fmt::format("{}: rotation key {} is not a rotation", what, k));
            track.rotations.push_back(q.Normalized());
          } else {
            const Vec3 v{outKeys.Float(o, 0), outKeys.Float(o, 1), outKeys.Float(o, 2)};
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
              Fail(fmt::format("{}: key {} is not finite", what, k));
            track.vectors.push_back(v);
          }
        }
        // The animation lasts as long as its longest track. back() is valid because a channel
        // without keys was refused above.
        anim.length = std::max(anim.length, track.times.back());
        anim.tracks.push_back(std::move(track));
      }
      out.animations.push_back(std::move(anim));
    }
  }

  std::string source_;
  // Not owned; null selects the callback that drops images.
  std::vector<std::vector<uint8_t>>* imageBytes_ = nullptr;
  tinygltf::Model model_;
  // Meaningful only when hasBinChunk_ is set; both are written by CheckGlbContainer.
  size_t binChunkLength_ = 0;
  bool hasBinChunk_ = false;
  // Set at the end of Parse from the size of the file and its buffers; until then it is 0 and no
  // accessor with elements would pass.
  size_t decodeBudget_ = 0;
  // Mutable because the const reading stages charge it through Accessor.
  mutable size_t decoded_ = 0;
};

}  // namespace

// The source name is used for messages alone. An empty baseDir rules out external files, so a
// model that needs them fails or loads without its images.
ModelFile LoadGltfFromMemory(std::span<const uint8_t> bytes, const std::string& sourceName,
                             const std::filesystem::path& baseDir) {
  return GltfReader(sourceName).Read(bytes, baseDir);
}

ModelFile LoadGltfDocumentFromMemory(std::span<const uint8_t> bytes, const std::string& sourceName,
                                     const std::filesystem::path& baseDir, GltfDocument::Impl& document) {
  // Image bytes go straight into the document during Read. If Read throws, document.model is
  // unchanged but imageBytes may already hold some entries.
  GltfReader reader(sourceName, &document.imageBytes);
  ModelFile model = reader.Read(bytes, baseDir);
  // Only after Read, whose stages still work from the model inside the reader.
  document.model = std::move(reader.Document());
  // Gives one entry per image, including trailing ones for which nothing was kept; images in a
  // buffer view have an empty entry.
  document.imageBytes.resize(document.model.images.size());
  return model;
}

ModelFile LoadGltfDocument(const std::filesystem::path& path, GltfDocument::Impl& document) {
  const std::vector<uint8_t> bytes = meshfile::ReadFileBytes(path);
  fs::path base = path.parent_path();
  // A bare file name has no parent path. The current folder is put in its place, because an empty
  // base would bar the external files next to the model.
  if (base.empty()) base = ".";
  return LoadGltfDocumentFromMemory(bytes, path.string(), base, document);
}

// Reads the meshes without keeping the parsed document or the image bytes, for callers that do not
// write the file back.
ModelFile LoadGltf(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = meshfile::ReadFileBytes(path);
  fs::path base = path.parent_path();
  // An empty base would mean "no external files", so a bare file name is given the current folder.
  if (base.empty()) base = ".";
  return LoadGltfFromMemory(bytes, path.string(), base);
}

}  // namespace core
