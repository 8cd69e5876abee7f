# The Debian package of the release build: `cpack -G DEB` in the build folder
# (scripts/package does it from the `package` preset). Installs the programs,
# the frame probe with a system-wide Vulkan layer manifest, the menu entry,
# icons, AppStream metadata, manual pages and the Debian documents; the
# dependencies come from the binaries (dpkg-shlibdeps).
include(GNUInstallDirs)

set(VELMORA_HOMEPAGE "https://velmora.example" CACHE STRING "The project's web address (AppStream, package)")
set(VELMORA_APPSTREAM_ID "example.velmora.Velmora" CACHE STRING "The AppStream component id (reverse DNS of the homepage)")
set(VELMORA_MAINTAINER_EMAIL "maintainers@velmora.example" CACHE STRING "The package maintainer's address")
set(VELMORA_RELEASE_DATE "2026-12-30" CACHE STRING "This release's date (YYYY-MM-DD)")
# Debian sorts "~beta" before the final release.
string(REPLACE "-" "~" VELMORA_DEB_VERSION "${PROJECT_VERSION}-beta")

set(velmora_pkg_dir ${CMAKE_BINARY_DIR}/debian-package)
set(velmora_probe_dir ${CMAKE_INSTALL_FULL_LIBDIR}/velmora)

# The programs: velmora lives in libexec/velmora with its assets (the /usr/bin
# link is made in src/ui); the console monitor needs none.
install(TARGETS velmora-monitor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A plugin the Vulkan loader opens by path, not a library to link against.
set_target_properties(velmora_probe PROPERTIES NO_SONAME ON)
install(TARGETS velmora_probe LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/velmora
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The layer manifest is the one `velmora --install-probe` writes, made by the
# same code, naming the installed library.
add_custom_command(OUTPUT ${velmora_pkg_dir}/velmora_frames.json
  COMMAND velmora-probe-manifest ${velmora_probe_dir}/libvelmora_probe.so > ${velmora_pkg_dir}/velmora_frames.json
  DEPENDS velmora-probe-manifest VERBATIM)

# Manual pages and the changelog go compressed (gzip -n: no time stamp inside).
set(velmora_pkg_outputs ${velmora_pkg_dir}/velmora_frames.json)
foreach(page velmora velmora-monitor)
  configure_file(${PROJECT_SOURCE_DIR}/assets/linux/man/${page}.1 ${velmora_pkg_dir}/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${velmora_pkg_dir}/${page}.1.gz
    COMMAND gzip -9nkf ${velmora_pkg_dir}/${page}.1
    DEPENDS ${velmora_pkg_dir}/${page}.1 VERBATIM)
  list(APPEND velmora_pkg_outputs ${velmora_pkg_dir}/${page}.1.gz)
  install(FILES ${velmora_pkg_dir}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
set(VERSION ${VELMORA_DEB_VERSION})
execute_process(COMMAND date -R -u -d "${VELMORA_RELEASE_DATE} 12:00" OUTPUT_VARIABLE VELMORA_RELEASE_DATE_RFC
                OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(${PROJECT_SOURCE_DIR}/assets/linux/changelog.in ${velmora_pkg_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${velmora_pkg_dir}/changelog.gz
  COMMAND gzip -9nkf ${velmora_pkg_dir}/changelog
  DEPENDS ${velmora_pkg_dir}/changelog VERBATIM)
list(APPEND velmora_pkg_outputs ${velmora_pkg_dir}/changelog.gz)
add_custom_target(velmora_package_files ALL DEPENDS ${velmora_pkg_outputs})

configure_file(${PROJECT_SOURCE_DIR}/assets/linux/velmora.metainfo.xml.in
               ${velmora_pkg_dir}/${VELMORA_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${velmora_pkg_dir}/${VELMORA_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${velmora_pkg_dir}/velmora_frames.json DESTINATION ${CMAKE_INSTALL_DATADIR}/vulkan/implicit_layer.d)
install(FILES ${velmora_pkg_dir}/changelog.gz ${PROJECT_SOURCE_DIR}/assets/linux/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "The Velmora developers")
set(CPACK_PACKAGE_CONTACT "The Velmora developers <${VELMORA_MAINTAINER_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "hardware monitor with AI diagnosis of frame drops for gamers")
set(CPACK_PACKAGE_DESCRIPTION
"Velmora records what a game and the hardware are doing while you play:
frame rate and frame time with 1 % and 0.1 % lows, CPU and GPU
temperatures, loads, clocks and power, memory, disk throughput, the
heaviest processes and the network. It detects sustained FPS drops and
brief hitches and explains them through a configured AI provider, a free
online service or a built-in offline analyser.

Frame times come from a Vulkan layer that the loader enables only for a
game started with VELMORA_FRAMES=1.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${VELMORA_DEB_VERSION})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELMORA_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The probe's private folder holds no public library: no shlibs/triggers.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
