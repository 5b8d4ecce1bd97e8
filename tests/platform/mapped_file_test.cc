// A mapped file gives the file's bytes; a file cut short while it is
// mapped reads as zeros past the cut and says it changed, where reading
// the lost pages would otherwise end the process.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/mapped_file.h"

namespace bcpolar {
namespace {

class ScratchFile {
 public:
  explicit ScratchFile(const std::string& bytes) {
    char name[] = "/tmp/bcpolar-mapped-XXXXXX";
    descriptor_ = mkstemp(name);
    path_ = name;
    if (descriptor_ >= 0 && write(descriptor_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      descriptor_ = -1;
  }
  ~ScratchFile() {
    if (descriptor_ >= 0) close(descriptor_);
    unlink(path_.c_str());
  }
  int descriptor() const { return descriptor_; }

 private:
  int descriptor_ = -1;
  std::string path_;
};

TEST(MappedFileTest, GivesTheBytesAndZerosPastACutMadeWhileMapped) {
  const long page = sysconf(_SC_PAGESIZE);
  ASSERT_GT(page, 0);
  std::string bytes(static_cast<size_t>(page) * 5 + 100, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  const ScratchFile file(bytes);
  ASSERT_GE(file.descriptor(), 0);
  {
    MappedFile mapped;
    ASSERT_TRUE(mapped.Map(file.descriptor(), bytes.size()));
    EXPECT_EQ(mapped.text(), bytes);
    EXPECT_FALSE(mapped.Changed());
  }
  // Cut after two pages and a half: the third page keeps what lies before
  // the cut (its rest reads 0, as the system gives it); the pages after it
  // read zeros instead of ending the process, and the file counts as changed.
  MappedFile mapped;
  ASSERT_TRUE(mapped.Map(file.descriptor(), bytes.size()));
  const size_t cut = static_cast<size_t>(page) * 2 + static_cast<size_t>(page) / 2;
  ASSERT_EQ(ftruncate(file.descriptor(), static_cast<off_t>(cut)), 0);
  const std::string_view text = mapped.text();
  ASSERT_EQ(text.size(), bytes.size());
  EXPECT_EQ(text.substr(0, cut), std::string_view(bytes).substr(0, cut));
  for (size_t i = cut; i < text.size(); ++i) ASSERT_EQ(text[i], '\0') << i;
  EXPECT_TRUE(mapped.Changed());
  // Other mappings at the same time are guarded apart.
  MappedFile other;
  const ScratchFile second(bytes);
  ASSERT_TRUE(other.Map(second.descriptor(), bytes.size()));
  EXPECT_EQ(other.text(), bytes);
  EXPECT_FALSE(other.Changed());
}

TEST(MappedFileTest, AnEmptyFileIsNotMapped) {
  const ScratchFile file("");
  MappedFile mapped;
  EXPECT_FALSE(mapped.Map(file.descriptor(), 0));
  EXPECT_TRUE(mapped.text().empty());
}

}  // namespace
}  // namespace bcpolar

#endif
