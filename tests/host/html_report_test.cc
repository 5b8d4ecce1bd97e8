/*
 * Checks how the output directory of a run becomes one HTML page. ReadReportSources gathers the
 * files, FormatReportData turns them into JSON, and WriteRunReport goes all the way to the written
 * page. The fixture builds a small finished run for each test, which then adds, damages or removes
 * files. Names containing "</script>" run through the data, because the JSON is embedded in a
 * script element that such a name could close early.
 */
#include "html_report.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "script_json.h"
#include "support/temp_dir.h"

namespace bcpolar::host {
namespace {

using bcpolar::testing::FileExists;
using bcpolar::testing::ReadFile;
using bcpolar::testing::WriteFile;

// The search resumes one character after each hit, so overlapping occurrences would be counted
// too.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(ScriptJsonTest, StringsCannotLeaveAScriptElement) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"</script><!--", "\"\\u003c/script\\u003e\\u003c!--\""},
      {"a&b \"q\" \\", "\"a\\u0026b \\\"q\\\" \\\\\""},
      {"tab\tline\ncr\r\x7f", "\"tab\\u0009line\\ncr\\u000d\\u007f\""},
      {"sep\u2028par\u2029", "\"sep\\u2028par\\u2029\""},
      {"Ærø ß 日本 \U0001F33F", "\"Ærø ß 日本 \U0001F33F\""},
      // Not UTF-8: a lone continuation byte, a cut sequence, an overlong
      // form and an encoded surrogate each become U+FFFD.
      {"a\x80z", "\"a\\ufffdz\""},
      {"\xE6\x97", "\"\\ufffd\\ufffd\""},
      {"\xC0\xAF", "\"\\ufffd\\ufffd\""},
      {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
  };
  for (const Case& c : cases) EXPECT_EQ(ScriptJsonString(c.in), c.out) << c.in;
}

// The digits are passed on as text and not converted, so 1e999 survives although no double can
// hold it. Forms that JSON does not allow are rewritten, as .5 to 0.5 and +2 to 2, and what is not
// a finite number becomes null.
TEST(ScriptJsonTest, NumbersAsWrittenOrNull) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"0.46149", "0.46149"}, {"-1.5e-07", "-1.5e-07"}, {"0", "0"},   {"+2", "2"},
               {".5", "0.5"},          {"1.", "1"},              {"NA", "null"}, {"", "null"},
               {"inf", "null"},        {"nan", "null"},          {"1e999", "1e999"}, {"1x", "null"}};
  for (const Case& c : cases) EXPECT_EQ(ScriptJsonNumber(c.in), c.out) << c.in;
}

// The report of a finished two-axis run, as the module writes its lines.
const char kReport[] =
    "\n*************************** Bray-Curtis Ordination ***************************\n"
    "VELTA, bcpolar 1.0         \n24 Dec 2026, 18:59\n\n"
    "Meadows </script>                                                               \n\n"
    "Ordination of plots    in species  space.             3 plots              2 species \n\n"
    "          The following options were selected:\n\n"
    "      Distance measure = Sorensen (Bray & Curtis)      \n"
    "      Endpoint selection = Original          \n\n"
    "          Output options selected:\n\n"
    "      Write distance matrix\n"
    "  *   Write axes 1 through 2\n\n"
    "     Endpoints for axis 1: p 1       p3      \n"
    "     Axis 1 extracted  60.00% of the original distance matrix\n"
    "     Cumulative:  60.00%\n"
    "     Endpoints for axis 2: p2        p3      \n"
    "     Axis 2 extracted  25.50% of the original distance matrix\n"
    "     Cumulative:  85.50%\n"
    "****** Calculations completed. There were 2 Bray-Curtis axes calculated ******\n";

class HtmlReportTest : public bcpolar::testing::WorkingDirectoryTest {
 protected:
  // The base class goes first, since MakeRun uses relative paths and they must resolve inside the
  // test's own directory.
  void SetUp() override {
    WorkingDirectoryTest::SetUp();
    MakeRun();
  }

  // A fresh run directory holding the report and the row scores.
  void MakeRun() {
    // Clearing first lets a test call this again after damaging the run, as the table of refusals
    // does for each case.
    std::filesystem::remove_all("run");
    std::filesystem::create_directory("run");
    WriteFile("run/RESULT.TXT", kReport);
    // The first name needs its quotes because of the comma, and it carries a closing script tag to
    // test the escaping.
    WriteFile("run/rows.csv", "name,axis1,axis2\n\"p 1, </script>\",0,0.5\np2,1,NA\np3,0.25,1\n");
  }

