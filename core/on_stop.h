// Clean-up that runs only when a scope is left by an exception: what a
// failed step leaves half made is removed or made durable on the way out,
// and the error goes on to main untouched. The clean-up must not throw.
#pragma once

#include <exception>
#include <utility>

namespace zantor {

template <class CleanUp>
class OnStop {
 public:
  explicit OnStop(CleanUp clean_up)
      : clean_up_(std::move(clean_up)), unwinding_(std::uncaught_exceptions()) {}
  ~OnStop() {
    if (std::uncaught_exceptions() > unwinding_) clean_up_();
  }
  OnStop(const OnStop&) = delete;
  OnStop& operator=(const OnStop&) = delete;

 private:
  CleanUp clean_up_;
  int unwinding_;
};

}  // namespace zantor
