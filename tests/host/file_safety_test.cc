// Reading inputs with bounds, writing outputs atomically, claiming an
// output directory, and the record of a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "file_io.h"
#include "json_writer.h"
#include "output_directory.h"
#include "run_record.h"
#include "support/temp_dir.h"
#include "text_checks.h"

namespace bcpolar::host {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::WriteFile;

class FileSafetyTest : public testing::WorkingDirectoryTest {};

// The iterator skips "." and ".." but does return other names that begin with a dot, so a
// temporary file left behind shows up in the comparisons below.
std::set<std::string> Listing(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

TEST_F(FileSafetyTest, ReadsOnlyRegularFilesWithinTheLimit) {
  std::string content, error;
  // These devices have no end to reach, so they must be refused by their kind and not by counting
  // bytes.
  for (const char* device : {"/dev/zero", "/dev/urandom"}) {
    EXPECT_EQ(ReadWholeFile(device, &content, &error), 1);
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  }
  // Nothing opens the writing end, so an ordinary blocking open would hang the test here.
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  EXPECT_EQ(ReadWholeFile("pipe", &content, &error), 1);  // never blocks on the pipe
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  EXPECT_EQ(ReadWholeFile(".", &content, &error), 1);
  EXPECT_NE(error.find("is a directory"), std::string::npos) << error;
  WriteFile("big", std::string(1000, 'x'));
  // The limit is inclusive: 1000 bytes are refused at 999 and accepted at 1000.
  EXPECT_EQ(ReadWholeFile("big", &content, &error, 999), 1);
  EXPECT_NE(error.find("1000 bytes"), std::string::npos) << error;
  ASSERT_EQ(ReadWholeFile("big", &content, &error, 1000), 0) << error;
  EXPECT_EQ(content.size(), 1000u);
  // The name holds a raw escape byte, which the message must show as the four characters \x1B.
  EXPECT_EQ(ReadWholeFile("missing\x1B]0;x", &content, &error), 1);
  EXPECT_NE(error.find("missing\\x1B]0;x: No such file"), std::string::npos) << error;
}

TEST_F(FileSafetyTest, OutputsAppearWholeOrNotAtAllAndNeverFollowSymlinks) {
  WriteFile("target", "precious\n");
  ASSERT_EQ(symlink("target", "out.csv"), 0);
  std::string error;
  ASSERT_EQ(WriteWholeFile("out.csv", "new\n", &error), 0) << error;
  EXPECT_EQ(ReadFile("target"), "precious\n");  // the link is replaced, its target kept
  EXPECT_EQ(ReadFile("out.csv"), "new\n");

  // A writer dropped before its commit leaves the old file and no
  // temporary file behind.
  {
    AtomicFile file;
    ASSERT_EQ(file.Open("out.csv", &error), 0) << error;
    ASSERT_EQ(file.Append("partial", &error), 0);
    // The path starts with the prefix itself, so the temporary file lies in the same directory as
    // out.csv.
    EXPECT_EQ(file.temporaryPath().rfind(kTemporaryPrefix, 0), 0u) << file.temporaryPath();
  }
  EXPECT_EQ(ReadFile("out.csv"), "new\n");
  EXPECT_EQ(Listing("."), (std::set<std::string>{"target", "out.csv"}));

  // A write that cannot be completed (a file size limit stands in for a
  // full disk): the reason is given and the old file stays.
  WriteFile("keep.csv", "old\n");
  struct rlimit previous;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  // SIGXFSZ ends the process by default. With it ignored, the write past the limit fails with
  // "File too large" instead, which the code under test can report.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = previous;
  // Lowering just the soft limit leaves the hard one alone, so the process may raise it again
  // without privileges.
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int status = WriteWholeFile("keep.csv", std::string(1000, 'x'), &error);
  // The limit holds for the whole process, so it is lifted before the checks, ahead of anything
  // else that writes a file.
  setrlimit(RLIMIT_FSIZE, &previous);
  EXPECT_EQ(status, 1);
  EXPECT_NE(error.find("cannot write keep.csv: File too large"), std::string::npos) << error;
  EXPECT_EQ(ReadFile("keep.csv"), "old\n");
  EXPECT_EQ(Listing("."), (std::set<std::string>{"target", "out.csv", "keep.csv"}));
}

TEST_F(FileSafetyTest, ClaimRefusesABusyDirectoryAndInputsAmongTheOutputs) {
  std::string error;
  {
    OutputDirectory first;
    ASSERT_EQ(first.Claim("out", false, {}, &error), 0) << error;
    OutputDirectory second;
    // Force is set here and still does not override a claim that is being held. The claim of first
    // ends with its block, so the later refusals give other reasons.
    EXPECT_EQ(second.Claim("out", true, {}, &error), 1);
    EXPECT_NE(error.find("another bcpolar run is writing into out"), std::string::npos) << error;
  }
  WriteFile("out/rows.csv", ",a\np1,1\n");
  WriteFile("out/notes.txt", "mine\n");
  OutputDirectory plain;
  EXPECT_EQ(plain.Claim("out", false, {}, &error), 1);
  EXPECT_NE(error.find("is not empty; use --force"), std::string::npos) << error;
  OutputDirectory forced;
  // The third argument lists the input files. Force would allow overwriting rows.csv, but the run
  // would then destroy its own input. The plain object is still in scope, so its refused claim
  // must not keep the directory busy.
  EXPECT_EQ(forced.Claim("out", true, {"out/rows.csv"}, &error), 1);
  EXPECT_NE(error.find("the input out/rows.csv is out/rows.csv, a file the run writes"),
            std::string::npos)
      << error;
  EXPECT_EQ(ReadFile("out/rows.csv"), ",a\np1,1\n");

  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  OutputDirectory dangling;
  EXPECT_EQ(dangling.Claim("dangling", false, {}, &error), 1);
  EXPECT_NE(error.find("dangling is a symbolic link to nowhere, which does not exist"),
            std::string::npos)
      << error;
  WriteFile("file", "x");
  OutputDirectory notDirectory;
  EXPECT_EQ(notDirectory.Claim("file", false, {}, &error), 1);
  EXPECT_NE(error.find("file exists and is not a directory"), std::string::npos) << error;
}

TEST_F(FileSafetyTest, EarlierResultsComeBackUnlessTheNewRunSucceeds) {
  std::string error;
  ASSERT_EQ(mkdir("out", 0755), 0);
  WriteFile("out/rows.csv", "earlier\n");
  WriteFile("out/run.json", "earlier\n");
  WriteFile("out/notes.txt", "mine\n");
  // None of the listings below contain this file, so a leftover temporary file is cleared away
  // along with the handling of the earlier results.
  WriteFile("out/.bcpolar-tmp-rows.csv-abcdef", "left by a killed run");
  {
    OutputDirectory failed;
    ASSERT_EQ(failed.Claim("out", true, {}, &error), 0) << error;
    // The order matters: claim the directory, set the earlier results aside, write the new ones,
    // then either restore or discard the earlier ones.
    ASSERT_EQ(failed.SetAsideEarlier(&error), 0) << error;
    EXPECT_TRUE(failed.hasEarlier());
    EXPECT_FALSE(FileExists("out/rows.csv"));
    WriteFile("out/RESULT.TXT", "a failed run's report\n");
    EXPECT_TRUE(failed.RestoreEarlier());
  }
  // RESULT.TXT from the failed run is gone, both earlier results are back, and notes.txt, which is
  // not an output of the run, was not touched.
  EXPECT_EQ(Listing("out"), (std::set<std::string>{"rows.csv", "run.json", "notes.txt"}));
  EXPECT_EQ(ReadFile("out/rows.csv"), "earlier\n");
  {
    OutputDirectory succeeded;
    ASSERT_EQ(succeeded.Claim("out", true, {}, &error), 0) << error;
    ASSERT_EQ(succeeded.SetAsideEarlier(&error), 0) << error;
    WriteFile("out/rows.csv", "new\n");
    succeeded.DiscardEarlier();
  }
  // The earlier run.json goes although the new run wrote none, so results of two runs are not
  // mixed in one directory.
  EXPECT_EQ(Listing("out"), (std::set<std::string>{"rows.csv", "notes.txt"}));
  EXPECT_EQ(ReadFile("out/rows.csv"), "new\n");
}

TEST(TextChecksTest, EscapesWhatATerminalWouldObey) {
  EXPECT_EQ(Printable("a\nb\tc\rd"), "a\\nb\\tc\\rd");
  // The length is given because a plain literal would end at its zero byte: 3 + 1 + 3 = 7.
  EXPECT_EQ(Printable(std::string("nul\0end", 7)), "nul\\0end");
  EXPECT_EQ(Printable("\x1B[2J"), "\\x1B[2J");
  // The literal is split because 3 and 1 are hex digits and would otherwise be read as part of the
  // \x9B escape.
  EXPECT_EQ(Printable("\xC2\x9B" "31m"), "\\u{9B}31m");  // C1 CSI
  EXPECT_EQ(Printable("Sch\xC3\xB6nus \xF6"), "Sch\xC3\xB6nus \\xF6");
  EXPECT_EQ(CharacterCount("Sch\xC3\xB6nus"), 7u);
  // The text has 9 bytes, and a cut at 8 would split the two-byte last character, so it falls back
  // to 7.
  EXPECT_EQ(CutAtCharacter("abcdefg\xC3\xB6", 8), "abcdefg");
  EXPECT_TRUE(LooksLikeUtf16("\xFF\xFE,\0a\0"));
  // Without a byte order mark, the zero after every character has to give the encoding away. The
  // explicit length of 10 keeps those zeros in the string.
  EXPECT_TRUE(LooksLikeUtf16(std::string(",\0a\0,\0b\0\n\0", 10)));
  EXPECT_FALSE(LooksLikeUtf16(",a,b\np1,1,2\n"));
}

TEST(RunRecordTest, RecordIsJsonWithItsStatusFirst) {
  RunRecord record;
  record.status = kStatusComplete;
  record.exitStatus = 0;
  record.commandLine = {"bcpolar", "run", "a\"b\x01.csv", "bad\xFF"};
  // The types are spelled out so that the number is held as an int64_t and the name as a string,
  // without relying on conversions.
  record.settings = {{"axes", int64_t{3}}, {"distance", std::string("sorensen")},
                     {"column_scores", false}};
  // The callback writes the value that follows the name "preparation", so it has to produce one
  // complete value, here an object opened and closed.
  record.extra.emplace_back("preparation", [](JsonWriter* json) {
    json->BeginObject();
    json->Member("relativized", true);
    json->EndObject();
  });
  std::string text = FormatRunRecord(record);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(text.rfind("{\n  \"status\": \"complete\",\n", 0), 0u) << text;
  EXPECT_NE(text.find("\"a\\\"b\\u0001.csv\",\n    \"bad\\ufffd\""), std::string::npos)
      << text;
  EXPECT_NE(text.find("\"axes\": 3"), std::string::npos) << text;
  EXPECT_NE(text.find("\"preparation\": {\n    \"relativized\": true\n  }"), std::string::npos)
      << text;
}

}  // namespace
}  // namespace bcpolar::host