  // Without an argument the warnings are collected and dropped. The checks are EXPECT because
  // ASSERT returns without a value, which does not compile in a function returning a string.
  std::string Collect(std::vector<std::string>* warnings = nullptr) {
    std::string json, error;
    std::vector<std::string> ignored;
    ReportSources sources;
    EXPECT_EQ(ReadReportSources("run", &sources, &error), 0) << error;
    EXPECT_EQ(FormatReportData(sources, &json, warnings ? warnings : &ignored, &error), 0) << error;
    return json;
  }
};

TEST_F(HtmlReportTest, CollectsTheRunForThePage) {
  WriteFile("run/columns.csv", "name,axis1,axis2,r1,tau1\nsp1,0.1,0.2,0.9,0.7\nsp2,0.3,0.4,-0.9,-0.7\n");
  WriteFile("run/groups.csv", "name,Use\n\"p 1, </script>\",1\np2,2\np3,1\n");
  WriteFile("run/env.csv", "variable,r1,r2,tau1,tau2,vector1,vector2,r2_fit,p\npH,0.5,0.1,0.4,0,0.98,0.2,0.3,0.04\n");
  WriteFile("run/run.json", "{\"version\": \"1.0\", \"input\": \"meadows.csv\"}");
  std::string json = Collect();
  // The report pads its title line with spaces, which must not reach the JSON.
  EXPECT_NE(json.find("\"title\":\"Meadows \\u003c/script\\u003e\""), std::string::npos) << json;
  // "Write distance matrix" has no asterisk in the report, so it was not selected and is missing
  // from the list.
  EXPECT_NE(json.find("\"settings\":[[\"Distance measure\",\"Sorensen (Bray \\u0026 Curtis)\"],"
                      "[\"Endpoint selection\",\"Original\"]],\"outputOptions\":[\"Write axes 1 through 2\"]"),
            std::string::npos) << json;
  // The percentages keep their two decimals because the report's digits are copied. The single
  // space in "p 1" belongs to the name and must not split it from p3.
  EXPECT_NE(json.find("{\"axis\":1,\"percent\":60.00,\"cumulative\":60.00,\"endpoints\":[\"p 1\",\"p3\"]}"),
            std::string::npos) << json;
  EXPECT_NE(json.find("{\"axis\":2,\"percent\":25.50,\"cumulative\":85.50,\"endpoints\":[\"p2\",\"p3\"]}"),
            std::string::npos) << json;
  // Scores as numbers, NA as null; names and group levels as strings, even
  // levels that look like numbers.
  EXPECT_NE(json.find("\"rows\":[[\"p 1, \\u003c/script\\u003e\",0,0.5],[\"p2\",1,null],[\"p3\",0.25,1]]"),
            std::string::npos) << json;
  // The level 1 stays a string here, while the same digit in rows.csv is a number: a group level
  // is a label.
  EXPECT_NE(json.find("\"header\":[\"name\",\"Use\"],\"rows\":[[\"p 1, \\u003c/script\\u003e\",\"1\"]"),
            std::string::npos) << json;
  EXPECT_NE(json.find("[\"pH\",0.5,0.1,0.4,0,0.98,0.2,0.3,0.04]"), std::string::npos) << json;
  // The run record travels as one string, with its quotes escaped, and not as nested JSON.
  EXPECT_NE(json.find("\"runRecord\":\"{\\\"version\\\": \\\"1.0\\\""), std::string::npos) << json;
  // Files that were not written give null, so the page can tell a missing table from an empty one.
  EXPECT_NE(json.find("\"axesTable\":null"), std::string::npos);
  EXPECT_NE(json.find("\"envFactors\":null"), std::string::npos);
  EXPECT_EQ(json.find('<'), std::string::npos);
}

TEST_F(HtmlReportTest, ADamagedOptionalFileIsLeftOutWithAWarning) {
  // The last line lacks its r2 field. The header counts as record 1, which makes this record 3.
  WriteFile("run/axes.csv", "axis,percent,r2\n1,60,0.5\n2,25.5\n");
  WriteFile("run/VELTA.ERR", "Warning: something the module noticed\n");
  std::vector<std::string> warnings;
  std::string json = Collect(&warnings);
  EXPECT_NE(json.find("\"axesTable\":null"), std::string::npos);
  // The one warning is about axes.csv. The text of VELTA.ERR goes into the JSON instead of this
  // list.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("axes.csv: record 3 has 2 fields, the header has 3"), std::string::npos)
      << warnings[0];
  EXPECT_NE(json.find("the module also reported: Warning: something the module noticed"),
            std::string::npos);
}

