# velmora_qt_test_environment(<name>): what a QtTest program needs beyond the
# defaults. Every build: the picture format of the shipped logos
# (VELMORA_LOGO_FORMAT), for tests that write logo files. The Windows build:
# the test runs under Wine, which passes no QT_* variable through (they go
# with the WINE prefix: WINEQT_…), finds Qt's DLLs, the mingw runtime and the
# plugins (and Qt's Portuguese texts, through a qt.conf beside the tests) in one
# folder of links, reads its fonts from DejaVu, and prints
# PDFs through the stand-in browser of the export tests.

if(WIN32)
  set(VELMORA_WINE_QT_RUNTIME ${CMAKE_BINARY_DIR}/wine-qt-runtime)
  file(MAKE_DIRECTORY ${VELMORA_WINE_QT_RUNTIME}/platforms ${VELMORA_WINE_QT_RUNTIME}/styles
       ${VELMORA_WINE_QT_RUNTIME}/imageformats)
  set(links "")
  foreach(dll Qt6Core Qt6Gui Qt6Widgets Qt6Test)
    list(APPEND links ${VELMORA_QT_MINGW_DIR}/bin/${dll}.dll ${dll}.dll)
  endforeach()
  foreach(plugin platforms/qoffscreen platforms/qwindows styles/qwindowsvistastyle imageformats/qico)
    list(APPEND links ${VELMORA_QT_MINGW_DIR}/plugins/${plugin}.dll ${plugin}.dll)
  endforeach()
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND links ${found} ${dll})
  endforeach()
  file(MAKE_DIRECTORY ${VELMORA_WINE_QT_RUNTIME}/translations)
  list(APPEND links /usr/share/qt6/translations/qtbase_pt_BR.qm translations/qtbase_pt_BR.qm)
  while(links)
    list(POP_FRONT links from to)
    if(NOT EXISTS ${VELMORA_WINE_QT_RUNTIME}/${to})
      file(CREATE_LINK ${from} ${VELMORA_WINE_QT_RUNTIME}/${to} SYMBOLIC)
    endif()
  endwhile()
  # QtTest looks for its BLACKLIST beside the test program first (the one beside
  # the source it finds only through __FILE__, which the compiler cache may make
  # relative): the lists of tests/ui, joined, beside the test programs.
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/ui/*/BLACKLIST)
  set(joined "")
  foreach(list ${lists})
    file(READ ${list} text)
    string(APPEND joined "${text}")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/tests/BLACKLIST "${joined}")
  # Qt's prefix for the tests (Qt's own translations among it) is that folder.
  file(WRITE ${CMAKE_BINARY_DIR}/tests/qt.conf
       "[Paths]\nPrefix = Z:${VELMORA_WINE_QT_RUNTIME}\nPlugins = .\nTranslations = translations\n")
  if(NOT IS_DIRECTORY /usr/share/fonts/truetype/dejavu)
    message(FATAL_ERROR "The Wine tests read DejaVu fonts (fonts-dejavu-core): run scripts/install-deps")
  endif()
  # Wine takes a Unix path behind the Z: drive; forward slashes are fine there.
  set(VELMORA_WINE_QT_TEST_ENV
      "WINEPATH=Z:${VELMORA_WINE_QT_RUNTIME}"
      "WINEQT_PLUGIN_PATH=Z:${VELMORA_WINE_QT_RUNTIME}"
      "WINEQT_QPA_PLATFORM=offscreen"
      "WINEQT_QPA_FONTDIR=Z:/usr/share/fonts/truetype/dejavu"
      "WINEQT_FORCE_STDERR_LOGGING=1"
      # Wine has no Edge or Chrome: PDF exports print through the stand-in browser.
      "VELMORA_CHROMIUM=Z:${CMAKE_BINARY_DIR}/tests/velmora_fake_browser.exe"
      "FAKE_BROWSER_MODE=ok")
endif()

function(velmora_qt_test_environment name)
  target_compile_definitions(${name} PRIVATE VELMORA_LOGO_FORMAT="${VELMORA_LOGO_FORMAT}")
  if(WIN32)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${VELMORA_WINE_QT_TEST_ENV})
    add_dependencies(${name} velmora_fake_browser)
  endif()
endfunction()
