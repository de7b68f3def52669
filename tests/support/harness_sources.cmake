# The support sources the fuzz harnesses share with the tests: no GoogleTest
# and no paths fixed by the build, so that the libFuzzer build can compile
# them again with its own flags.
set(CONDENSE_HARNESS_SUPPORT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/pieces.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_limits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lookup_check.cpp)
