// The robustness suite of the command line: hostile and unlucky inputs,
// file systems, names and limits, as a table of cases. Each case asserts the
// exit status, the message, and the exact set of files left in OUTDIR; no
// case may exit 0 with output that is missing, truncated or malformed.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "e2e/cli_process.h"
#include "support/temp_dir.h"

namespace bcpolar::testing {
namespace {

using Files = std::set<std::string>;

// A valid table of four sample units and three columns that many cases share. When a run on it is
// refused, the cause is the option, path or encoding under test and not the data.
const char kGoodCsv[] = ",a,b,c\np1,1,2,0\np2,0,3,1\np3,4,0,2\np4,2,2,2\n";
// The files of a complete run of a CSV table without column scores.
const Files kCompleteRun = {"RESULT.TXT", "GRAPHROW.GPH", "rows.csv", "axes.csv",
                            "ordination.svg", "report.html", "VELTA4.TMP", "WORK.WK1", "run.json"};

// Names the direct entries of a directory, symbolic links and hidden files included. A missing
// path or one that is not a directory gives an empty set instead of an exception, so callers can
// ask for the count of a name without first checking that the run made its directory.
Files Listing(const std::string& directory) {
  Files names;
  std::error_code code;
  if (!std::filesystem::is_directory(directory, code)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

// Runs bcpolar with a resource limit set in the child (a file size limit
// stands in for a full disk; an address space limit for a small machine).
CliResult RunCliLimited(const std::vector<std::string>& args, int resource, rlim_t limit) {
  // The limit has to be set between fork and execv: it then binds the program under test while the
  // test process itself keeps writing files without one.
  pid_t pid = fork();
  if (pid == 0) {
    // The default action of SIGXFSZ would kill the program at the first write past the limit. An
    // ignored signal stays ignored across execv, so the write fails with EFBIG instead and the
    // program gets the chance to report it.
    signal(SIGXFSZ, SIG_IGN);
    // The same value serves as soft and hard limit, so an unprivileged program cannot raise its
    // bound again.
    struct rlimit bound = {limit, limit};
    setrlimit(resource, &bound);
    // Both files land in the current directory and are truncated by each call. A test that lists
    // that directory has to count them in.
    int out = open("limited.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open("limited.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    // execv wants an array of non-const pointers closed by a null pointer. The pointers refer to
    // the strings in args, which stay alive until execv replaces the process image.
    std::vector<char*> argv = {const_cast<char*>(BCPOLAR_CLI)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(BCPOLAR_CLI, argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and buffered output copied from
    // the test process, which would otherwise run or be printed twice.
    _exit(127);
  }
  CliResult result;
  // Waiting comes before reading, so that both files are complete when they are loaded.
  result.status = WaitForExit(pid);
  result.out = ReadFile("limited.out");
  result.err = ReadFile("limited.err");
  return result;
}

// Lets Python's minidom parse the file: a parse error ends python3 with a non-zero status. The
// result is also false when the file or python3 is absent. The path goes into a shell command
// unquoted, so pass plain names without spaces or shell characters.
bool WellFormedXml(const std::string& path) {
  return system(("python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' " +
                 path + " 2>/dev/null")
                    .c_str()) == 0;
}

// Builds little-endian UTF-16 with its byte order mark by putting a zero byte after each
// character: "a," becomes FF FE 61 00 2C 00. This holds for ASCII input only.
std::string Utf16(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) out += c, out += '\0';
  return out;
}

// One row of the table. An empty message matches whatever stderr holds, because find("") returns
// 0, so successful cases leave it empty.
struct Case {
  const char* label;
  // Runs inside the case's own directory, so its relative paths cannot meet those of another case.
  // Null when there is nothing to prepare.
  std::function<void()> setUp;
  std::vector<std::string> args;
  int status;
  std::string message;  // a part of stderr
  Files files;          // the exact files left in out/ (empty: no out/)
  // Runs last, still inside the case's directory, for what the common checks do not cover.
  std::function<void(const CliResult&)> check = nullptr;
};

class HostileInputsTest : public WorkingDirectoryTest {};

TEST_F(HostileInputsTest, EachCaseEndsWithItsStatusMessageAndFiles) {
  // Holds the terminal sequence that clears the screen. The hex escape ends at "[", which is no
  // hex digit. A case captures this string by reference, so it has to outlive the loop.
  const std::string escape = "p\x1B[2J";
  const Case cases[] = {
      {"DATA is an output of the run with --force",
       [] {
         mkdir("out", 0755);
         // The input sits where the run would write its own rows.csv. --force must not let the run
         // overwrite it, which is why the case expects the file to remain with its content
         // unchanged.
         WriteFile("out/rows.csv", kGoodCsv);
       },
       {"run", "out/rows.csv", "-o", "out", "--force"}, 2,
       "the input out/rows.csv is out/rows.csv, a file the run writes", {"rows.csv"},
       [](const CliResult&) { EXPECT_EQ(ReadFile("out/rows.csv"), kGoodCsv); }},
      {"a device as DATA", nullptr, {"run", "/dev/zero", "-o", "out"}, 2,
       "cannot read /dev/zero: it is not a regular file", {}},
      {"a directory as DATA", [] { mkdir("data.csv", 0755); }, {"run", "data.csv", "-o", "out"}, 2,
       "cannot read data.csv: it is a directory", {}},
      {"UTF-16 text", [] { WriteFile("u16.csv", Utf16(kGoodCsv)); }, {"run", "u16.csv", "-o", "out"},
       2, "u16.csv is UTF-16 text; save it as UTF-8", {}},
      {"a Latin-1 byte in a name", [] { WriteFile("l1.csv", ",a,b\xF6\np1,1,2\np2,0,3\np3,4,0\n"); },
       {"run", "l1.csv", "-o", "out"}, 2, "byte 2 is not valid UTF-8", {}},
      {"an overlong form", [] { WriteFile("ov.csv", ",a,b\np\xC0\xAF,1,2\np2,0,3\np3,4,0\n"); },
       {"run", "ov.csv", "-o", "out"}, 2, "sample unit 1 name \"p\\xC0\\xAF\": byte 2 is not valid UTF-8",
       {}},
      {"U+FFFE in a name", [] { WriteFile("nc.csv", ",a,b\np\xEF\xBF\xBE,1,2\np2,0,3\np3,4,0\n"); },
       {"run", "nc.csv", "-o", "out"}, 2, "U+FFFE, which is not a character of text", {}},
      {"a --row-kind with a surrogate", [] { WriteFile("good.csv", kGoodCsv); },
       {"run", "good.csv", "-o", "out", "--row-kind", "pl\xED\xA0\x80"}, 2,
       "invalid --row-kind", {}},
      {"a name blank after cutting",
       [] { WriteFile("blank.csv", ",a,b\n\"        x\",1,2\np2,0,3\np3,4,0\n"); },
       {"run", "blank.csv", "-o", "out"}, 2, "is blank in its first 8 bytes", {}},
      {"a NUL byte in a cell is shown, not a cut in the message",
       [] { WriteFile("nul.csv", std::string(",a,b\np1,1,x\0y\np2,0,3\np3,4,0\n", 28)); },
       {"run", "nul.csv", "-o", "out"}, 2, "\"b\" (line 2, row \"p1\": \"x\\x00y\")", {}},
      {"+-5", [] { WriteFile("sign.csv", ",a,b\np1,1,+-5\np2,0,3\np3,4,0\n"); },
       {"run", "sign.csv", "-o", "out"}, 2, "\"b\" (line 2, row \"p1\": \"+-5\")", {}},
      {"a worksheet that claims a row it lacks",
       [] {
         std::string sheet = TestWorksheet({"p1", "p2", "p3", "p4"}, {"a", "b"},
                                           {1, 2, 3, 4, 5, 6, 7, 8});
         // The worksheet really holds four sample units, and only the count is altered. Unit 1 is
         // on row 5, so the missing unit 5 would be on row 9, as the expected message says.
         sheet[15] = 5;  // A1: 5 sample units
         WriteFile("phantom.wk1", sheet);
       },
       {"run", "phantom.wk1", "-o", "out"}, 2,
       "cell A1 says 5 sample units, but the worksheet holds 4; sample unit 5 (row 9) is missing", {}},
      {"a dangling symbolic link as OUTDIR",
       [] {
         WriteFile("good.csv", kGoodCsv);
         // The link itself remains after the refusal. The loop's check for an absent OUTDIR uses
         // lstat, which sees a link here and not a directory.
         symlink("gone", "out");
       },
       {"run", "good.csv", "-o", "out"}, 2, "out is a symbolic link to gone, which does not exist",
       {}},
      {"escape sequences in a name are shown escaped",
       [&] { WriteFile("esc.csv", ",a,b\n" + escape + ",1,x\np2,0,3\np3,4,0\n"); },
       {"run", "esc.csv", "-o", "out"}, 2, "row \"p\\x1B[2J\"", {},
       [](const CliResult& result) { EXPECT_EQ(result.err.find('\x1B'), std::string::npos); }},
      {"a newline in DATA's name is no fault of --title",
       [] { WriteFile("two\nlines.csv", kGoodCsv); }, {"run", "two\nlines.csv", "-o", "out"}, 0,
       "", kCompleteRun,
       [](const CliResult& result) {
         // The doubled backslash stands for two characters, a backslash and an n: the title has to
         // show the newline escaped, on one line.
         EXPECT_NE(ReadFile("out/RESULT.TXT").find("Bray-Curtis ordination of two\\nlines.csv"),
                   std::string::npos);
         EXPECT_NE(result.out.find("from two\\nlines.csv"), std::string::npos) << result.out;
       }},
      {"--distances with an unknown extension", [] { WriteFile("good.csv", kGoodCsv); },
       {"run", "good.csv", "-o", "out", "--distances", "d.txt"}, 2,
       "cannot tell the format of --distances d.txt", {}},
      {"--distances under the name of another output", [] { WriteFile("good.csv", kGoodCsv); },
       {"run", "good.csv", "-o", "out", "--distances", "out/rows.csv"}, 2,
       "--distances out/rows.csv is the name of another output of the run", {}},
      {"--column-scores with --distance-matrix",
       [] { WriteFile("m.csv", ",a,b,c\na,0,1,2\nb,1,0,3\nc,2,3,0\n"); },
       {"run", "--distance-matrix", "m.csv", "-o", "out", "--column-scores"}, 2,
       "--column-scores needs the table of values", {}},
      {"an asymmetric matrix", [] { WriteFile("m.csv", ",a,b,c\na,0,1,2\nb,1,0,3\nc,2,3.5,0\n"); },
       {"run", "--distance-matrix", "m.csv", "-o", "out"}, 2,
       "m.csv: the distance matrix is not symmetric at row 3 (\"c\"), column 2 (\"b\")", {}},
      {"a negative distance", [] { WriteFile("m.csv", ",a,b,c\na,0,1,2\nb,1,0,-3\nc,2,-3,0\n"); },
       {"run", "--distance-matrix", "m.csv", "-o", "out"}, 2,
       "the distance at row 2 (\"b\"), column 3 (\"c\") is negative", {}},
      {"a non-zero diagonal", [] { WriteFile("m.csv", ",a,b,c\na,0,1,2\nb,1,0.5,3\nc,2,3,0\n"); },
       {"run", "--distance-matrix", "m.csv", "-o", "out"}, 2,
       "the diagonal distance at row 2 (\"b\"), column 2 (\"b\") is not 0", {}},
      {"a matrix that is not square", [] { WriteFile("m.csv", ",a,b\na,0,1\nb,1,0\nc,2,3\n"); },
       {"run", "--distance-matrix", "m.csv", "-o", "out"}, 2,
       "the distance matrix is not square: 3 rows and 2 columns", {}},
      {"NaN in a matrix", [] { WriteFile("m.csv", ",a,b,c\na,0,nan,2\nb,nan,0,3\nc,2,3,0\n"); },
       {"run", "--distance-matrix", "m.csv", "-o", "out"}, 2,
       "row \"a\", column \"b\": \"nan\" is not a number", {}},
      {"an .npy matrix without names", [] { WriteFile("m.npy", "\x93NUMPY"); },
       {"run", "--distance-matrix", "m.npy", "-o", "out"}, 2, "give them with --names FILE", {}},
      {"a symbolic link planted under an output name is replaced, not followed",
       [] {
         WriteFile("good.csv", kGoodCsv);
         WriteFile("victim.txt", "keep me\n");
         mkdir("out", 0755);
         // A link's target is resolved from the directory that holds the link, so "../victim.txt"
         // is the file written just above. Writing through the link would change that file.
         symlink("../victim.txt", "out/rows.csv");
         symlink("../victim.txt", "out/RESULT.TXT");
       },
       {"run", "good.csv", "-o", "out", "--force"}, 0, "", kCompleteRun,
       [](const CliResult&) {
         EXPECT_EQ(ReadFile("victim.txt"), "keep me\n");
         struct stat info;
         // stat would follow a surviving link and report the regular file behind it. lstat
         // describes the entry itself, so this passes only if the link was replaced.
         ASSERT_EQ(lstat("out/rows.csv", &info), 0);
         EXPECT_TRUE(S_ISREG(info.st_mode));
       }},
      {"run-dir with an output name that is a symbolic link",
       [] {
         mkdir("out", 0755);
         WriteFile("victim.txt", "keep me\n");
         // The contents are mere placeholders. The expected message is about the link, so the run
         // has to be refused for that and not for what these files hold.
         WriteFile("out/VELTA4.TMP", "options\n");
         WriteFile("out/WORK.WK1", "worksheet");
         symlink("../victim.txt", "out/RESULT.TXT");
       },
       {"run-dir", "out"}, 2, "out/RESULT.TXT is a symbolic link",
       {"VELTA4.TMP", "WORK.WK1", "RESULT.TXT"},
       [](const CliResult&) { EXPECT_EQ(ReadFile("victim.txt"), "keep me\n"); }},
      {"formula-like names are quoted in the score tables",
       [] { WriteFile("f.csv", ",a,b\n=1+1,1,2\n@SUM,0,3\n-x,4,0\n"); },
       {"run", "f.csv", "-o", "out"}, 0, "", kCompleteRun,
       [](const CliResult&) {
         std::string rows = ReadFile("out/rows.csv");
         // A spreadsheet may take a cell that starts with =, @ or - as a formula; the leading
         // apostrophe makes it text. The newline and the comma in the pattern tie the match to a
         // whole first cell.
         EXPECT_NE(rows.find("\n'=1+1,"), std::string::npos) << rows;
         EXPECT_NE(rows.find("\n'@SUM,"), std::string::npos) << rows;
         EXPECT_NE(rows.find("\n'-x,"), std::string::npos) << rows;
       }},
      {"a long UTF-8 name as a subjective endpoint",
       [] { WriteFile("u.csv", ",a,b\nabcdefg\xC3\xA9,1,2\np2,0,3\np3,4,0\np4,1,1\n"); },
       {"run", "u.csv", "-o", "out", "--ends", "abcdefg\xC3\xA9,p3"}, 0, "",
       {"RESULT.TXT", "GRAPHROW.GPH", "rows.csv", "axes.csv", "ordination.svg", "report.html",
        "VELTA4.TMP", "WORK.WK1", "CHOICES.TMP", "run.json"}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string place = "case" + std::to_string(index++);
    // These steps are ASSERTs because a failed mkdir or chdir would let the remaining cases run in
    // the wrong directory and report misleading failures.
    ASSERT_EQ(mkdir(place.c_str(), 0755), 0);
    ASSERT_EQ(chdir(place.c_str()), 0);
    if (c.setUp) c.setUp();
    CliResult result = RunCli(c.args);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // A refusal is a single line on stderr, even when the name it quotes contains control
    // characters.
    if (c.status != 0) EXPECT_EQ(CountLines(result.err), 1u) << result.err;
    if (c.files.empty()) {
      struct stat info;
      // Only a real directory counts as output here, so a file or a link named "out" that the case
      // set up itself does not fail it.
      EXPECT_FALSE(lstat("out", &info) == 0 && S_ISDIR(info.st_mode));
    } else {
      // The sets are compared whole: a leftover temporary file fails the case just as a missing
      // output does.
      EXPECT_EQ(Listing("out"), c.files);
    }
    if (c.status == 0) {
      EXPECT_NE(ReadFile("out/run.json").find("\"status\": \"complete\""), std::string::npos);
      EXPECT_TRUE(WellFormedXml("out/ordination.svg"));
    }
    if (c.check) c.check(result);
    // Back to the common parent, so that the next case's directory is made beside this one and not
    // within it.
    ASSERT_EQ(chdir(".."), 0);
  }
}

// Names that are hard on an XML document: the plot is well-formed for a
// real XML parser whatever they hold, for CSV and for a worksheet in an
// older 8-bit encoding.
TEST_F(HostileInputsTest, ThePlotIsWellFormedXmlWhateverTheNames) {
  // The names hold markup, a doubled quote that reads as one, a right-to-left override, a
  // character beyond the 16-bit range, the "]]>" that closes a CDATA section, the replacement
  // character, and a name that already looks like an entity.
  WriteFile("names.csv",
            ",\"A&B\",<c>,\"q\"\"uote\",\xE2\x80\xAEnext,\xF0\x9F\x8C\xBF,]]>\n"
            "\"<script>\",1,2,0,1,1,1\n'apos',0,3,1,1,1,2\n\xEF\xBF\xBD,4,0,2,2,1,1\n"
            "&amp;,2,2,2,1,1,1\n");
  CliResult csv = RunCli({"run", "names.csv", "-o", "csv", "--column-scores"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_TRUE(WellFormedXml("csv/ordination.svg"));
  // These bytes above 0x7F are not valid UTF-8 as they stand, so copying them unconverted into the
  // plot would break the XML.
  std::string sheet = TestWorksheet({"caf\xE9", "\xA0\xFF", "na\xEFve", "p4"}, {"sp\xB5", "b"},
                                    {1, 2, 3, 4, 5, 6, 7, 8});
  WriteFile("legacy.wk1", sheet);
  CliResult legacy = RunCli({"run", "legacy.wk1", "-o", "wk1", "--column-scores"});
  ASSERT_EQ(legacy.status, 0) << legacy.err;
  EXPECT_TRUE(WellFormedXml("wk1/ordination.svg"));
  // Byte E9 is U+00E9, which UTF-8 writes as C3 A9.
  EXPECT_NE(ReadFile("wk1/rows.csv").find("caf\xC3\xA9,"), std::string::npos);  // Latin-1 read
}

// A full disk, stood in for by a file size limit: the run fails with exit
// status 1 naming the cause, and nothing that looks complete is left.
TEST_F(HostileInputsTest, AnOutputThatCannotBeWrittenFailsTheRun) {
  WriteFile("dune.csv", ReadFile(BCPOLAR_SOURCE_DIR "/examples/dune.csv"));
  // The limit applies to each file and not to their sum, so outputs below 4000 bytes can still be
  // written before a larger one fails.
  CliResult full = RunCliLimited({"run", "dune.csv", "-o", "out", "--column-scores"},
                                 RLIMIT_FSIZE, 4000);
  EXPECT_EQ(full.status, 1) << full.err;
  // This is the system's text for EFBIG, the error that a write past the limit returns.
  EXPECT_NE(full.err.find("File too large"), std::string::npos) << full.err;
  const Files left = Listing("out");
  EXPECT_EQ(left.count("rows.csv"), 0u);
  EXPECT_EQ(left.count("ordination.svg"), 0u);
  // rfind with position 0 can match only at the start, so this tests for the prefix.
  for (const std::string& name : left) EXPECT_NE(name.rfind(".bcpolar-tmp-", 0), 0u) << name;
  // The record may be absent, but if it exists it must not claim a completed run.
  if (left.count("run.json"))
    EXPECT_NE(ReadFile("out/run.json").find("\"status\": \"failed\""), std::string::npos);
  // The plot command has to refuse such a directory too, rather than draw from partial results.
  CliResult plot = RunCli({"plot", "out"});
  EXPECT_EQ(plot.status, 2);

  // convert over an existing file keeps the old file whole.
  WriteFile("table.wk1", "old");
  CliResult convert = RunCliLimited({"convert", "dune.csv", "table.wk1"}, RLIMIT_FSIZE, 1000);
  EXPECT_EQ(convert.status, 1) << convert.err;
  EXPECT_EQ(ReadFile("table.wk1"), "old");
  // The exact listing also shows that convert left no temporary file beside the table. The two
  // limited.* files come from RunCliLimited.
  EXPECT_EQ(Listing("."), (Files{"dune.csv", "table.wk1", "out", "limited.out", "limited.err"}));
}

TEST_F(HostileInputsTest, RunningOutOfMemoryIsAMessageNotACrash) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address space limit";
#endif
  // 9000 sample units need 162 MB of distances; the process may have 120 MB.
  std::string csv = ",a,b\n";
  // 9000 x 8999 / 2 = 40,495,500 pairs at 4 bytes each make the 162 MB. The second column runs
  // from 1 to 5, so no sample unit is left without a value.
  for (int i = 0; i < 9000; ++i)
    csv += "p" + std::to_string(i) + "," + std::to_string(i % 7) + "," + std::to_string(i % 5 + 1) + "\n";
  WriteFile("big.csv", csv);
  // The shift gives 120 x 1,048,576 = 125,829,120 bytes. The limit covers the whole address space,
  // the program's own code and libraries included.
  CliResult result = RunCliLimited({"run", "big.csv", "-o", "out"}, RLIMIT_AS, 120u << 20);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.err.rfind("bcpolar: out of memory", 0), 0u) << result.err;
  EXPECT_NE(result.err.find(" MB"), std::string::npos) << result.err;
  EXPECT_EQ(Listing("out").count("rows.csv"), 0u);
}

// Runs into one OUTDIR at once: one of them has it, the others are refused
// and print nothing as their own.
TEST_F(HostileInputsTest, ConcurrentRunsIntoOneDirectoryNeverMix) {
  WriteFile("dune.csv", ReadFile(BCPOLAR_SOURCE_DIR "/examples/dune.csv"));
  // Which process gets the directory depends on timing, so the race is repeated, each round with a
  // new OUTDIR. The output files of the children can be reused because a round waits for all four.
  for (int round = 0; round < 5; ++round) {
    const std::string out = "out" + std::to_string(round);
    std::vector<pid_t> children;
    // All four are started before the first wait; waiting inside this loop would run them one
    // after another.
    for (int k = 0; k < 4; ++k)
      children.push_back(StartProgram(BCPOLAR_CLI, {"run", "dune.csv", "-o", out},
                                      "run" + std::to_string(k) + ".out",
                                      "run" + std::to_string(k) + ".err"));
    int succeeded = 0;
    for (size_t k = 0; k < children.size(); ++k) {
      const int status = WaitForExit(children[k]);
      succeeded += status == 0;
      if (status != 0) {
        EXPECT_EQ(status, 2);
        const std::string err = ReadFile("run" + std::to_string(k) + ".err");
        // Either refusal is right, depending on when the loser arrives: while the winner is still
        // writing, or after it has finished and its files fill the directory.
        EXPECT_TRUE(err.find("another bcpolar run is writing into") != std::string::npos ||
                    err.find("is not empty") != std::string::npos)
            << err;
      }
    }
    // Exactly one: zero would mean that the runs blocked each other, two that they shared the
    // directory.
    EXPECT_EQ(succeeded, 1);
    EXPECT_NE(ReadFile(out + "/run.json").find("\"status\": \"complete\""), std::string::npos);
  }
}

// A copied bcpolar needs nothing beside it: the engine is in the program.
TEST_F(HostileInputsTest, ACopiedProgramRunsAloneInAnEmptyDirectory) {
  // The copy goes into the test's working directory and is started from there by a relative path,
  // with only the input table beside it.
  std::filesystem::copy_file(BCPOLAR_CLI, "bcpolar");
  chmod("bcpolar", 0755);
  WriteFile("dune.csv", ReadFile(BCPOLAR_SOURCE_DIR "/examples/dune.csv"));
  CliResult alone = RunProgram("./bcpolar", {"run", "dune.csv", "-o", "out", "--column-scores"});
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_NE(ReadFile("out/run.json").find("\"status\": \"complete\""), std::string::npos);
}

}  // namespace
}  // namespace bcpolar::testing
