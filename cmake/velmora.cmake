# Shared build settings: warnings, sanitizers, and the helpers every module uses.

add_library(velmora_warnings INTERFACE)
target_compile_options(velmora_warnings INTERFACE -Wall -Wextra -Wpedantic)
# Stricter checks for our own C++ (third-party headers come in as SYSTEM includes).
# GCC follows null dereferences only when it optimises, and there GCC 12 also
# reports inlined library code (libstdc++'s istreambuf_iterator, optional and
# vector::insert, nlohmann's from_json, Qt's guarded pointers): with GCC, the
# unoptimised builds only. Clang's check is exact (a null constant dereferenced).
set(velmora_null_check -Wnull-dereference)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND (VELMORA_SANITIZE_THREAD OR NOT CMAKE_BUILD_TYPE STREQUAL "Debug"))
  set(velmora_null_check "")
endif()
target_compile_options(velmora_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align>
  $<$<COMPILE_LANGUAGE:CXX>:${velmora_null_check}>
  $<$<COMPILE_LANGUAGE:CXX>:-Wextra-semi -Wmissing-declarations>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(velmora_warnings INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-Wduplicated-cond -Wduplicated-branches -Wlogical-op>)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports std::string copies at -O2/-O3 as overlapping memcpy (GCC bug 105329).
  target_compile_options(velmora_warnings INTERFACE -Wno-restrict)
  if(WIN32)
    # mingw's GCC 12 at -O3 takes the string members of a default-built settings
    # value for "maybe uninitialized" when the value is copied (a false positive).
    target_compile_options(velmora_warnings INTERFACE -Wno-maybe-uninitialized)
  endif()
endif()
if(VELMORA_WERROR)
  target_compile_options(velmora_warnings INTERFACE -Werror)
endif()

if(VELMORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VELMORA_SANITIZE_THREAD)
  # -O1 keeps the instrumented tests quick; warnings are the dev preset's job.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=thread)
endif()

if(VELMORA_FUZZ)
  # Every library carries the fuzzer's coverage counters; only the targets link its main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  # Wine runs our executables without any MinGW runtime DLLs beside them.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
endif()

find_package(Threads REQUIRED)

# velmora_library(<name> <sources>...): the static library velmora_<name>, with
# includes rooted at src/ and the project's warnings. Each module's
# CMakeLists.txt names its sources; platform files are added there with
# if(WIN32) … else() … endif(). CMake stops at configure time on a missing file.
function(velmora_library name)
  add_library(velmora_${name} STATIC ${ARGN})
  target_include_directories(velmora_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(velmora_${name} PUBLIC velmora_warnings Threads::Threads)
endfunction()

include(GoogleTest)

# velmora_test(<name> SOURCES ... LIBS ...): one GoogleTest executable. On Linux
# each test case is its own ctest entry, <name>.<Suite>.<Case>, labelled <name>
# (`ctest -L <name>` runs one program's cases); the list comes from the program
# itself right after it is built. The cross build keeps one entry per program:
# there listing the cases would start Wine at build time, and each case would be a
# Wine process of its own.
# PRIVATE_SHM: the test runs with a /dev/shm of its own (it makes or reads frame rings;
# Windows has none).
# Extra environment and properties: velmora_test_environment() and
# velmora_test_properties() below, which reach every case.
function(velmora_test name)
  cmake_parse_arguments(T "PRIVATE_SHM" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} velmora_test_support GTest::gmock GTest::gtest_main velmora_warnings)
  # The shared precompiled header (tests/CMakeLists.txt). GCC takes a precompiled
  # header only when it was made with the same -fPIC setting and the same macros
  # it could see: the Qt tests get -fPIC from Qt and some libraries bring -pthread
  # (_REENTRANT), so every test program is compiled with both on Linux.
  if(NOT WIN32)
    target_precompile_headers(${name} REUSE_FROM velmora_test_pch)
    target_compile_options(${name} PRIVATE -fPIC -pthread)
  endif()
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    # A test program's own code needs no -O3, and compiles in half the time
    # without; the libraries it tests keep the shipped optimisation.
    target_compile_options(${name} PRIVATE -O1)
  endif()
  set(environment "VELMORA_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures" "VELMORA_TEST_BIN=${CMAKE_BINARY_DIR}/tests")
  set(extra_environment "$<TARGET_PROPERTY:${name},VELMORA_TEST_ENVIRONMENT>")
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "${environment}$<$<BOOL:${extra_environment}>:;${extra_environment}>"
      TIMEOUT 300 LABELS ${name})
    return()
  endif()
  if(T_PRIVATE_SHM)
    # gtest_discover_tests puts this property in front of the program when it lists
    # and runs the cases, cross build or not (CMake 3.29 names it TEST_LAUNCHER).
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/private_shm.sh)
  endif()
  # Parameterised cases keep the names their tests give them (NO_PRETTY_VALUES), not
  # their printed values.
  gtest_discover_tests(${name} TEST_PREFIX "${name}." NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
                       TEST_LIST ${name}_cases)
  # gtest_discover_tests flattens list-valued PROPERTIES (ENVIRONMENT), so a file
  # ctest reads after the discovered list sets them on every case.
  set(extra_properties "$<TARGET_PROPERTY:${name},VELMORA_TEST_PROPERTIES>")
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake CONTENT
"foreach(case IN LISTS ${name}_cases)
  set_tests_properties(\"\${case}\" PROPERTIES
    ENVIRONMENT \"${environment}$<$<BOOL:${extra_environment}>:;${extra_environment}>\"
    TIMEOUT 300 LABELS ${name} $<JOIN:${extra_properties}, >)
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
endfunction()

# velmora_test_environment(<name> VAR=value...): more environment for every case of
# a velmora_test program.
function(velmora_test_environment name)
  set_property(TARGET ${name} APPEND PROPERTY VELMORA_TEST_ENVIRONMENT ${ARGN})
endfunction()

# velmora_test_properties(<name> <property> <value>...): more ctest properties
# (plain values: RESOURCE_LOCK, TIMEOUT…) for every case of a velmora_test program.
function(velmora_test_properties name)
  if(WIN32)
    set_tests_properties(${name} PROPERTIES ${ARGN})
  else()
    set_property(TARGET ${name} APPEND PROPERTY VELMORA_TEST_PROPERTIES ${ARGN})
  endif()
endfunction()
