# Qt for the Windows window: qtbase cross-built for mingw-w64, the same
# version as the host's moc/rcc/uic (Debian's qt6-base-dev-tools). Found, in
# this order, at
#   1. a prefix the user names: -DVELMORA_QT_MINGW_PREFIX=<dir> or the
#      environment variable of that name;
#   2. the kept archive (VELMORA_QT_MINGW_ARCHIVE, by default the shared
#      toolchains folder beside the checkout), unpacked once into the build folder;
#   3. a prefix built by scripts/build-qt-mingw from Debian's qt6-base source.
# Anything else stops the configure step with one message naming the three, so
# a cross build never goes on half-built or quietly without its window.

set(VELMORA_QT_HOST_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
set(_qt_host_version_file ${VELMORA_QT_HOST_CMAKE_DIR}/Qt6/Qt6ConfigVersionImpl.cmake)
if(NOT EXISTS ${_qt_host_version_file})
  message(FATAL_ERROR "The host Qt tools are missing (${_qt_host_version_file}): run scripts/install-deps")
endif()
file(STRINGS ${_qt_host_version_file} _line REGEX "^set\\(PACKAGE_VERSION \"[0-9.]+\"\\)")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" VELMORA_QT_VERSION "${_line}")

set(VELMORA_QT_MINGW_PREFIX "" CACHE PATH
    "Qt ${VELMORA_QT_VERSION} for mingw-w64 (a prefix holding lib/cmake/Qt6); empty: the environment variable, else the kept archive")
cmake_path(SET _kept NORMALIZE "${PROJECT_SOURCE_DIR}/../shared/toolchains/qt6-mingw-${VELMORA_QT_VERSION}.tar.xz")
set(VELMORA_QT_MINGW_ARCHIVE "${_kept}" CACHE FILEPATH "The kept archive of Qt for mingw-w64 (one folder qt6-mingw/)")

function(_velmora_qt_mingw_fail why)
  message(FATAL_ERROR
    "No usable Qt ${VELMORA_QT_VERSION} for mingw-w64: ${why}\n"
    "The Windows window needs one of:\n"
    "  1. a prefix you name: -DVELMORA_QT_MINGW_PREFIX=<dir> (or that environment variable), Qt ${VELMORA_QT_VERSION};\n"
    "  2. the kept archive at ${VELMORA_QT_MINGW_ARCHIVE} (or -DVELMORA_QT_MINGW_ARCHIVE=<file>);\n"
    "  3. scripts/build-qt-mingw <dir>, which builds it from Debian's qt6-base source (40+ minutes on 2 cores),\n"
    "     then way 1 with that <dir>.\n")
endfunction()

# The version the prefix says it is, or empty when it is not a Qt prefix.
function(_velmora_qt_prefix_version prefix out)
  set(version "")
  set(file ${prefix}/lib/cmake/Qt6/Qt6ConfigVersionImpl.cmake)
  if(EXISTS ${file} AND EXISTS ${prefix}/lib/cmake/Qt6Widgets AND EXISTS ${prefix}/bin/Qt6Widgets.dll)
    file(STRINGS ${file} line REGEX "^set\\(PACKAGE_VERSION \"[0-9.]+\"\\)")
    string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" version "${line}")
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

set(_named "${VELMORA_QT_MINGW_PREFIX}")
if(NOT _named)
  set(_named "$ENV{VELMORA_QT_MINGW_PREFIX}")
endif()
if(_named)
  set(_prefix ${_named})
  set(_from "the prefix ${_prefix}")
else()
  set(_unpacked ${CMAKE_BINARY_DIR}/qt6-mingw)
  set(_stamp ${_unpacked}/.velmora-unpacked)
  if(NOT EXISTS ${VELMORA_QT_MINGW_ARCHIVE})
    _velmora_qt_mingw_fail("no prefix was named and the archive ${VELMORA_QT_MINGW_ARCHIVE} does not exist.")
  endif()
  file(SIZE ${VELMORA_QT_MINGW_ARCHIVE} _size)
  file(TIMESTAMP ${VELMORA_QT_MINGW_ARCHIVE} _time UTC)
  set(_identity "${VELMORA_QT_MINGW_ARCHIVE} ${_size} ${_time}")
  set(_done "")
  if(EXISTS ${_stamp})
    file(READ ${_stamp} _done)
  endif()
  if(NOT _done STREQUAL _identity)
    # Unpacked beside the final folder and moved there whole: an archive that
    # breaks half-way leaves nothing a later configure could take for Qt.
    message(STATUS "Unpacking ${VELMORA_QT_MINGW_ARCHIVE}")
    set(_work ${CMAKE_BINARY_DIR}/qt6-mingw.unpacking)
    file(REMOVE_RECURSE ${_work} ${_unpacked})
    file(MAKE_DIRECTORY ${_work})
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${VELMORA_QT_MINGW_ARCHIVE}
                    WORKING_DIRECTORY ${_work} RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
    if(NOT _rc EQUAL 0 OR NOT IS_DIRECTORY ${_work}/qt6-mingw)
      file(REMOVE_RECURSE ${_work})
      string(STRIP "${_err}" _err)
      _velmora_qt_mingw_fail("the archive ${VELMORA_QT_MINGW_ARCHIVE} is damaged (${_err}).")
    endif()
    file(RENAME ${_work}/qt6-mingw ${_unpacked})
    file(REMOVE_RECURSE ${_work})
    _velmora_qt_prefix_version(${_unpacked} _v)
    if(NOT _v STREQUAL VELMORA_QT_VERSION)
      file(REMOVE_RECURSE ${_unpacked})
      _velmora_qt_mingw_fail("the archive ${VELMORA_QT_MINGW_ARCHIVE} holds no Qt ${VELMORA_QT_VERSION} for mingw-w64.")
    endif()
    file(WRITE ${_stamp} "${_identity}")
  endif()
  set(_prefix ${_unpacked})
  set(_from "the archive ${VELMORA_QT_MINGW_ARCHIVE}")
endif()

_velmora_qt_prefix_version(${_prefix} _v)
if(NOT _v)
  _velmora_qt_mingw_fail("${_from} holds no Qt for mingw-w64 (no lib/cmake/Qt6, Qt6Widgets or bin/Qt6Widgets.dll).")
elseif(NOT _v STREQUAL VELMORA_QT_VERSION)
  _velmora_qt_mingw_fail("${_from} is Qt ${_v}; the host's moc, rcc and uic are Qt ${VELMORA_QT_VERSION}.")
endif()

# The prefix joins the cross root, else find_package finds Qt6Config.cmake but
# none of its components; the host tools come from the Linux Qt.
set(VELMORA_QT_MINGW_DIR ${_prefix} CACHE INTERNAL "Qt for mingw-w64 in use")
list(APPEND CMAKE_FIND_ROOT_PATH ${_prefix})
list(APPEND CMAKE_PREFIX_PATH /)
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR ${VELMORA_QT_HOST_CMAKE_DIR})
message(STATUS "Qt for mingw-w64: ${_prefix} (${_from})")
