# Shared build settings: warnings, sanitizers, and the helpers every module uses.

add_library(velmora_warnings INTERFACE)
target_compile_options(velmora_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports std::string copies at -O2/-O3 as overlapping memcpy (GCC bug 105329).
  target_compile_options(velmora_warnings INTERFACE -Wno-restrict)
endif()
if(VELMORA_WERROR)
  target_compile_options(velmora_warnings INTERFACE -Werror)
endif()

if(VELMORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  # Wine runs our executables without any MinGW runtime DLLs beside them.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
endif()

find_package(Threads REQUIRED)

# CI builds strictly: every file a fragment names must exist.
option(VELMORA_STRICT_SOURCES "Fail when a build fragment names a missing file" OFF)

# velmora_module(<name>): a static library velmora_<name> built from the
# *.cmake fragments in the current folder. Each fragment adds its own sources
# with target_sources(), so separate areas of a module never edit one list.
function(velmora_module name)
  add_library(velmora_${name} STATIC)
  target_include_directories(velmora_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(velmora_${name} PUBLIC velmora_warnings Threads::Threads)
  file(GLOB fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT fragments)
  set(VELMORA_TARGET velmora_${name})
  foreach(fragment IN LISTS fragments)
    include(${fragment})
  endforeach()
  # While an area is being written its fragment may name files that do not exist
  # yet; outside strict mode they are left out so the rest of the tree builds.
  get_target_property(module_sources velmora_${name} SOURCES)
  if(module_sources AND NOT VELMORA_STRICT_SOURCES)
    set(kept "")
    foreach(src IN LISTS module_sources)
      if(IS_ABSOLUTE "${src}" AND NOT EXISTS "${src}")
        message(WARNING "velmora_${name}: leaving out missing ${src}")
      else()
        list(APPEND kept "${src}")
      endif()
    endforeach()
    set_property(TARGET velmora_${name} PROPERTY SOURCES "${kept}")
    set(module_sources "${kept}")
  endif()
  # A module whose areas are not written yet still links as an empty library.
  if(NOT module_sources)
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/velmora_${name}_empty.cpp)
    file(WRITE ${empty} "// no sources yet\n")
    target_sources(velmora_${name} PRIVATE ${empty})
  endif()
endfunction()

# velmora_test(<name> SOURCES ... LIBS ...): one GoogleTest executable, one ctest
# entry. Under the cross build ctest runs it through Wine (the emulator).
function(velmora_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VELMORA_STRICT_SOURCES)
    foreach(src IN LISTS T_SOURCES)
      if(NOT EXISTS "${src}")
        message(WARNING "test ${name} left out: ${src} does not exist yet")
        return()
      endif()
    endforeach()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} velmora_test_support GTest::gmock GTest::gtest_main velmora_warnings)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "VELMORA_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures;VELMORA_TEST_BIN=${CMAKE_CURRENT_BINARY_DIR}"
    TIMEOUT 300)
endfunction()
