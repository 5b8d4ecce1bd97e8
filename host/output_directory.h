// The output directory of a run: claimed for one run at a time, checked so
// that no input is ever among the files the run replaces, and, with
// --force, its earlier results set aside until the new run has succeeded.
#ifndef BCPOLAR_HOST_OUTPUT_DIRECTORY_H_
#define BCPOLAR_HOST_OUTPUT_DIRECTORY_H_

#include <string>
#include <vector>

namespace bcpolar::host {

// The names of the files a run may leave in OUTDIR: the module's files and
// the command line's. Files under these names are an earlier run's
// results; other files in OUTDIR are never touched. A new output of `run`
// gets its name added here.
const std::vector<std::string>& RunOutputNames();

// The prefix of the temporary names of outputs being written.
constexpr const char* kTemporaryPrefix = ".bcpolar-tmp-";

class OutputDirectory {
 public:
  OutputDirectory() = default;
  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;
  // Releases the claim; earlier results still set aside are put back.
  ~OutputDirectory();

  // Creates `path` when missing (a dangling symbolic link is refused) and
  // claims it with an exclusive lock, refusing it while another run holds
  // it. Without `force` the directory must be empty. Refuses, before
  // anything is changed, when a file of `inputs` is one of the run's
  // output names in the directory. Returns 0, or 1 with a message.
  int Claim(const std::string& path, bool force, const std::vector<std::string>& inputs,
            std::string* error);

  // Moves the earlier results (files under RunOutputNames) into a hidden
  // directory inside OUTDIR, and removes temporary files left by a run
  // that was killed. Returns 0, or 1 with a message.
  int SetAsideEarlier(std::string* error);

  // After the new run succeeded: removes the earlier results.
  void DiscardEarlier();

  // After the new run failed: removes what it left under the output names
  // and puts the earlier results back. Returns true when there were some.
  bool RestoreEarlier();

  // True when SetAsideEarlier moved any file.
  bool hasEarlier() const { return !setAside_.empty(); }
  const std::string& path() const { return path_; }

  // Gives up the claim (the destructor does so too).
  void Release();

  // After a run refused before it wrote anything: removes OUTDIR again when
  // Claim created it and it is still empty, and gives up the claim.
  void Abandon();

 private:
  std::string path_;
  bool created_ = false;  // Claim made the directory
  int descriptor_ = -1;  // the directory, locked
  std::string asideDirectory_;
  std::vector<std::string> setAside_;  // names moved into asideDirectory_
};

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_OUTPUT_DIRECTORY_H_
