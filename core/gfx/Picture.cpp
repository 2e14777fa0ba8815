#include "core/gfx/Picture.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace core::gfx {

namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
  throw std::runtime_error(fmt::format("cannot write the picture {}: {}", path, std::strerror(error)));
}

// Writes all of `bytes` to `fd`; the errno of the failure, or 0.
int WriteAll(int fd, const std::vector<unsigned char>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// A regular file is written beside itself and renamed over: a failed or
// interrupted write leaves the old file (or none), never a truncated one. A
// device or pipe (/dev/stdout) cannot be renamed over and is written directly.
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) Fail(path, errno);
    int error = WriteAll(fd, bytes);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) Fail(path, error);
    return;
  }
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::string temp = (folder / fmt::format(".{}.XXXXXX", target.filename().string())).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) Fail(path, errno);
  int error = WriteAll(fd, bytes);
  // mkstemp makes the file private; a picture gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (error == 0 && ::fchmod(fd, 0666 & ~mask) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    Fail(path, error);
  }
}

}  // namespace

Picture::Pixel Picture::AtScreen(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {};
  // Rows are flipped: with height 600, screen y 0 reads row 599.
  const size_t row = static_cast<size_t>(height - 1 - y);
  const size_t i = (row * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

void WritePng(const Picture& picture, const std::string& path) {
  if (picture.width <= 0 || picture.height <= 0)
    throw std::runtime_error(fmt::format("no picture to write to {}", path));
  // Encoded in memory first: stb's own file writer ignores failed writes.
  std::vector<unsigned char> png;
  auto append = [](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<unsigned char>*>(context);
    const auto* bytes = static_cast<const unsigned char*>(data);
    out->insert(out->end(), bytes, bytes + size);
  };
  stbi_flip_vertically_on_write(0);
  if (!stbi_write_png_to_func(append, &png, picture.width, picture.height, 4, picture.rgba.data(), picture.width * 4))
    throw std::runtime_error(fmt::format("cannot encode the picture {}", path));
  WriteFile(path, png);
}

}  // namespace core::gfx
