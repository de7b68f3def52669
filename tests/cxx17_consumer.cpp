// A program compiled as C++17 that includes the C++ interface: the build
// must stop with the header's one line, naming C++20 and the C interface.
#include "condense/condense.hpp"

int main() {
  return 0;
}
