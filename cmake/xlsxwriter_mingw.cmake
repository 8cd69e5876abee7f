# libxlsxwriter for the Windows build: Debian has none for mingw, so Debian's
# own source package (the version the Linux build links) is cross-built here,
# once per build folder, against mingw's zlib (libz-mingw-w64-dev). It is a
# static library, so the executables need no DLL of it. Unlike Debian's Linux
# build it keeps its bundled minizip and MD5 (mingw has neither library).
# scripts/install-deps fetches the source (scripts/fetch-deb-source).

set(VELMORA_XLSXWRITER_VERSION 1.1.4)
set(VELMORA_DEB_SOURCES ${PROJECT_SOURCE_DIR}/build/deb-src CACHE PATH
    "Debian source packages fetched by scripts/install-deps")
set(_tarball ${VELMORA_DEB_SOURCES}/libxlsxwriter_${VELMORA_XLSXWRITER_VERSION}.orig.tar.gz)
if(NOT EXISTS ${_tarball})
  message(FATAL_ERROR "Debian's libxlsxwriter ${VELMORA_XLSXWRITER_VERSION} source is missing (${_tarball}): "
                      "run scripts/install-deps, which fetches it with scripts/fetch-deb-source")
endif()
if(NOT EXISTS /usr/x86_64-w64-mingw32/lib/libz.a)
  message(FATAL_ERROR "mingw's zlib is missing (libz-mingw-w64-dev): run scripts/install-deps")
endif()

set(_root ${CMAKE_BINARY_DIR}/xlsxwriter-mingw)
set(_prefix ${_root}/install)
set(_library ${_prefix}/lib/libxlsxwriter.a)
file(SHA256 ${_tarball} _sum)
set(_stamp ${_root}/.velmora-built)
set(_identity "${_sum} ${CMAKE_C_COMPILER} ${CMAKE_TOOLCHAIN_FILE} prefix-map")
set(_done "")
if(EXISTS ${_stamp})
  file(READ ${_stamp} _done)
endif()
if(NOT _done STREQUAL _identity OR NOT EXISTS ${_library})
  message(STATUS "Cross-building libxlsxwriter ${VELMORA_XLSXWRITER_VERSION} from Debian's source")
  file(REMOVE_RECURSE ${_root})
  file(MAKE_DIRECTORY ${_root})
  file(ARCHIVE_EXTRACT INPUT ${_tarball} DESTINATION ${_root})
  file(GLOB _src LIST_DIRECTORIES true ${_root}/libxlsxwriter-*)
  # Debian's own changes, if its package carries any.
  file(GLOB _debian ${VELMORA_DEB_SOURCES}/libxlsxwriter_${VELMORA_XLSXWRITER_VERSION}-*.debian.tar.xz)
  if(_debian)
    list(GET _debian 0 _debian)
    file(ARCHIVE_EXTRACT INPUT ${_debian} DESTINATION ${_src})
    if(EXISTS ${_src}/debian/patches/series)
      file(STRINGS ${_src}/debian/patches/series _patches REGEX "^[^#]")
      foreach(p ${_patches})
        execute_process(COMMAND patch -p1 -s -i debian/patches/${p} WORKING_DIRECTORY ${_src}
                        RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
          message(FATAL_ERROR "Debian's patch ${p} does not apply to libxlsxwriter")
        endif()
      endforeach()
    endif()
  endif()
  set(_log ${_root}/build.log)
  foreach(step configure build install)
    if(step STREQUAL "configure")
      set(cmd ${CMAKE_COMMAND} -S ${_src} -B ${_root}/build -G Ninja
              -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
              -DCMAKE_INSTALL_PREFIX=${_prefix} -DCMAKE_INSTALL_LIBDIR=lib
              -DBUILD_SHARED_LIBS=OFF -DUSE_SYSTEM_MINIZIP=OFF -DUSE_OPENSSL_MD5=OFF
              -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF
              # Its messages name their source files: by the package's name, not this build's folder.
              "-DCMAKE_C_FLAGS=-ffile-prefix-map=${_src}=libxlsxwriter-${VELMORA_XLSXWRITER_VERSION}")
    elseif(step STREQUAL "build")
      set(cmd ${CMAKE_COMMAND} --build ${_root}/build)
    else()
      set(cmd ${CMAKE_COMMAND} --install ${_root}/build)
    endif()
    execute_process(COMMAND ${cmd} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
    file(APPEND ${_log} "${_out}")
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "Cross-building libxlsxwriter failed at its ${step} step; see ${_log}")
    endif()
  endforeach()
  if(NOT EXISTS ${_library})
    message(FATAL_ERROR "Cross-building libxlsxwriter gave no ${_library}; see ${_log}")
  endif()
  file(WRITE ${_stamp} "${_identity}")
endif()

add_library(velmora_xlsxwriter_mingw STATIC IMPORTED GLOBAL)
set_target_properties(velmora_xlsxwriter_mingw PROPERTIES
  IMPORTED_LOCATION ${_library}
  INTERFACE_INCLUDE_DIRECTORIES ${_prefix}/include
  INTERFACE_LINK_LIBRARIES /usr/x86_64-w64-mingw32/lib/libz.a)
