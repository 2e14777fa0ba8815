#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace core {

/// Files replaced whole or not at all. Write puts a file's bytes into a new temporary file in its
/// target's folder (flushed to disk); Commit renames the temporary files over their targets in the
/// order they were written. A set destroyed before Commit, or one whose Write or Commit failed,
/// removes every temporary file it still holds, so a failed write (a full disk, a size limit, an
/// error before Commit) leaves each target as it was. A kill during Write leaves the targets as
/// they were too (and a hidden temporary file beside them). A target that is a symbolic link is
/// replaced where the link points.
///
/// Two files committed together (a .gltf and its .bin) are renamed one after the other: a crash
/// between the two renames leaves the first new and the second old, so write the file that the
/// other names (the .bin) first.
class AtomicFileSet {
 public:
  AtomicFileSet() = default;
  ~AtomicFileSet();
  AtomicFileSet(const AtomicFileSet&) = delete;
  AtomicFileSet& operator=(const AtomicFileSet&) = delete;

  /// Writes the concatenation of `parts` for `target`. Throws MeshFileError naming `target` when
  /// the temporary file cannot be created or written; the set then holds no file for it.
  void Write(const std::filesystem::path& target, std::span<const std::span<const uint8_t>> parts);
  void Write(const std::filesystem::path& target, std::span<const uint8_t> bytes);

  /// Renames every temporary file over its target, in order. Throws MeshFileError naming the
  /// target whose rename failed; the files not yet renamed are removed.
  void Commit();

 private:
  struct Pending {
    std::filesystem::path temporary, target;
  };
  void RemovePending() noexcept;
  std::vector<Pending> pending_;
};

/// One file written with AtomicFileSet: `target` holds `bytes` or, on failure (MeshFileError), what
/// it held before.
void WriteFileAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes);

}  // namespace core
