/*
 * Calls a shared library's TAVEN4 export inside a chosen directory and turns the files it leaves
 * there into an exit status. The export returns nothing, so ExecuteRunDir stamps the report and
 * error files, has RunModuleInDirectory make the call, then reads only files whose stamps changed.
 * The working directory belongs to the whole process, so relative paths used by other threads
 * would shift during the call.
 */
#include "module_runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <cstdlib>
#include <vector>

#include "file_io.h"
#include "installed_library.h"
#include "platform/dynamic_library.h"
#include "run_outputs.h"
#include "text_checks.h"
#include "text_checks.h"

namespace bcpolar::host {

std::string DefaultModulePath() { return InstalledLibraryPath("libbcpolar.so"); }

int RunModuleInDirectory(const std::string& modulePath, const std::string& directory,
                         std::string* error) {
  // The module opens its outputs by name: a symbolic link planted under one
  // would have it overwrite the link's target.
  for (const char* name : {"RESULT.TXT", "GRAPHROW.GPH", "GRAPHCOL.GPH", "VELTA.ERR", "TMPERR.TMP",
                           "READTMP.LOG"}) {
    const std::string path = directory + "/" + name;
    struct stat info;
    // lstat looks at the link itself where stat would follow it. A name that does not exist yet
    // makes it fail and is accepted.
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      *error = Printable(path) + " is a symbolic link; the module would write through it. "
               "Remove it and run again";
      return 1;
    }
  }
  LibraryHandle module = nullptr;
  if (LoadLibraryByPath(modulePath, &module) != 0) {
    *error = "cannot load the module library " + modulePath +
             " (run-dir runs the module, installed as lib/libbcpolar.so beside bin/bcpolar; "
             "run does not need it)";
    return 1;
  }
  void* entry = nullptr;
  if (LookupExport(module, "TAVEN4", &entry) != 0) {
    *error = "the module library " + modulePath + " has no TAVEN4";
    FreeLoadedLibrary(module);
    return 1;
  }
  std::vector<char> previous(PATH_MAX + 1, '\0');
  // An empty string records that the current directory could not be read; the run still goes
  // ahead, and the change back is skipped.
  if (getcwd(previous.data(), previous.size()) == nullptr) previous[0] = '\0';
  if (chdir(directory.c_str()) != 0) {
    *error = "cannot change to the directory " + directory;
    FreeLoadedLibrary(module);
    return 1;
  }
  // The cast fixes the signature, no arguments and no result; an export of another shape would
  // make this call undefined.
  reinterpret_cast<void (*)()>(entry)();
  if (previous[0] != '\0' && chdir(previous.data()) != 0) {
    // The run is done; a lost previous directory only matters to the caller.
  }
  // Only after the call has returned, because entry points into the library's code.
  FreeLoadedLibrary(module);
  return 0;
}

namespace {

// What a file was before the run, to tell this run's outputs from older ones.
struct FileStamp {
  bool exists = false;
  std::filesystem::file_time_type time;
  std::uintmax_t size = 0;
};

// The error_code overloads report failure without throwing, so a missing file simply yields exists
// false and size 0.
FileStamp StampOf(const std::string& path) {
  FileStamp stamp;
  std::error_code code;
  stamp.exists = std::filesystem::is_regular_file(path, code);
  if (stamp.exists) {
    stamp.time = std::filesystem::last_write_time(path, code);
    stamp.size = std::filesystem::file_size(path, code);
  }
  return stamp;
}

// True when the file at `path` was written after `before` was taken.
bool WrittenSince(const std::string& path, const FileStamp& before) {
  // Any difference in time counts, not just a later one, so a clock set back between runs does not
  // hide a new file.
  FileStamp after = StampOf(path);
  return after.exists &&
         (!before.exists || after.time != before.time || after.size != before.size);
}

}  // namespace

int ExecuteRunDir(const std::string& modulePath, const std::string& directory) {
  const std::string reportPath = directory + "/RESULT.TXT";
  const std::string errorPath = directory + "/VELTA.ERR";
  // Both stamps must be taken before the run, or its own output would look old.
  const FileStamp report = StampOf(reportPath), errors = StampOf(errorPath);
  std::string error;
  if (RunModuleInDirectory(modulePath, directory, &error) != 0) {
    std::fprintf(stderr, "bcpolar: %s\n", error.c_str());
    return 2;
  }
  std::string text, ignored;
  // A completed new report decides first: the result is 0 even if the error file was written too.
  if (WrittenSince(reportPath, report) && ReadWholeFile(reportPath, &text, &ignored) == 0 &&
      ParseReport(text).completed)
    return 0;
  std::string errorText;
  if (!WrittenSince(errorPath, errors) || ReadWholeFile(errorPath, &errorText, &ignored) != 0) {
    std::fprintf(stderr, "bcpolar: the module ended without completing its report in %s\n",
                 directory.c_str());
    return 1;
  }
  bool interrupted = false;
  std::fprintf(stderr, "bcpolar: the module reported a failure in %s:\n", directory.c_str());
  for (const std::string& line : SplitLines(errorText)) {
    // The flag stays set once a whole line matches, and the remaining lines are still printed.
    interrupted = interrupted || line == "Program interrupted by user.";
    std::fprintf(stderr, "%s\n", Printable(line).c_str());
  }
  // 130 follows the shell convention of 128 plus the signal number, here 2 for SIGINT.
  return interrupted ? 130 : 1;
}

}  // namespace bcpolar::host