// The text in setUp selects the damage done in the loop, so a new case needs a matching branch
// there. Without one the run stays intact and WriteRunReport returns 0.
TEST_F(HtmlReportTest, RefusesWhatIsNoFinishedRun) {
  struct Case {
    const char* setUp;  // what is done to the run directory
    const char* message;
  } cases[] = {
      {"no directory", "cannot read run: no such directory"},
      {"no report", "cannot read run/RESULT.TXT (is run the output directory of a finished run?)"},
      {"report cut short", "run: RESULT.TXT has no closing line: the run did not complete"},
      {"no rows.csv", "run: there is no rows.csv"},
      {"damaged rows.csv", "run: rows.csv: record 2 has 2 fields, the header has 3"},
      {"failed record", "run: the run did not complete (run.json says \"failed\")"},
  };
  for (const Case& c : cases) {
    MakeRun();
    std::string what = c.setUp;
    if (what == "no directory") std::filesystem::remove_all("run");
    if (what == "no report") std::filesystem::remove("run/RESULT.TXT");
    // The first 200 characters stop well before the closing line that marks a completed run.
    if (what == "report cut short") WriteFile("run/RESULT.TXT", std::string(kReport).substr(0, 200));
    if (what == "no rows.csv") std::filesystem::remove("run/rows.csv");
    // The same kind of damage in axes.csv gives just a warning, but a report cannot do without the
    // row scores.
    if (what == "damaged rows.csv") WriteFile("run/rows.csv", "name,axis1,axis2\np1,0\n");
    // The report still has its closing line here, so the status in run.json is enough to refuse
    // the run.
    if (what == "failed record") WriteFile("run/run.json", "{\n  \"status\": \"failed\"\n}\n");
    std::string json, error;
    std::vector<std::string> warnings;
    EXPECT_EQ(WriteRunReport("run", "report.html", &warnings, &error), 1) << what;
    EXPECT_NE(error.find(c.message), std::string::npos) << what << ": " << error;
    EXPECT_FALSE(FileExists("report.html")) << what;
  }
}

TEST_F(HtmlReportTest, NamesQuotedAgainstFormulasAreShownAsTheyAre) {
  // With csv_safe set, a leading apostrophe is removed where it guards a formula: '=SUM(A1) is
  // shown as =SUM(A1). In 'plain it guards nothing and therefore belongs to the name.
  WriteFile("run/rows.csv", "name,axis1,axis2\n'=SUM(A1),0,0.5\n'plain,1,1\np3,0.25,1\n");
  WriteFile("run/run.json", "{\n  \"status\": \"complete\",\n  \"settings\": {\"csv_safe\": true}\n}\n");
  std::string json = Collect();
  EXPECT_NE(json.find("[\"=SUM(A1)\",0,0.5],[\"'plain\",1,1]"), std::string::npos) << json;
  // With csv_safe off nothing was added when the file was written, so the same apostrophe is part
  // of the name and stays.
  WriteFile("run/run.json", "{\n  \"status\": \"complete\",\n  \"settings\": {\"csv_safe\": false}\n}\n");
  EXPECT_NE(Collect().find("[\"'=SUM(A1)\",0,0.5]"), std::string::npos);
}

TEST_F(HtmlReportTest, ThePageHoldsItsPartsAndNoBreakout) {
  std::vector<std::string> warnings;
  std::string error;
  // The page may be written into the directory it is made from.
  ASSERT_EQ(WriteRunReport("run", "run/report.html", &warnings, &error), 0) << error;
  std::string page = ReadFile("run/report.html");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  // Two script elements (the data and the code), one style element, no
  // marker left, and nothing that a name could have closed early.
  EXPECT_EQ(Count(page, "</script>"), 2u);
  EXPECT_EQ(Count(page, "</style>"), 1u);
  EXPECT_EQ(Count(page, "@REPORT_"), 0u);
  EXPECT_NE(page.find("<script type=\"application/json\" id=\"report-data\">{\"format\":1,"),
            std::string::npos);
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
  // The two counts are equal only if every http address in the page begins with the W3C one, as
  // XML namespace names do. Those are identifiers and are not fetched.
  EXPECT_EQ(Count(page, "http://"), Count(page, "http://www.w3.org/"));
  EXPECT_EQ(Count(page, "https://"), 0u);
}

TEST_F(HtmlReportTest, AFailedWriteLeavesNothing) {
  std::vector<std::string> warnings;
  std::string error;
  // The missing directory is not created for the page; the write is refused and the message names
  // the path.
  EXPECT_EQ(WriteRunReport("run", "missing/report.html", &warnings, &error), 1);
  EXPECT_NE(error.find("missing/"), std::string::npos) << error;
  EXPECT_FALSE(FileExists("missing"));
}

}  // namespace
}  // namespace bcpolar::host
