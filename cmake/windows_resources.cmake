# velmora_windows_resources(<target> <description>): the program's icon
# (assets/logo.ico), its version information and its application manifest
# (src/app/windows), compiled with windres into <target>.exe.
function(velmora_windows_resources target description)
  set(VELMORA_RC_NAME ${target})
  set(VELMORA_RC_FILENAME ${target}.exe)
  set(VELMORA_RC_DESCRIPTION "${description}")
  set(VELMORA_RC_VERSION_DOTS ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  set(VELMORA_RC_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
  set(VELMORA_RC_ICON ${PROJECT_SOURCE_DIR}/assets/logo.ico)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(VELMORA_RC_MANIFEST ${dir}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/src/app/windows/velmora.manifest.in ${VELMORA_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/src/app/windows/velmora.rc.in ${dir}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  # windres does not see through its own includes: the icon and manifest
  # change the object too.
  set_source_files_properties(${dir}/${target}.rc PROPERTIES
    OBJECT_DEPENDS "${VELMORA_RC_ICON};${VELMORA_RC_MANIFEST}")
endfunction()
