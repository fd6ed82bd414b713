# What `cmake --install` puts where desktops and `man` look for it, and the Debian package CPack builds
# from the same rules: the program, its desktop entry, the MIME types of the recordings, the icon in the
# usual sizes, the AppStream metadata and the manual page. The program finds everything else it needs
# (strings, help pages) inside itself, so it runs from wherever it is installed.
include(GNUInstallDirs)
# The sanitizer and fuzz builds are for testing only; their programs are never installed.
if(TVR_SANITIZE OR TVR_FUZZ)
  return()
endif()

set(TVR_APP_ID com.tovrin.Kalmoran)
set(TVR_DESKTOP_DIR ${PROJECT_SOURCE_DIR}/res/desktop)
# The version the program shows (string 4000) is the package's.
file(STRINGS ${PROJECT_SOURCE_DIR}/res/strings.tsv TVR_VERSION_LINE REGEX "^4000\t")
string(REGEX REPLACE "^4000\t([^\t]*)\t.*$" "\\1" TVR_PROGRAM_VERSION "${TVR_VERSION_LINE}")

install(TARGETS kalmoran RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TVR_DESKTOP_DIR}/${TVR_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TVR_DESKTOP_DIR}/${TVR_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${TVR_DESKTOP_DIR}/${TVR_APP_ID}.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME ${TVR_APP_ID}.xml)
install(FILES ${TVR_DESKTOP_DIR}/kalmoran.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${TVR_APP_ID}.svg)

# The icon's pixel sizes and the compressed manual page are made with the build.
set(TVR_ICON_FILES)
foreach(size 16 22 24 32 48 64 128 256)
  set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${TVR_APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    COMMAND tvr_icon_png ${TVR_DESKTOP_DIR}/kalmoran.svg ${size} ${png}
    DEPENDS tvr_icon_png ${TVR_DESKTOP_DIR}/kalmoran.svg
    VERBATIM)
  list(APPEND TVR_ICON_FILES ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
# The manual page in English and in German (man shows the German one where the user's language is German).
set(TVR_MAN_PAGES)
foreach(lang en de)
  if(lang STREQUAL en)
    set(source ${TVR_DESKTOP_DIR}/kalmoran.1)
    set(dir ${CMAKE_BINARY_DIR}/man/man1)
    set(destination ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    set(source ${TVR_DESKTOP_DIR}/kalmoran.${lang}.1)
    set(dir ${CMAKE_BINARY_DIR}/man/${lang}/man1)
    set(destination ${CMAKE_INSTALL_MANDIR}/${lang}/man1)
  endif()
  set(page ${dir}/kalmoran.1.gz)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    # -n: no name or time in the archive, so the same page gives the same bytes.
    COMMAND sh -c "gzip -9n < '${source}' > '${page}'"
    DEPENDS ${source}
    VERBATIM)
  list(APPEND TVR_MAN_PAGES ${page})
  install(FILES ${page} DESTINATION ${destination})
endforeach()
add_custom_target(tvr_install_files ALL DEPENDS ${TVR_ICON_FILES} ${TVR_MAN_PAGES})

# The Debian package: `cpack -G DEB` in the build folder (or `make package`). Its dependencies are found
# from the libraries the program links (dpkg-shlibdeps). Recommended: the fonts it draws with, Qt's German
# texts of its standard dialogs, and the tools that refresh the per-user file types of the File Types dialog.
set(CPACK_PACKAGE_NAME kalmoran)
set(CPACK_PACKAGE_VENDOR Tovrin)
set(CPACK_PACKAGE_VERSION ${TVR_PROGRAM_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for multi-channel measurement recordings")
set(CPACK_PACKAGE_DESCRIPTION
    "Opens measurement recordings (.kmd, .tvd, .qyr) and shows their channels as curves over one X axis,
with zoom, cursors, value table and channel tree; prints pages and reports and exports CSV, also from
the command line without a window. German and English.")
set(CPACK_PACKAGE_CONTACT "Tovrin <support@example.com>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.example.com/")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-liberation, fonts-dejavu-core, qt6-translations-l10n, shared-mime-info, desktop-file-utils")
include(CPack)

# The install into a temporary prefix, its validators and the installed program run as a script.
add_test(NAME program_installs_and_runs
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/install_check.sh ${CMAKE_BINARY_DIR}
                 $<TARGET_FILE:tvr_demo_recordings>)
set_tests_properties(program_installs_and_runs PROPERTIES TIMEOUT 120 ENVIRONMENT "TMPDIR=${TVR_TEST_HOME}/tmp")

# The Debian package installed and removed by dpkg in a root folder of its own, its dependencies checked
# against the libraries and Qt plugins the program loads.
add_test(NAME debian_package_installs_and_removes
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/package_check.sh ${CMAKE_BINARY_DIR}
                 $<TARGET_FILE:tvr_demo_recordings> ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}
                 ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS})
set_tests_properties(debian_package_installs_and_removes PROPERTIES TIMEOUT 180 COST 110
                     ENVIRONMENT "TMPDIR=${TVR_TEST_HOME}/tmp")
