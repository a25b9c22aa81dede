# Shared helpers for the project's CMake files.

# velmora_add_gtest(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable, registered with CTest test by test. Tests that start threads have
# "Threads" in their names; a program that holds one joins the target threaded_tests (made in the
# thread-sanitizer build), as its sources read at each configure.
function(velmora_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  foreach(source ${ARG_SOURCES})
    get_filename_component(path ${source} ABSOLUTE)
    file(READ ${path} text)
    if(text MATCHES "TEST(_F|_P)?\\([^)]*Threads")
      set_property(GLOBAL APPEND PROPERTY VELMORA_THREADED_TESTS ${name})
      break()
    endif()
  endforeach()
  find_package(GTest REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  # A test that hangs fails by its name after ten minutes (the slowest takes about two under the
  # sanitizers on a busy machine) instead of holding up the whole run.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} PROPERTIES TIMEOUT 600)
endfunction()
