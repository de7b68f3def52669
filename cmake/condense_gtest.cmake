# GoogleTest for the test programs: the installed package, or for a target
# that has none (a cross build), compiled here from the sources Debian's
# libgtest-dev ships. Either way the tests link GTest::gtest and
# GTest::gtest_main.
set(CONDENSE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
  "GoogleTest sources, compiled with the tests when CONDENSE_GTEST_FROM_SOURCE is on")
option(CONDENSE_GTEST_FROM_SOURCE
  "Compile GoogleTest from CONDENSE_GTEST_SOURCE_DIR instead of using an installed one" OFF)

if(NOT CONDENSE_GTEST_FROM_SOURCE)
  # A cross build finds only the target's libraries; without them it falls
  # back to the sources. A native build needs the installed one.
  find_package(GTest QUIET)
  if(NOT GTest_FOUND AND NOT CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "GoogleTest not found: the tests need it. Install it (on Debian: "
      "apt-get install libgtest-dev), or configure with -DCONDENSE_BUILD_TESTS=OFF to build "
      "the tool and the libraries without the tests.")
  endif()
endif()

if(NOT TARGET GTest::gtest OR NOT TARGET GTest::gtest_main)
  if(NOT EXISTS ${CONDENSE_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest for the target and no sources in "
      "${CONDENSE_GTEST_SOURCE_DIR} (apt-get install libgtest-dev, or set CONDENSE_GTEST_SOURCE_DIR)")
  endif()
  message(STATUS "GoogleTest compiled from ${CONDENSE_GTEST_SOURCE_DIR}")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${CONDENSE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(library IN ITEMS gtest gtest_main)
    # Its headers are included like an installed library's, so the tests'
    # warnings stay about the tests.
    get_target_property(include_dirs ${library} INTERFACE_INCLUDE_DIRECTORIES)
    set_target_properties(${library} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${include_dirs}")
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
endif()
