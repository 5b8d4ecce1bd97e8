/*
 * Takes a directory for one run and moves results already in it out of the way while the run
 * works. Claim creates, opens and locks the directory, then checks its contents against the
 * inputs. SetAsideEarlier renames old outputs into a hidden subdirectory, and the caller then ends
 * with DiscardEarlier or RestoreEarlier. The open descriptor_ carries the lock and serves the
 * listing and unlink calls, so it must stay open until then.
 */
#include "output_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "file_io.h"
#include "text_checks.h"

namespace bcpolar::host {

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Entries(int directory) {
  std::vector<std::string> names;
  // closedir closes the descriptor it was given, so the listing works on a duplicate and the
  // caller's descriptor stays open.
  int copy = dup(directory);
  if (copy < 0) return names;
  DIR* listing = fdopendir(copy);
  if (listing == nullptr) {
    close(copy);
    return names;
  }
  // The duplicate shares its read position with the original; without the rewind a second listing
  // would start at the end and find nothing.
  rewinddir(listing);
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  return names;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

const std::vector<std::string>& RunOutputNames() {
  static const std::vector<std::string> names = {
      "RESULT.TXT", "GRAPHROW.GPH", "GRAPHCOL.GPH",   "VELTA.ERR",   "TMPERR.TMP",
      "READTMP.LOG", "VELTA4.TMP",  "WORK.WK1",       "CHOICES.TMP", "names.csv",
      "rows.csv",    "columns.csv", "ordination.svg", "axes.csv",    "env.csv",
      "env_factors.csv", "groups.csv", "report.html", "run.json"};
  return names;
}

OutputDirectory::~OutputDirectory() {
  // Restoring comes first because it unlinks through descriptor_ and belongs under the lock that
  // Release gives up.
  if (!setAside_.empty()) RestoreEarlier();
  Release();
}

void OutputDirectory::Release() {
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = -1;
}

int OutputDirectory::Claim(const std::string& path, bool force,
                           const std::vector<std::string>& inputs, std::string* error) {
  path_ = path;
  const std::string shown = Printable(path);
  struct stat link;
  // lstat looks at the link itself, so a dangling link is told apart from a missing path.
  if (lstat(path.c_str(), &link) == 0) {
    struct stat target;
    if (S_ISLNK(link.st_mode) && stat(path.c_str(), &target) != 0) {
      std::error_code code;
      *error = "the output directory " + shown + " is a symbolic link to " +
               Printable(fs::read_symlink(path, code).string()) + ", which does not exist";
      return 1;
    }
  } else if (errno == ENOENT) {
    std::error_code code;
    created_ = fs::create_directories(path, code);
    // An error is ignored if a directory stands at the path after all, such as one made meanwhile
    // by another process; created_ is false then.
    if (code && !fs::is_directory(path)) {
      *error = "cannot create the output directory " + shown + ": " + code.message();
      return 1;
    }
  } else {
    *error = "cannot use the output directory " + shown + ": " + SystemMessage(errno);
    return 1;
  }
  descriptor_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor_ < 0) {
    *error = errno == ENOTDIR ? shown + " exists and is not a directory"
                              : "cannot use the output directory " + shown + ": " +
                                    SystemMessage(errno);
    return 1;
  }
  if (flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
    *error = errno == EWOULDBLOCK
                 ? "another bcpolar run is writing into " + shown +
                       "; wait for it to end or choose another output directory"
                 : "cannot lock the output directory " + shown + ": " + SystemMessage(errno);
    Release();
    return 1;
  }
  // The lock is held: from here on no other run changes the directory.
  std::vector<std::string> entries = Entries(descriptor_);
  if (!entries.empty() && !force) {
    *error = "the output directory " + shown +
             " is not empty; use --force to run in it (its earlier results are replaced "
             "once the new run has succeeded)";
    Release();
    return 1;
  }
  for (const std::string& input : inputs) {
    struct stat inputInfo;
    if (stat(input.c_str(), &inputInfo) != 0) continue;
    for (const std::string& name : RunOutputNames()) {
      struct stat outputInfo;
      // Comparing device and inode catches an input reached by another spelling, a symbolic link
      // or a hard link, which comparing paths would miss.
      if (fstatat(descriptor_, name.c_str(), &outputInfo, 0) == 0 &&
          outputInfo.st_dev == inputInfo.st_dev && outputInfo.st_ino == inputInfo.st_ino) {
        *error = "the input " + Printable(input) + " is " + Printable(JoinPath(path, name)) +
                 ", a file the run writes; move it out of the output directory or choose "
                 "another one";
        Release();
        return 1;
      }
    }
  }
  return 0;
}

int OutputDirectory::SetAsideEarlier(std::string* error) {
  for (const std::string& name : Entries(descriptor_))
    if (StartsWith(name, kTemporaryPrefix)) unlinkat(descriptor_, name.c_str(), 0);
  std::vector<std::string> present;
  for (const std::string& name : RunOutputNames()) {
    struct stat info;
    // A symbolic link under an output name counts as itself, even when dangling, and rename later
    // moves the link, not its target.
    if (fstatat(descriptor_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) present.push_back(name);
  }
  if (present.empty()) return 0;
  // mkdtemp replaces the X characters in place, so pattern then holds the real name. Lying inside
  // path_, the directory is on the same file system, which rename requires.
  std::string pattern = JoinPath(path_, ".bcpolar-earlier-XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) {
    *error = "cannot set the earlier results in " + Printable(path_) + " aside: " +
             SystemMessage(errno);
    return 1;
  }
  asideDirectory_ = pattern;
  for (const std::string& name : present) {
    if (rename(JoinPath(path_, name).c_str(), JoinPath(asideDirectory_, name).c_str()) != 0) {
      *error = "cannot set " + Printable(JoinPath(path_, name)) + " aside: " + SystemMessage(errno);
      RestoreEarlier();
      return 1;
    }
    setAside_.push_back(name);
  }
  return 0;
}

void OutputDirectory::DiscardEarlier() {
  for (const std::string& name : setAside_) unlink(JoinPath(asideDirectory_, name).c_str());
  // A directory in the way of a name is left for its owner.
  std::error_code code;
  if (!asideDirectory_.empty() && fs::is_empty(asideDirectory_, code))
    rmdir(asideDirectory_.c_str());
  // With names left here, the destructor would call RestoreEarlier, which deletes the new results.
  setAside_.clear();
  asideDirectory_.clear();
}

void OutputDirectory::Abandon() {
  if (!setAside_.empty()) RestoreEarlier();
  // Listed before Release, which closes the descriptor the listing needs.
  const bool empty = descriptor_ >= 0 && Entries(descriptor_).empty();
  Release();
  if (created_ && empty) rmdir(path_.c_str());
  created_ = false;
}

bool OutputDirectory::RestoreEarlier() {
  bool any = !setAside_.empty();
  if (any) {
    // Outputs of the failed run go first, since one with no earlier counterpart, say a new
    // env.csv, would otherwise stay among the old results.
    for (const std::string& name : RunOutputNames()) unlinkat(descriptor_, name.c_str(), 0);
    for (const std::string& name : setAside_)
      rename(JoinPath(asideDirectory_, name).c_str(), JoinPath(path_, name).c_str());
  }
  // rmdir refuses a directory that still holds files, so a result that could not be moved back is
  // kept there.
  if (!asideDirectory_.empty()) rmdir(asideDirectory_.c_str());
  setAside_.clear();
  asideDirectory_.clear();
  return any;
}

}  // namespace bcpolar::host
