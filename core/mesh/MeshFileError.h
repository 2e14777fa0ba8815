#pragma once

#include <stdexcept>
#include <string>

namespace core {

/// A mesh or model file that cannot be read or written. The message is
/// "<file>: <what is wrong>", so a log line alone tells the user what to fix.
class MeshFileError : public std::runtime_error {
 public:
  MeshFileError(const std::string& file, const std::string& problem)
      : std::runtime_error(file + ": " + problem), file_(file), problem_(problem) {}

  const std::string& File() const { return file_; }
  const std::string& Problem() const { return problem_; }

 private:
  std::string file_;
  std::string problem_;
};

}  // namespace core
