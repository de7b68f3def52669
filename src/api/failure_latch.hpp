// What the incremental objects share: the failure they keep once they fail.
#pragma once

#include <optional>

#include "condense/condense.hpp"

namespace condense::api {

// Remembers the first error of an object so that every later call reports it
// again, as the interface promises.
class FailureLatch {
 public:
  // Throws the stored error, if any.
  void check() const {
    if (error_) throw Exception(*error_);
  }
  // Stores `error` and throws it.
  [[noreturn]] void fail(Error error) {
    error_ = error;
    throw Exception(error);
  }
  // Stores `error` for the next call to throw: the call that met it has
  // written bytes, which it must still return so that they are counted.
  void hold(Error error) { error_ = error; }

 private:
  std::optional<Error> error_;
};

}  // namespace condense::api
