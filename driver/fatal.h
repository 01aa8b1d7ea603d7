// The one way a run ends early: a message exactly as it is printed and the
// exit status. Thrown anywhere, caught in main.
#pragma once

#include <stdexcept>
#include <string>

namespace zantor {

class FatalError : public std::runtime_error {
 public:
  FatalError(std::string message, int status = 255)
      : std::runtime_error(message), message_(std::move(message)), status_(status) {}
  const std::string& message() const { return message_; }
  int status() const { return status_; }

 private:
  std::string message_;
  int status_;
};

}  // namespace zantor
