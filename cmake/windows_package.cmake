# The Windows program folder, the one an installer ships: both executables, the
# Qt DLLs and plugins the window loads, the mingw runtime those DLLs need (our
# own executables link it statically), the managed sensor shim, the logos and
# the configuration template. `cmake --install` lays it out at the prefix;
# the target velmora_windows_package puts it in <build>/package and zips it.
# Nothing in it points back at the build machine.

set(VELMORA_WINDOWS_PACKAGE_NAME Velmora-${PROJECT_VERSION}-windows-x64)
set(VELMORA_WINDOWS_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package/${VELMORA_WINDOWS_PACKAGE_NAME}
    CACHE INTERNAL "the laid-out Windows program folder")
set(VELMORA_WINDOWS_PACKAGE_ZIP ${CMAKE_BINARY_DIR}/package/${VELMORA_WINDOWS_PACKAGE_NAME}.zip
    CACHE INTERNAL "the zip of the Windows program folder")

# The mingw runtime, where this compiler keeps it.
set(VELMORA_MINGW_RUNTIME_DLLS "")
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no ${dll}: run scripts/install-deps")
  endif()
  get_filename_component(found ${found} REALPATH)
  list(APPEND VELMORA_MINGW_RUNTIME_DLLS ${found})
endforeach()
set(VELMORA_MINGW_RUNTIME_DLLS ${VELMORA_MINGW_RUNTIME_DLLS} CACHE INTERNAL "mingw runtime DLLs")

# Qt: the three libraries the window links, and per plugin folder what it loads:
# the native platform (offscreen too, for runs without a desktop), the native
# style, and the reader of the .ico window icon (PNG is built into Qt).
set(VELMORA_QT_DLLS Qt6Core Qt6Gui Qt6Widgets)
set(VELMORA_QT_PLUGINS platforms/qwindows platforms/qoffscreen styles/qwindowsvistastyle imageformats/qico)
foreach(dll ${VELMORA_QT_DLLS})
  install(FILES ${VELMORA_QT_MINGW_DIR}/bin/${dll}.dll DESTINATION .)
endforeach()
foreach(plugin ${VELMORA_QT_PLUGINS})
  get_filename_component(folder ${plugin} DIRECTORY)
  install(FILES ${VELMORA_QT_MINGW_DIR}/plugins/${plugin}.dll DESTINATION ${folder})
endforeach()
install(FILES ${VELMORA_MINGW_RUNTIME_DLLS} DESTINATION .)

# Qt's own dialog texts in Portuguese (Debian's qt6-translations-l10n, the same
# Qt version), found through a qt.conf that makes the program folder Qt's prefix.
set(VELMORA_QT_TRANSLATIONS /usr/share/qt6/translations/qtbase_pt_BR.qm)
if(NOT EXISTS ${VELMORA_QT_TRANSLATIONS})
  message(FATAL_ERROR "${VELMORA_QT_TRANSLATIONS} is missing (qt6-translations-l10n): run scripts/install-deps")
endif()
install(FILES ${VELMORA_QT_TRANSLATIONS} DESTINATION translations)
file(WRITE ${CMAKE_BINARY_DIR}/package-qt.conf "[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n")
install(FILES ${CMAKE_BINARY_DIR}/package-qt.conf DESTINATION . RENAME qt.conf)

install(TARGETS velmora velmora-monitor RUNTIME DESTINATION .)
install(FILES ${VELMORA_LHM_SHIM} DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/assets/config.example.json DESTINATION .)
if(VELMORA_LOGO_FORMAT STREQUAL "png")
  list(TRANSFORM VELMORA_PNG_ASSETS PREPEND ${PROJECT_SOURCE_DIR}/assets/ OUTPUT_VARIABLE logos)
  install(FILES ${logos} DESTINATION assets)
else()
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/ DESTINATION assets
          FILES_MATCHING PATTERN "*.webp" PATTERN "*.png" PATTERN "*.ico" PATTERN "linux" EXCLUDE)
endif()

# Laid out again only when something it holds changed; stripped, as shipped.
add_custom_command(
  OUTPUT ${VELMORA_WINDOWS_PACKAGE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VELMORA_WINDOWS_PACKAGE_DIR} ${VELMORA_WINDOWS_PACKAGE_ZIP}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${VELMORA_WINDOWS_PACKAGE_DIR} --strip
  COMMAND ${CMAKE_COMMAND} -E tar cf ${VELMORA_WINDOWS_PACKAGE_ZIP} --format=zip ${VELMORA_WINDOWS_PACKAGE_NAME}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/package
  DEPENDS velmora velmora-monitor velmora_lhm_shim ${VELMORA_LHM_SHIM} ${PROJECT_SOURCE_DIR}/assets/config.example.json
          ${VELMORA_QT_TRANSLATIONS} ${CMAKE_BINARY_DIR}/package-qt.conf ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Laying out and zipping ${VELMORA_WINDOWS_PACKAGE_NAME}"
  VERBATIM)
add_custom_target(velmora_windows_package ALL DEPENDS ${VELMORA_WINDOWS_PACKAGE_ZIP})
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
