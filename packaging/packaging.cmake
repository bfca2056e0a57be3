# Installation and the Debian package. Included from the top-level CMakeLists, so paths are
# relative to the source root and everything here lands in the top-level scope.

include(GNUInstallDirs)

# Bumped together with the project version; AppStream asks for a date on every release, and the
# Debian changelog's newest entry carries the same one.
set(OSTREL_RELEASE_DATE "2026-12-22")
set(OSTREL_ICON_SIZES 16 24 32 48 64 128 256)
set(OSTREL_SCREENSHOT_URL "${OSTREL_MAKER_URL}/ostrel-terminal" CACHE STRING
    "Where docs/screenshot.png and docs/plot.png are published, for the AppStream metainfo")

# The package's version is the newest entry of its Debian changelog: upstream version, then the
# Debian revision, which counts packagings of one upstream version.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog.Debian _ostrel_changelog_top LIMIT_COUNT 1)
if(NOT _ostrel_changelog_top MATCHES "^ostrel-terminal \\(([^)]+)-([0-9][^-)]*)\\) ")
    message(FATAL_ERROR "packaging/changelog.Debian does not start with an entry such as "
                        "\"ostrel-terminal (${PROJECT_VERSION}-1) unstable; urgency=medium\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/changelog.Debian's newest entry is ${CMAKE_MATCH_1}, "
                        "the project ${PROJECT_VERSION}: give the changelog an entry for it")
endif()
set(OSTREL_DEBIAN_REVISION "${CMAKE_MATCH_2}")

# Every date and file time in the package is this moment, so that two builds of one commit are
# the same bytes: SOURCE_DATE_EPOCH when the build is given one, else the commit's time, else the
# time of the top CMakeLists.txt.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(OSTREL_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
    execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE OSTREL_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE _ostrel_git ERROR_QUIET)
    if(NOT _ostrel_git EQUAL 0 OR NOT OSTREL_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
        file(TIMESTAMP ${CMAKE_SOURCE_DIR}/CMakeLists.txt OSTREL_SOURCE_DATE_EPOCH "%s" UTC)
    endif()
endif()

install(TARGETS ostrel-terminal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET ostrel-board)
    install(TARGETS ostrel-board RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(_ostrel_pkg_out ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/packaging/ostrel-terminal.desktop.in
               ${_ostrel_pkg_out}/${OSTREL_APP_ID}.desktop @ONLY)
# The screenshots' sizes, read from the PNG headers (width and height follow the 16 bytes of
# signature and chunk header), so the metainfo never disagrees with the pictures.
foreach(_shot IN ITEMS screenshot plot)
    set(_png ${CMAKE_SOURCE_DIR}/docs/${_shot}.png)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_png})
    file(READ ${_png} _hex OFFSET 16 LIMIT 8 HEX)
    string(SUBSTRING "${_hex}" 0 8 _w)
    string(SUBSTRING "${_hex}" 8 8 _h)
    math(EXPR OSTREL_SHOT_${_shot}_WIDTH "0x${_w}")
    math(EXPR OSTREL_SHOT_${_shot}_HEIGHT "0x${_h}")
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/packaging/ostrel-terminal.metainfo.xml.in
               ${_ostrel_pkg_out}/${OSTREL_APP_ID}.metainfo.xml @ONLY)

install(FILES ${_ostrel_pkg_out}/${OSTREL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_ostrel_pkg_out}/${OSTREL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

install(FILES ${CMAKE_SOURCE_DIR}/app/icons/ostrel-terminal.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The PNGs are rendered ahead of time by scripts/render-icons.sh, so the build needs no renderer.
foreach(_size IN LISTS OSTREL_ICON_SIZES)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/hicolor/${_size}x${_size}/apps/ostrel-terminal.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
endforeach()

# Man pages and the changelog go in compressed as Debian has them: gzip -9, and -n so that the
# header holds neither a name nor a time. They are compressed when the tree is configured, so an
# install works whatever targets were built.
function(ostrel_gzip source target)
    execute_process(COMMAND gzip -9n -c ${source} OUTPUT_FILE ${target} RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "gzip -9n ${source} failed: ${_rc}")
    endif()
endfunction()
foreach(_page IN ITEMS ostrel-terminal ostrel-board)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/man/${_page}.1.in ${_ostrel_pkg_out}/man/${_page}.1
                   @ONLY)
    ostrel_gzip(${_ostrel_pkg_out}/man/${_page}.1 ${_ostrel_pkg_out}/man/${_page}.1.gz)
endforeach()
install(FILES ${_ostrel_pkg_out}/man/ostrel-terminal.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET ostrel-board)
    install(FILES ${_ostrel_pkg_out}/man/ostrel-board.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/packaging/changelog.Debian)
ostrel_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog.Debian ${_ostrel_pkg_out}/changelog.Debian.gz)
install(FILES ${_ostrel_pkg_out}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian/ostrel-terminal
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)

# Debian looks for the licence of a package in its doc folder, under this name.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE OSTREL_LICENSE_TEXT)
string(STRIP "${OSTREL_LICENSE_TEXT}" OSTREL_LICENSE_TEXT)
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${_ostrel_pkg_out}/copyright @ONLY)
install(FILES ${_ostrel_pkg_out}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME "ostrel-terminal")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${OSTREL_DEBIAN_REVISION}")
set(CPACK_PACKAGE_VENDOR "Quenlar")
set(CPACK_PACKAGE_CONTACT "Ostrel maintainers <maintainers@quenlar.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serial terminal for the Ostrel development board")
# Debian wants the long description wrapped below 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Talks to a microcontroller development board over a serial port: shows\n"
    "what the board sends as text or hexadecimal bytes, sends a line of text or\n"
    "one byte given in hexadecimal, once or on a timer, and sets the board's\n"
    "clock. The history it receives can be searched, timestamped, saved, logged\n"
    "to a file as it arrives and plotted as numeric series.\n"
    ".\n"
    "Using a serial device usually needs membership of the dialout group.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "ostrel-terminal")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
# Stripped as dh_strip does it, .comment and .note included, by the script below.
set(CPACK_STRIP_FILES OFF)
# xz as dpkg-deb has it by default, and it writes no time into its header.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
configure_file(${CMAKE_SOURCE_DIR}/packaging/cpack-project.cmake.in
               ${_ostrel_pkg_out}/cpack-project.cmake @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/cpack-staged.cmake.in
               ${_ostrel_pkg_out}/cpack-staged.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${_ostrel_pkg_out}/cpack-project.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${_ostrel_pkg_out}/cpack-staged.cmake)

set(CPACK_DEBIAN_PACKAGE_NAME "ostrel-terminal")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${OSTREL_MAKER_URL}")
# The platform plugin, the SVG icon engine and Qt's Chinese texts are loaded at run time, so no
# linker-based scan finds them; they are named here by hand. The linked libraries come from
# dpkg-shlibdeps, with the minimum versions the symbols need, and by hand only where the build
# host lacks it: each package is named once.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, qt6-qpa-plugins, qt6-translations-l10n")
find_program(OSTREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(OSTREL_DPKG_SHLIBDEPS)
if(OSTREL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    string(PREPEND CPACK_DEBIAN_PACKAGE_DEPENDS
        "libqt6core6 (>= ${Qt6_VERSION}), libqt6gui6 (>= ${Qt6_VERSION}), "
        "libqt6widgets6 (>= ${Qt6_VERSION}), libqt6serialport6 (>= ${Qt6_VERSION}), ")
endif()
# Without a CJK font the Chinese interface draws as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")

include(CPack)
