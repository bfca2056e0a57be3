# Installation and the Debian package. Included from the top-level CMakeLists, so paths are
# relative to the source root and everything here lands in the top-level scope.

include(GNUInstallDirs)

# Bumped together with the project version; AppStream asks for a date on every release.
set(OSTREL_RELEASE_DATE "2026-12-22")
set(OSTREL_ICON_SIZES 16 24 32 48 64 128 256)

install(TARGETS ostrel-terminal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET ostrel-board)
    install(TARGETS ostrel-board RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(_ostrel_pkg_out ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/packaging/ostrel-terminal.desktop.in
               ${_ostrel_pkg_out}/${OSTREL_APP_ID}.desktop @ONLY)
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

# Man pages go in compressed, as Debian has them. They are compressed when the tree is
# configured, so an install works whatever targets were built.
foreach(_page IN ITEMS ostrel-terminal ostrel-board)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/man/${_page}.1.in ${_ostrel_pkg_out}/man/${_page}.1
                   @ONLY)
    file(ARCHIVE_CREATE OUTPUT ${_ostrel_pkg_out}/man/${_page}.1.gz
         PATHS ${_ostrel_pkg_out}/man/${_page}.1 FORMAT raw COMPRESSION GZip)
endforeach()
install(FILES ${_ostrel_pkg_out}/man/ostrel-terminal.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET ostrel-board)
    install(FILES ${_ostrel_pkg_out}/man/ostrel-board.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# Debian looks for the licence of a package in its doc folder, under this name.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE OSTREL_LICENSE_TEXT)
string(STRIP "${OSTREL_LICENSE_TEXT}" OSTREL_LICENSE_TEXT)
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${_ostrel_pkg_out}/copyright @ONLY)
install(FILES ${_ostrel_pkg_out}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME "ostrel-terminal")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Quenlar")
set(CPACK_PACKAGE_CONTACT "Ostrel maintainers <maintainers@quenlar.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serial terminal for the Ostrel development board")
# Debian wants the long description wrapped below 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Talks to a microcontroller development board over a serial port: shows\n"
    "what the board sends as text or hexadecimal bytes, sends text or hex bytes\n"
    "once or on a timer, and sets the board's clock.\n"
    ".\n"
    "Using a serial device usually needs membership of the dialout group.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "ostrel-terminal")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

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
