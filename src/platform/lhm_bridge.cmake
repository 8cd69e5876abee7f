# Sensor-library bridge: the frame decoder and provider (both platforms), the
# CLR host (Windows), and the managed shim built from C# with Mono's compiler.
target_sources(${VELMORA_TARGET} PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/lhm_shim_protocol_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lhm_shim_provider_common.cpp)
if(WIN32)
  target_sources(${VELMORA_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/windows/clr_host.cpp)
endif()

# The shim targets the .NET Framework 4.x that every Windows 10/11 carries;
# Mono runs the same assembly in the Linux tests.
find_program(VELMORA_MCS mcs REQUIRED)
set(VELMORA_LHM_SHIM ${CMAKE_BINARY_DIR}/shim/VelmoraLhmShim.dll CACHE INTERNAL "managed sensor shim")
add_custom_command(
  OUTPUT ${VELMORA_LHM_SHIM}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/shim
  COMMAND ${VELMORA_MCS} -nologo -sdk:4.x -target:library -optimize+ -warnaserror+ -r:System.Core.dll
          -out:${VELMORA_LHM_SHIM} ${CMAKE_CURRENT_LIST_DIR}/shim/VelmoraLhmShim.cs
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/shim/VelmoraLhmShim.cs
  COMMENT "Building the managed sensor shim"
  VERBATIM)
add_custom_target(velmora_lhm_shim ALL DEPENDS ${VELMORA_LHM_SHIM})

# velmora_ship_lhm_shim(<target>): the shim beside the target's executable,
# where the program looks for it; copied again whenever the shim changes.
function(velmora_ship_lhm_shim target)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    get_target_property(dir ${target} BINARY_DIR)
  endif()
  string(MAKE_C_IDENTIFIER "${dir}" key)
  get_property(done GLOBAL PROPERTY velmora_lhm_shim_${key})
  if(NOT done)
    set_property(GLOBAL PROPERTY velmora_lhm_shim_${key} ON)
    add_custom_command(
      OUTPUT ${dir}/VelmoraLhmShim.dll
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELMORA_LHM_SHIM} ${dir}/VelmoraLhmShim.dll
      DEPENDS ${VELMORA_LHM_SHIM}
      VERBATIM)
    add_custom_target(velmora_lhm_shim_${key} ALL DEPENDS ${dir}/VelmoraLhmShim.dll)
    add_dependencies(velmora_lhm_shim_${key} velmora_lhm_shim)
  endif()
  add_dependencies(${target} velmora_lhm_shim_${key})
endfunction()
