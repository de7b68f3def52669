// The version of the library, as both interfaces report it.
#include "condense/condense.h"
#include "condense/condense.hpp"

namespace condense {

const char* version() noexcept {
  return CONDENSE_VERSION_STRING;
}

}  // namespace condense

extern "C" const char* condense_version(void) {
  return CONDENSE_VERSION_STRING;
}

extern "C" unsigned condense_version_number(void) {
  return CONDENSE_VERSION_NUMBER;
}
