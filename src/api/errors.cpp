// Error names and the exception type, shared by the C++ and the C interface.
#include "condense/condense.h"
#include "condense/condense.hpp"

namespace condense {

// Each return is a string literal, so the pointer stays valid for the whole run and must not be
// freed.
const char* error_name(Error error) noexcept {
  switch (error) {
    case Error::truncated_input:
      return "truncated input";
    case Error::output_too_small:
      return "output buffer too small";
    case Error::input_too_large:
      return "input too large";
    case Error::output_limit_exceeded:
      return "output limit exceeded";
    case Error::io_error:
      return "I/O error";
    case Error::invalid_argument:
      return "invalid argument";
    case Error::size_mismatch:
      return "input size differs from the size told";
    case Error::out_of_memory:
      return "out of memory";
    case Error::damaged_input:
      return "damaged input";
  }
  // Reached by a value that matches no case, such as an unlisted number cast from a C status.
  return "unknown error";
}

Exception::Exception(Error error) : std::runtime_error(error_name(error)), error_(error) {}

}  // namespace condense

// The cast converts by number alone, so each failing condense_status must equal its Error
// counterpart; success has no case in error_name and is answered first.
extern "C" const char* condense_status_name(condense_status status) {
  if (status == CONDENSE_OK) return "ok";
  return condense::error_name(static_cast<condense::Error>(status));
}
