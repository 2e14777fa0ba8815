/*
 * Writes real files in a scratch folder and checks that a target holds either its old or its new
 * bytes, also when a write or a replacement fails. AtomicFileSet collects files with Write and
 * touches the targets in Commit, in the order they were added; WriteFileAtomically does the same
 * for one file. Counting the folder's entries shows whether temporary files were left behind.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/mesh/AtomicFile.h"
#include "core/mesh/MeshFileError.h"

namespace core {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, not as an error.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The span points into the string. A temporary passed here lives until the end of the calling
// statement, so Write has to be done with the bytes when it returns.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ragslice-atomic-" + std::to_string(::getpid()));
    // Process ids come round again, so a folder left by an earlier run would upset the counts.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Counts folders as well as files; a default-made iterator is the end.
  size_t Files() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }
  fs::path dir_;
};

TEST_F(AtomicFileTest, ReplacesWholeFilesInOrderAndKeepsOldOnesOnFailure) {
  const fs::path a = dir_ / "a.bin", b = dir_ / "b.gltf";
  std::ofstream(a) << "old a";
  std::ofstream(b) << "old b";
  {
    AtomicFileSet files;
    files.Write(a, Bytes("new a"));
    files.Write(b, Bytes("new b"));
    EXPECT_EQ(Read(a), "old a") << "nothing replaced before Commit";
  }
  EXPECT_EQ(Read(a), "old a") << "a set dropped without Commit changes nothing";
  EXPECT_EQ(Files(), 2u) << "and leaves no temporary file";

  AtomicFileSet files;
  files.Write(a, Bytes("new a"));
  files.Write(b, Bytes("new b"));
  files.Commit();
  EXPECT_EQ(Read(a), "new a");
  EXPECT_EQ(Read(b), "new b");
  EXPECT_EQ(Files(), 2u);

  // A target that cannot be replaced (a folder): the error names it, the others stay as they were.
  fs::create_directory(dir_ / "folder.glb");
  AtomicFileSet failing;
  failing.Write(a, Bytes("newer a"));
  failing.Write(dir_ / "folder.glb", Bytes("x"));
  // The inner handler checks the text and throws the error on, so the outer check still sees its
  // type.
  EXPECT_THROW(
      {
        try {
          failing.Commit();
        } catch (const MeshFileError& e) {
          EXPECT_NE(std::string(e.what()).find("folder.glb"), std::string::npos) << e.what();
          throw;
        }
      },
      MeshFileError);
  EXPECT_EQ(Read(a), "newer a") << "renamed in order: the first went before the second failed";
  // The three are a.bin, b.gltf and the folder.
  EXPECT_EQ(Files(), 3u) << "no temporary file left";
  EXPECT_THROW(WriteFileAtomically(dir_ / "no" / "such.glb", Bytes("x")), MeshFileError);
}

TEST_F(AtomicFileTest, FailedWriteLeavesTheTargetAsItWas) {
  const fs::path target = dir_ / "out.glb";
  // Old and new contents differ in length and letter, so a truncated or partly overwritten target
  // would show.
  const std::string old(5000, 'o');
  std::ofstream(target) << old;
  // A file-size limit: writes past it fail (EFBIG) instead of ending the process.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = saved;
  // Just the soft limit is lowered, since a process may raise that again up to the hard limit.
  limit.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::string error;
  try {
    WriteFileAtomically(target, Bytes(std::string(4000, 'n')));
  } catch (const MeshFileError& e) {
    error = e.what();
  }
  // The limit holds for the whole process, so it is lifted before the checks, which may write
  // output.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_NE(error.find("out.glb: cannot write the file"), std::string::npos) << error;
  EXPECT_EQ(Read(target), old);
  EXPECT_EQ(Files(), 1u);
}

TEST_F(AtomicFileTest, ALinkIsReplacedWhereItPoints) {
  const fs::path real = dir_ / "real.glb", link = dir_ / "link.glb";
  std::ofstream(real) << "old";
  // The link's target is relative to the link's own folder. Renaming a new file onto the link
  // would leave a plain file there and "old" in real.glb.
  fs::create_symlink("real.glb", link);
  WriteFileAtomically(link, Bytes("new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(real), "new");
}

}  // namespace
}  // namespace core
