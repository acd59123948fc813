#pragma once
// The one error convention of the engine: engine functions throw rpt::Error,
// the glue (callbacks, CLI) catches it and tells the operator. The message is
// complete and names the file (and line) it is about.

#include <stdexcept>
#include <string>

namespace rpt {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// "<path>: <what>" and "<path>:<line>: <what>", the form every tool prints.
[[noreturn]] void ThrowFileError(const std::string& path, const std::string& what);
[[noreturn]] void ThrowLineError(const std::string& path, long line, const std::string& what);

// Thrown by long runs when the operator cancels them; nothing was replaced.
class Cancelled : public Error {
 public:
  Cancelled() : Error("cancelled by the operator") {}
};

}  // namespace rpt
