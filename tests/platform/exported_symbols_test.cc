// The libraries' dynamic symbol tables: the module must export its entry
// point and nothing else, each gauge exactly its two functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// The defined dynamic symbols of a library, as nm lists them
// ("address type name" per line). Fails the test when nm cannot run.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  std::set<std::string> symbols;
  std::string command = "nm -D --defined-only '" + library + "' 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run nm";
    return symbols;
  }
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::istringstream fields(buffer);
    std::string address, type, name;
    if (fields >> address >> type >> name) symbols.insert(name);
  }
  EXPECT_EQ(pclose(pipe), 0) << "nm failed on " << library;
  return symbols;
}

TEST(ExportedSymbols, EachLibraryExportsExactlyItsInterface) {
  using Names = std::set<std::string>;
  struct Case {
    const char* library;
    Names exports;
  } cases[] = {
      {BCPOLAR_MODULE_LIBRARY, {"TAVEN4"}},
      {BCPOLAR_GAUGE_LIBRARY, {"GAUGE", "UPDATE"}},
      {BCPOLAR_TEST_GAUGE, {"GAUGE", "UPDATE"}},
      {BCPOLAR_TEST_GAUGE_NOGAUGE, {"UPDATE"}},
      {BCPOLAR_TEST_GAUGE_NOUPDATE, {"GAUGE"}},
  };
  for (const Case& c : cases) EXPECT_EQ(DefinedDynamicSymbols(c.library), c.exports) << c.library;
}

}  // namespace
