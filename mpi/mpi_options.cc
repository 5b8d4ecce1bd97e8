/*
 * Filters the argument list in one pass: the options meant for the MPI run are parsed into the
 * limits, and the rest is kept in order for the next parser. Both "--name value" and
 * "--name=value" are accepted, and a repeated option takes its last value.
 */
#include "mpi_options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace bcpolar::mpi {
namespace {

// Fractions are allowed: "1.5G" gives 1.5 * 1073741824 = 1610612736 bytes. Zero is refused, which
// keeps 0 free to mean that no size was given.
bool ParseSize(const std::string& text, double* bytes) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(value) || value <= 0) return false;
  double scale = 1;
  // Whatever strtod left unread must be exactly a known unit, so "4 G" and "4g" fail.
  const std::string unit(end);
  if (unit == "" || unit == "B") scale = 1;
  else if (unit == "K" || unit == "KB" || unit == "KiB") scale = 1024.0;
  else if (unit == "M" || unit == "MB" || unit == "MiB") scale = 1024.0 * 1024;
  else if (unit == "G" || unit == "GB" || unit == "GiB") scale = 1024.0 * 1024 * 1024;
  else if (unit == "T" || unit == "TB" || unit == "TiB") scale = 1024.0 * 1024 * 1024 * 1024;
  else return false;
  *bytes = value * scale;
  return true;
}

}  // namespace

bool TakeMpiOptions(std::vector<char*>* arguments, RunLimits* limits, std::string* error) {
  std::vector<char*> kept;
  for (size_t k = 0; k < arguments->size(); ++k) {
    std::string argument = (*arguments)[k];
    std::string name = argument, value;
    const size_t equals = argument.find('=');
    if (equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    if (name == "--threads") limits->threadsGiven = true;
    if (name != "--max-hours" && name != "--memory-per-rank") {
      kept.push_back((*arguments)[k]);
      continue;
    }
    if (equals == std::string::npos) {
      if (k + 1 >= arguments->size()) {
        *error = name + " needs a value";
        return false;
      }
      // Skips past the value too, so it does not end up in the kept arguments.
      value = (*arguments)[++k];
    }
    if (name == "--max-hours") {
      char* end = nullptr;
      const double hours = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end != '\0' || !std::isfinite(hours) || hours <= 0) {
        *error = "--max-hours " + value + ": give a positive number of hours, such as 24";
        return false;
      }
      limits->maxHours = hours;
    } else if (!ParseSize(value, &limits->memoryPerRankBytes)) {
      *error = "--memory-per-rank " + value + ": give a size such as 4G, 512M or 2000000000";
      return false;
    }
  }
  *arguments = kept;
  // The list is replaced only on success; after an error it is unchanged, though *limits may
  // already hold earlier options.
  return true;
}

}  // namespace bcpolar::mpi
