// Whole-file reading and writing for the command line.
#ifndef BCPOLAR_HOST_FILE_IO_H_
#define BCPOLAR_HOST_FILE_IO_H_

#include <string>
#include <vector>

namespace bcpolar::host {

// Reads the file at `path` into *content. Returns 0, or 1 with a message
// ("cannot read PATH: reason").
int ReadWholeFile(const std::string& path, std::string* content, std::string* error);

// Writes `content` to `path`, replacing it. Returns 0, or 1 with a message.
int WriteWholeFile(const std::string& path, const std::string& content, std::string* error);

// The lines of `text` without their line ends (CR LF or LF).
std::vector<std::string> SplitLines(const std::string& text);

// `directory` and `name` joined with one separator.
std::string JoinPath(const std::string& directory, const std::string& name);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_FILE_IO_H_
