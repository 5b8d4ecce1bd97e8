// `bcpolar plot`: figures in three formats at the size asked, labels that
// never overlap in auto on real and large tables, new names instead of
// overwriting, and the refusals of the environmental table and groups.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

#include "e2e/cli_process.h"
#include "figure/rendered_boxes.h"
#include "support/temp_dir.h"

namespace bcpolar::testing {
namespace {

// Drives the `run` and `plot` commands and judges them by exit status, printed text and the files
// they leave behind. Run makes the run directories that plot commands read, so it has to come
// before them; a failed assertion inside it ends Run but not the test that called it.
// ExpectNoOverlaps measures a finished SVG with the renderer, while other checks look into the
// bytes or text of the files. Output stays in place between the steps of a test, so file names
// matter: `plot -o` onto an existing file is refused without --force.
class FigureFilesTest : public WorkingDirectoryTest {
 protected:
  // A finished run of `data` in `directory`, with column scores.
  void Run(const std::string& data, const std::string& directory) {
    CliResult run = RunCli({"run", data, "--column-scores", "-o", directory});
    ASSERT_EQ(run.status, 0) << run.err;
  }
};

// Reads the four bytes from `at` on, so `at + 3` must lie inside `bytes`. The step through
// unsigned char keeps a byte above 0x7F from being widened as a negative number. The bytes 00 00
// 02 58 give 2 * 256 + 88 = 600.
uint32_t BigEndian32(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
         static_cast<unsigned char>(bytes[at + 3]);
}

// Checks every pair of names and every name against every mark on the
// boxes the renderer draws; returns how many names were drawn.
size_t ExpectNoOverlaps(const std::string& svg, const std::string& what) {
  // An SVG the renderer can't load comes back as an empty map, which the check for at least one
  // mark below turns into a failure.
  std::map<std::string, RenderedBox> boxes =
      RenderedBoxes(svg, {"row-", "column-", "vector-", "centroid-"});
  std::vector<std::pair<std::string, RenderedBox>> names, marks;
  // The id alone decides: one holding "-label-" is a name, and everything else under the four
  // prefixes counts as a mark, vectors and centroids included.
  for (const auto& [id, box] : boxes)
    (id.find("-label-") != std::string::npos ? names : marks).push_back({id, box});
  // Counts every overlap, but `faults++ < 5` lets only the first five be reported one by one, so a
  // badly placed figure doesn't flood the log. The increment runs only after an overlap is found.
  size_t faults = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    // Starting at i + 1 takes each pair once and never compares a name with itself. Boxes that
    // share no more than 0.01 point in one direction pass as merely touching.
    for (size_t j = i + 1; j < names.size(); ++j)
      if (BoxesOverlap(names[i].second, names[j].second, 0.01) && faults++ < 5)
        ADD_FAILURE() << what << ": " << names[i].first << " overlaps " << names[j].first;
    // A name is held against its own mark too, not just those of its neighbours.
    for (const auto& [id, box] : marks)
      if (BoxesOverlap(names[i].second, box, 0.01) && faults++ < 5)
        ADD_FAILURE() << what << ": " << names[i].first << " overlaps " << id;
  }
  EXPECT_EQ(faults, 0u) << what;
  EXPECT_GT(marks.size(), 0u) << what;
  return names.size();
}

TEST_F(FigureFilesTest, AutoLabelsNeverOverlapNamesOrMarks) {
  Run(BCPOLAR_SOURCE_DIR "/examples/dune.csv", "dune");
  Run(BCPOLAR_SOURCE_DIR "/examples/lichen.csv", "lichen");
  std::string csv = ",s0,s1,s2,s3,s4,s5,s6,s7,s8,s9\n";
  // The fixed start value and unsigned arithmetic, which wraps by definition, give the same table
  // on every machine. The shift by 16 drops the low bits, which repeat after short periods in such
  // a generator, and % 7 leaves abundances from 0 to 6.
  uint32_t seed = 99;
  for (int i = 0; i < 500; ++i) {
    csv += "unit" + std::to_string(i);
    for (int j = 0; j < 10; ++j) {
      seed = seed * 1103515245u + 12345u;
      csv += "," + std::to_string((seed >> 16) % 7);
    }
    csv += "\n";
  }
  WriteFile("many.csv", csv);
  Run("many.csv", "many");

  // The loop takes the output file from args[3], so each case has to keep "plot", the run
  // directory, "-o" and the file name in the first four places.
  struct Case {
    std::vector<std::string> args;
    // A floor on the names drawn: without it, a placement that left out all names would pass the
    // overlap check.
    size_t fewestNames;
  };
  const Case cases[] = {
      {{"plot", "dune", "-o", "dune.svg", "--env", BCPOLAR_SOURCE_DIR "/examples/dune_env.csv",
        "--groups", "Management"}, 25},
      {{"plot", "dune", "-o", "dune13.svg", "--plot-axes", "1,3", "--width", "4"}, 15},
      {{"plot", "lichen", "-o", "lichen.svg"}, 30},
      {{"plot", "many", "-o", "many.svg"}, 60},
      {{"plot", "many", "-o", "many-top.svg", "--labels", "top:20", "--column-labels", "none"}, 10},
  };
  for (const Case& c : cases) {
    CliResult plot = RunCli(c.args);
    ASSERT_EQ(plot.status, 0) << c.args[3] << ": " << plot.err;
    size_t names = ExpectNoOverlaps(ReadFile(c.args[3]), c.args[3]);
    EXPECT_GE(names, c.fewestNames) << c.args[3];
  }
  // top:20 names at most the 20 rows asked for.
  std::string top = ReadFile("many-top.svg");
  size_t rowNames = 0;
  // Counts ids in the SVG text itself, so a name that draws nothing would count here although
  // ExpectNoOverlaps wouldn't see it. Restarting at `at + 1` moves past the match just found.
  for (size_t at = top.find("id=\"row-label-"); at != std::string::npos; at = top.find("id=\"row-label-", at + 1))
    ++rowNames;
  EXPECT_LE(rowNames, 20u);
  EXPECT_EQ(top.find("id=\"column-label-"), std::string::npos);
  // Full names, not the worksheet's 8 characters, unless asked.
  WriteFile("long.csv", ",Achillea millefolium,Agrostis stolonifera,Poa pratensis\n"
                        "plot one,1,0,3\nplot two,0,2,1\nplot three,4,1,0\nplot four,2,2,2\n");
  Run("long.csv", "long");
  ASSERT_EQ(RunCli({"plot", "long", "-o", "long.svg"}).status, 0);
  // The closing tag in the pattern makes the match reach the end of the name. In the short form
  // ">Achillea</text>" is found only if the name stops right after its eighth character.
  EXPECT_NE(ReadFile("long.svg").find(">Achillea millefolium</text>"), std::string::npos);
  ASSERT_EQ(RunCli({"plot", "long", "-o", "short.svg", "--short-labels"}).status, 0);
  EXPECT_NE(ReadFile("short.svg").find(">Achillea</text>"), std::string::npos);
}

TEST_F(FigureFilesTest, PngAndPdfAreRealFilesOfTheSizeAsked) {
  Run(BCPOLAR_SOURCE_DIR "/examples/dune.csv", "dune");
  ASSERT_EQ(RunCli({"plot", "dune", "-o", "f.png", "--width", "5", "--height", "4", "--dpi", "120"}).status, 0);
  std::string png = ReadFile("f.png");
  ASSERT_GT(png.size(), 1000u);
  // A PNG opens with this 8-byte signature. The first chunk follows with a 4-byte length, so its
  // type stands at 12, the width at 16 and the height at 20.
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(BigEndian32(png, 16), 600u);  // 5 in at 120 dpi
  EXPECT_EQ(BigEndian32(png, 20), 480u);
  Picture picture;
  ASSERT_TRUE(DecodePng("f.png", &picture));
  // A blank picture would have the right header too, so more than a fiftieth of the pixels, 288000
  // / 50 = 5760, must be something other than white.
  EXPECT_GT(picture.width * picture.height - CountOfColour(picture, 255, 255, 255, 8), 600u * 480 / 50);

  ASSERT_EQ(RunCli({"plot", "dune", "-o", "f.pdf", "--width", "7", "--height", "5"}).status, 0);
  std::string pdf = ReadFile("f.pdf");
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_NE(pdf.find("/MediaBox [ 0 0 504 360 ]"), std::string::npos);  // 7 x 5 in in points
  EXPECT_NE(pdf.find("%%EOF"), std::string::npos);
  // --format wins over the extension; an unknown extension is refused.
  ASSERT_EQ(RunCli({"plot", "dune", "-o", "figure.out", "--format", "pdf"}).status, 0);
  EXPECT_EQ(ReadFile("figure.out").substr(0, 5), "%PDF-");
  // The refusal must also leave no file under the name asked for.
  CliResult unknown = RunCli({"plot", "dune", "-o", "figure.jpg"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find(".svg, .png or .pdf"), std::string::npos) << unknown.err;
  EXPECT_FALSE(FileExists("figure.jpg"));
}

TEST_F(FigureFilesTest, PlotWritesNewNamesAndReplacesOnlyWithForce) {
  Run(BCPOLAR_SOURCE_DIR "/examples/dune.csv", "dune");
  std::string first = ReadFile("dune/ordination.svg");
  CliResult a = RunCli({"plot", "dune"});
  // This plot comes after ordination-2.svg was written and still gets number 2: the SVG of that
  // number doesn't use it up for the PNG. The next SVG moves on to 3.
  CliResult b = RunCli({"plot", "dune", "--format", "png"});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_NE(a.out.find("dune/ordination-2.svg"), std::string::npos) << a.out;
  EXPECT_NE(b.out.find("dune/ordination-2.png"), std::string::npos) << b.out;
  ASSERT_EQ(RunCli({"plot", "dune"}).status, 0);
  EXPECT_TRUE(FileExists("dune/ordination-3.svg"));
  EXPECT_EQ(ReadFile("dune/ordination.svg"), first);

  WriteFile("mine.svg", "keep me");
  // A name given with -o is not numbered on like the default one: the command stops with status 2
  // and the old content stays.
  CliResult refused = RunCli({"plot", "dune", "-o", "mine.svg"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile("mine.svg"), "keep me");
  ASSERT_EQ(RunCli({"plot", "dune", "-o", "mine.svg", "--force"}).status, 0);
  EXPECT_NE(ReadFile("mine.svg").find("<svg"), std::string::npos);
}

TEST_F(FigureFilesTest, EnvironmentalTableAndGroupRefusals) {
  WriteFile("t.csv", ",a,b,c\np1,1,2,0\np2,0,3,1\np3,4,0,2\np4,2,2,2\np5,1,1,3\n");
  Run("t.csv", "out");
  struct Case {
    const char* env;
    std::vector<std::string> extra;
    const char* says;
  };
  const Case cases[] = {
      {",ph,site\np1,5,x\np2,6,x\npX,7,y\np4,5,y\npY,6,y\n", {},
       "not in the data: \"pX\", \"pY\"; no row for: \"p3\", \"p5\""},
      {",ph,site\np1,5,x\np2,6,x\np3,acid,y\np4,5,y\np5,6,y\n", {},
       "line 4, sample unit \"p3\": \"acid\" is not a number in the numeric variable \"ph\""},
      {",ph,site\np1,5,x\np2,,x\np3,7,y\np4,5,y\np5,6,y\n", {}, "no value in the numeric variable \"ph\""},
      {",ph,site\np1,5,x\np2,6,x\np3,7,y\np4,5,y\np5,6,y\n", {"--groups", "soil"},
       "has no variable \"soil\"; its variables: ph, site"},
  };
  for (const Case& c : cases) {
    WriteFile("env.csv", c.env);
    std::vector<std::string> args = {"plot", "out", "-o", "f.svg", "--env", "env.csv"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    CliResult plot = RunCli(args);
    EXPECT_EQ(plot.status, 2) << c.says;
    EXPECT_NE(plot.err.find(c.says), std::string::npos) << plot.err;
    // The later plot of the one-member group writes f.svg without --force, so it also depends on
    // these refusals leaving no such file.
    EXPECT_FALSE(FileExists("f.svg")) << c.says;
  }
  // A run refuses them before it writes anything.
  WriteFile("env.csv", ",ph\np1,5\np2,6\np3,7\np4,5\nplot9,6\n");
  // Here p5 has no row and plot9 is unknown, so the same check has to stop `run` before its tables
  // and record exist.
  CliResult run = RunCli({"run", "t.csv", "-o", "refused", "--env", "env.csv"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("not in the data: \"plot9\"; no row for: \"p5\""), std::string::npos) << run.err;
  EXPECT_FALSE(FileExists("refused/rows.csv"));
  EXPECT_FALSE(FileExists("refused/run.json"));
  // A group of one member: drawn, but without an ellipse, and one warning.
  WriteFile("env.csv", ",ph,site\np1,5,x\np2,6,x\np3,7,y\np4,5,y\np5,6,z\n");
  // The groups x and y have two members each and z has one, so outlines 0 and 1 are drawn and 2 is
  // missing. It is a warning, not a refusal: the status stays 0 and stderr holds a single line.
  CliResult plot = RunCli({"plot", "out", "-o", "f.svg", "--env", "env.csv", "--groups", "site"});
  ASSERT_EQ(plot.status, 0) << plot.err;
  EXPECT_EQ(CountLines(plot.err), 1u) << plot.err;
  EXPECT_NE(plot.err.find("group \"z\" of site has 1 member: no ellipse drawn"), std::string::npos) << plot.err;
  std::string svg = ReadFile("f.svg");
  EXPECT_NE(svg.find("id=\"outline-0\""), std::string::npos);
  EXPECT_NE(svg.find("id=\"outline-1\""), std::string::npos);
  EXPECT_EQ(svg.find("id=\"outline-2\""), std::string::npos);
  EXPECT_NE(svg.find(">z</text>"), std::string::npos);  // still in the legend

  // Every kind of outline draws; none draws none; others are refused.
  WriteFile("env.csv", ",ph,site\np1,5,x\np2,6,x\np3,7,y\np4,5,y\np5,6,y\n");
  // Each kind writes a file of its own, so no plot meets an existing name. The check looks for
  // outline-1, that of group y with its three members.
  for (const char* kind : {"sd", "se", "ci95", "hull", "none"}) {
    CliResult outlined = RunCli({"plot", "out", "-o", std::string(kind) + ".svg", "--env", "env.csv",
                                 "--groups", "site", "--ellipse", kind});
    ASSERT_EQ(outlined.status, 0) << kind << ": " << outlined.err;
    bool drawn = ReadFile(std::string(kind) + ".svg").find("id=\"outline-1\"") != std::string::npos;
    EXPECT_EQ(drawn, std::string(kind) != "none") << kind;
  }
  CliResult badKind = RunCli({"plot", "out", "-o", "bad.svg", "--env", "env.csv", "--groups", "site",
                              "--ellipse", "95"});
  EXPECT_EQ(badKind.status, 2);
  EXPECT_NE(badKind.err.find("valid: sd, se, ci95, hull, none"), std::string::npos) << badKind.err;

  // Groups from a column of the data left out with --exclude.
  WriteFile("tr.csv", ",a,b,c,treatment\np1,1,2,0,burnt\np2,0,3,1,burnt\np3,4,0,2,control\n"
                      "p4,2,2,2,control\np5,1,1,3,burnt\np6,3,1,1,control\n");
  // The text column is kept out of the analysis by --exclude and still supplies the groups, burnt
  // and control with three units each. Naming a column that was not excluded, as with "site"
  // below, is refused with a list of those that were.
  CliResult grouped = RunCli({"run", "tr.csv", "--exclude", "treatment", "--groups", "treatment", "-o", "tr"});
  ASSERT_EQ(grouped.status, 0) << grouped.err;
  EXPECT_NE(ReadFile("tr/ordination.svg").find("id=\"outline-1\""), std::string::npos);
  EXPECT_EQ(ReadLines("tr/env_factors.csv").size(), 3u);
  EXPECT_FALSE(FileExists("tr/env.csv"));  // no numeric variable
  CliResult unknown = RunCli({"run", "tr.csv", "--exclude", "treatment", "--groups", "site", "-o", "tr2"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("these are: treatment"), std::string::npos) << unknown.err;

  // Sample units named by their full names or their 8-character worksheet names.
  WriteFile("long.csv", ",a,b,c\nplot one,1,0,3\nplot number two,0,2,1\nplot three,4,1,0\nplot four,2,2,2\n");
  // Both kinds of key are mixed in one table: "plot num" and "plot fou" are the first 8 characters
  // of their units' names, while "plot three" is written out.
  WriteFile("long_env.csv", ",ph\nplot one,5\nplot num,6\nplot three,7\nplot fou,4\n");
  CliResult keyed = RunCli({"run", "long.csv", "-o", "long", "--env", "long_env.csv", "--seed", "1"});
  ASSERT_EQ(keyed.status, 0) << keyed.err;
  EXPECT_EQ(ReadLines("long/env.csv").size(), 2u);
}

TEST_F(FigureFilesTest, PermutationTestsAreSeededAndRecorded) {
  const std::string env = BCPOLAR_SOURCE_DIR "/examples/dune_env.csv";
  const std::string data = BCPOLAR_SOURCE_DIR "/examples/dune.csv";
  ASSERT_EQ(RunCli({"run", data, "--env", env, "--seed", "5", "-o", "a"}).status, 0);
  ASSERT_EQ(RunCli({"run", data, "--env", env, "--seed", "5", "-o", "b"}).status, 0);
  EXPECT_EQ(ReadFile("a/env.csv"), ReadFile("b/env.csv"));
  EXPECT_EQ(ReadFile("a/env_factors.csv"), ReadFile("b/env_factors.csv"));
  EXPECT_NE(ReadFile("a/run.json").find("\"seed\": 5"), std::string::npos);
  // Without --seed one is drawn, printed and recorded, so the run can be repeated.
  CliResult drawn = RunCli({"run", data, "--env", env, "-o", "c"});
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  // The phrase searched for is 23 characters long, which is the 23 used below to cut out the
  // digits up to the end of the line. Change the two together.
  size_t at = drawn.out.find("999 permutations, seed ");
  ASSERT_NE(at, std::string::npos) << drawn.out;
  std::string seed = drawn.out.substr(at + 23, drawn.out.find('\n', at) - at - 23);
  EXPECT_NE(ReadFile("c/run.json").find("\"seed\": " + seed), std::string::npos) << seed;
  // Giving the printed seed back must reproduce the table of run c exactly, which shows that the
  // seed told is the one used.
  ASSERT_EQ(RunCli({"run", data, "--env", env, "--seed", seed, "-o", "d"}).status, 0);
  EXPECT_EQ(ReadFile("c/env.csv"), ReadFile("d/env.csv"));
  // No permutations: no p.
  ASSERT_EQ(RunCli({"run", data, "--env", env, "--permutations", "0", "-o", "e"}).status, 0);
  std::vector<std::string> lines = ReadLines("e/env.csv");
  ASSERT_EQ(lines.size(), 4u);
  // Takes the text from the last comma on, so it checks the last column of the first line after
  // the header.
  EXPECT_EQ(lines[1].substr(lines[1].rfind(',')), ",NA");
  CliResult bad = RunCli({"run", data, "--env", env, "--seed", "-3", "-o", "f"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("invalid --seed"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace bcpolar::testing
