#include "core/mesh/AtomicFile.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "core/mesh/MeshFileError.h"

namespace core {
namespace {

namespace fs = std::filesystem;

std::string Errno() { return std::strerror(errno); }

// The file a write to `target` should replace: the link's destination for a symbolic link.
fs::path Destination(const fs::path& target) {
  std::error_code ec;
  if (!fs::is_symlink(target, ec)) return target;
  const fs::path resolved = fs::weakly_canonical(target, ec);
  return ec ? target : resolved;
}

// A name no other writer uses: process, a counter and the clock, retried on a clash.
fs::path TemporaryName(const fs::path& target, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::string name =
      fmt::format(".{}.{}-{}-{:x}-{}.tmp", target.filename().string(), getpid(), counter++, now & 0xffffffu, attempt);
  return target.parent_path() / name;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

AtomicFileSet::~AtomicFileSet() { RemovePending(); }

void AtomicFileSet::RemovePending() noexcept {
  for (const Pending& p : pending_) ::unlink(p.temporary.c_str());
  pending_.clear();
}

void AtomicFileSet::Write(const fs::path& target, std::span<const uint8_t> bytes) {
  const std::span<const uint8_t> parts[] = {bytes};
  Write(target, parts);
}

void AtomicFileSet::Write(const fs::path& target, std::span<const std::span<const uint8_t>> parts) {
  const fs::path destination = Destination(target);
  fs::path temporary;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = TemporaryName(destination, attempt);
    // 0666 less the umask: the permissions a file written in place would get.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw MeshFileError(target.string(), "cannot create a file in its folder: " + Errno());
  bool ok = true;
  std::string why;
  // A file that is replaced keeps its permissions, as one written in place would.
  struct stat old {};
  if (::stat(destination.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) ok = false, why = Errno();
  for (std::span<const uint8_t> part : parts)
    if (ok && !WriteAll(fd, part)) ok = false, why = Errno();
  // Flushed before the rename, so the new name never stands for data still in flight.
  if (ok && ::fsync(fd) != 0 && errno != EINVAL) ok = false, why = Errno();
  if (::close(fd) != 0 && ok) ok = false, why = Errno();
  if (!ok) {
    ::unlink(temporary.c_str());
    throw MeshFileError(target.string(), "cannot write the file: " + why);
  }
  pending_.push_back({temporary, destination});
}

void AtomicFileSet::Commit() {
  for (size_t i = 0; i < pending_.size(); ++i) {
    if (::rename(pending_[i].temporary.c_str(), pending_[i].target.c_str()) != 0) {
      const std::string why = Errno();
      const std::string target = pending_[i].target.string();
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i));
      RemovePending();
      throw MeshFileError(target, "cannot replace the file: " + why);
    }
  }
  pending_.clear();
}

void WriteFileAtomically(const fs::path& target, std::span<const uint8_t> bytes) {
  AtomicFileSet files;
  files.Write(target, bytes);
  files.Commit();
}

}  // namespace core
