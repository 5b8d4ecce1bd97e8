// The outcome of an engine call: OK, or a failure with its code and message.
#ifndef BCPOLAR_STATUS_H_
#define BCPOLAR_STATUS_H_

#include <cstdint>
#include <string>
#include <utility>

namespace bcpolar {

class Status {
 public:
  // What kind of failure; fronts map each to their own form (an exit code,
  // an R condition, a Python exception class).
  enum class Kind : int32_t {
    kOk = 0,
    kInvalidInput,   // the table, the matrix or a setting is refused
    kComputation,    // the ordination itself failed (the module's error codes)
    kOutOfMemory,    // a working array could not be allocated
    kIoError,        // a file could not be read or written
    kCancelled,      // the progress callback asked to stop
  };

  // OK: cheap to make and to copy.
  Status() = default;

  static Status OK() { return Status(); }
  static Status InvalidInput(std::string message) {
    return Status(Kind::kInvalidInput, 0, std::move(message));
  }
  // A failure of the computation with the module's error code; `message` is
  // the text of the module's error report (its lines joined by line feeds).
  static Status Computation(int32_t moduleCode, std::string message) {
    return Status(Kind::kComputation, moduleCode, std::move(message));
  }
  static Status OutOfMemory(std::string message) {
    return Status(Kind::kOutOfMemory, 9, std::move(message));
  }
  static Status IoError(std::string message) { return Status(Kind::kIoError, 0, std::move(message)); }
  static Status Cancelled() { return Status(Kind::kCancelled, 50, "Program interrupted by user."); }

  bool ok() const { return kind_ == Kind::kOk; }
  Kind kind() const { return kind_; }
  // The module's error code of the failure (0 when it has none).
  int32_t moduleCode() const { return moduleCode_; }
  // A one-line or multi-line description for a person; empty when OK.
  const std::string& message() const { return message_; }
  // "OK", or the message.
  std::string ToString() const { return ok() ? "OK" : message_; }

 private:
  Status(Kind kind, int32_t moduleCode, std::string message)
      : kind_(kind), moduleCode_(moduleCode), message_(std::move(message)) {}

  Kind kind_ = Kind::kOk;
  int32_t moduleCode_ = 0;
  std::string message_;
};

}  // namespace bcpolar

#endif  // BCPOLAR_STATUS_H_
