# Helpers shared by the folders' CMakeLists.
#
# Every library is a layer with its own public headers. Its headers are
# included by their path in the repository ("platform/base/value.h"), but the
# only include folder a library exports is a folder of its own in the build
# tree that holds one link, to the library's source folder, at that path. So a
# file sees the headers of exactly the libraries it links, and an include of a
# layer it does not depend on fails the build.

function(strivora_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12 at -O2 and up reports overlapping copies inside std::string's own
  # concatenation that cannot happen (a known false positive of that release).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# The include folder of `name`, exporting the current source folder as
# `prefix` (its path from the top of the repository).
function(strivora_public_headers name out)
  file(RELATIVE_PATH prefix ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  get_filename_component(parent ${root}/${prefix} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${prefix})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${prefix} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# Lets an executable include the headers of its own folder by their path.
function(strivora_own_headers target)
  strivora_public_headers(${target} include_root)
  target_include_directories(${target} PRIVATE ${include_root})
endfunction()

# strivora_library(NAME <target> SOURCES <.cpp...> [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A library of the current folder. Without sources it is a library of
# headers only.
function(strivora_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  strivora_public_headers(${ARG_NAME} include_root)
  if(NOT ARG_SOURCES)
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE ${include_root})
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_PUBLIC_LIBS})
    return()
  endif()
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC ${include_root})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  strivora_warnings(${ARG_NAME})
endfunction()

# strivora_tests(NAME <target> SOURCES <_test.cpp...> LIBS ...)
# One test executable of the current folder's tests, run through CTest.
function(strivora_tests)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT STRIVORA_BUILD_TESTS)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  strivora_own_headers(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  strivora_warnings(${ARG_NAME})
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60)
endfunction()
