// Helpers of the end-to-end tests: running the built bcpolar program as a
// user would, writing worksheets independently of the program's own
// writer, and looking at the pixels of a rendered plot.
#ifndef BCPOLAR_TESTS_E2E_CLI_PROCESS_H_
#define BCPOLAR_TESTS_E2E_CLI_PROCESS_H_

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace bcpolar::testing {

struct CliResult {
  int status = -1;       // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Starts `program` with `args`, its stdout and stderr sent to the files
// named; returns the child's pid.
inline pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& outPath, const std::string& errPath) {
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

inline int WaitForExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Runs `program` to its end in the current directory.
inline CliResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  static int counter = 0;
  std::string stem = ".cli-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  CliResult result;
  result.status = WaitForExit(StartProgram(program, args, stem + ".out", stem + ".err"));
  result.out = ReadFile(stem + ".out");
  result.err = ReadFile(stem + ".err");
  unlink((stem + ".out").c_str());
  unlink((stem + ".err").c_str());
  return result;
}

inline CliResult RunCli(const std::vector<std::string>& args) { return RunProgram(BCPOLAR_CLI, args); }

inline size_t CountLines(const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// A worksheet written record by record from the layout the module reads,
// independently of the program's writer: INTEGER counts, NUMBER values.
inline std::string TestWorksheet(const std::vector<std::string>& rowNames,
                                 const std::vector<std::string>& columnNames,
                                 const std::vector<double>& values) {
  std::string out;
  auto word = [&](int v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  auto integer = [&](int c, int r, int v) {
    word(13), word(7), out.push_back('\xFF'), word(c), word(r), word(v);
  };
  auto number = [&](int c, int r, double v) {
    word(14), word(13), out.push_back('\xFF'), word(c), word(r);
    char raw[8];
    std::memcpy(raw, &v, 8);
    out.append(raw, 8);
  };
  auto label = [&](int c, int r, const std::string& text) {
    word(15), word(static_cast<int>(text.size()) + 7), out.push_back('\xFF'), word(c), word(r);
    out += '\'';
    out += text;
    out.push_back('\0');
  };
  word(0), word(2), word(0x0406);
  integer(0, 0, static_cast<int>(rowNames.size()));
  label(1, 0, "plots");
  integer(0, 1, static_cast<int>(columnNames.size()));
  label(1, 1, "species");
  for (size_t j = 0; j < columnNames.size(); ++j) label(static_cast<int>(j) + 1, 2, "q");
  for (size_t j = 0; j < columnNames.size(); ++j)
    label(static_cast<int>(j) + 1, 3, columnNames[j]);
  for (size_t i = 0; i < rowNames.size(); ++i) {
    label(0, static_cast<int>(i) + 4, rowNames[i]);
    for (size_t j = 0; j < columnNames.size(); ++j)
      number(static_cast<int>(j) + 1, static_cast<int>(i) + 4, values[i * columnNames.size() + j]);
  }
  word(1), word(0);
  return out;
}

// An RGB picture decoded from a PNG file of 8-bit RGB or RGBA pixels.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes per pixel
};

// Decodes the PNG at `path` with the system's zlib (loaded at run time, so
// the tests need no development package). Returns false when it cannot.
inline bool DecodePng(const std::string& path, Picture* picture) {
  std::string png = ReadFile(path);
  if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  auto be32 = [&](size_t at) {
    return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
           (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
  };
  std::string compressed;
  int colourType = -1, depth = 0;
  for (size_t at = 8; at + 8 <= png.size();) {
    uint32_t length = be32(at);
    std::string type = png.substr(at + 4, 4);
    if (at + 12 + length > png.size()) return false;
    if (type == "IHDR") {
      picture->width = be32(at + 8);
      picture->height = be32(at + 12);
      depth = uint8_t(png[at + 16]);
      colourType = uint8_t(png[at + 17]);
    } else if (type == "IDAT") {
      compressed.append(png, at + 8, length);
    }
    at += 12 + length;
  }
  if (depth != 8 || (colourType != 2 && colourType != 6)) return false;
  const size_t channels = colourType == 6 ? 4 : 3;
  const size_t stride = picture->width * channels;
  std::vector<uint8_t> raw((stride + 1) * picture->height);
  void* zlib = dlopen("libz.so.1", RTLD_NOW);
  if (zlib == nullptr) return false;
  using Uncompress = int (*)(uint8_t*, unsigned long*, const uint8_t*, unsigned long);
  auto uncompress = reinterpret_cast<Uncompress>(dlsym(zlib, "uncompress"));
  unsigned long rawSize = raw.size();
  bool ok = uncompress != nullptr &&
            uncompress(raw.data(), &rawSize, reinterpret_cast<const uint8_t*>(compressed.data()),
                       compressed.size()) == 0 &&
            rawSize == raw.size();
  dlclose(zlib);
  if (!ok) return false;
  // Undo the per-line filters.
  std::vector<uint8_t> pixels(stride * picture->height);
  for (size_t y = 0; y < picture->height; ++y) {
    uint8_t filter = raw[y * (stride + 1)];
    const uint8_t* in = &raw[y * (stride + 1) + 1];
    uint8_t* line = &pixels[y * stride];
    const uint8_t* above = y > 0 ? &pixels[(y - 1) * stride] : nullptr;
    for (size_t x = 0; x < stride; ++x) {
      int a = x >= channels ? line[x - channels] : 0;
      int b = above ? above[x] : 0;
      int c = (above && x >= channels) ? above[x - channels] : 0;
      int predictor = 0;
      switch (filter) {
        case 0: predictor = 0; break;
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) / 2; break;
        case 4: {
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predictor = (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
          break;
        }
        default: return false;
      }
      line[x] = static_cast<uint8_t>(in[x] + predictor);
    }
  }
  picture->rgb.clear();
  for (size_t k = 0; k < pixels.size(); k += channels)
    picture->rgb.insert(picture->rgb.end(), &pixels[k], &pixels[k] + 3);
  return true;
}

// The number of pixels within `tolerance` of the colour (r, g, b).
inline size_t CountOfColour(const Picture& picture, int r, int g, int b, int tolerance) {
  size_t count = 0;
  for (size_t k = 0; k + 2 < picture.rgb.size(); k += 3)
    if (std::abs(picture.rgb[k] - r) <= tolerance && std::abs(picture.rgb[k + 1] - g) <= tolerance &&
        std::abs(picture.rgb[k + 2] - b) <= tolerance)
      ++count;
  return count;
}

}  // namespace bcpolar::testing

#endif  // BCPOLAR_TESTS_E2E_CLI_PROCESS_H_
