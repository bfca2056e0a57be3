# Installation and the Debian package. Included from the top-level CMakeLists, so paths are
# relative to the source root and everything here lands in the top-level scope.

include(GNUInstallDirs)

# AppStream wants a reverse-DNS id, and the desktop entry is named after it so that software
# centres can join the two. The maker has no real domain yet, hence the reserved one.
set(OSTREL_APP_ID "example.quenlar.OstrelTerminal")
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
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME "ostrel-terminal")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${OSTREL_MAKER_URL}")
# The platform plugin and the SVG icon engine are loaded at run time, so no linker-based scan
# finds them; they are named here by hand.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6core6 (>= ${Qt6_VERSION}), libqt6gui6 (>= ${Qt6_VERSION}), libqt6widgets6 (>= ${Qt6_VERSION}), libqt6serialport6 (>= ${Qt6_VERSION}), libqt6svg6, qt6-qpa-plugins")
# Without a CJK font the Chinese interface draws as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
# dpkg-shlibdeps adds libc6, libstdc++6 and exact minimum versions where the build host has it.
find_program(OSTREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(OSTREL_DPKG_SHLIBDEPS)
if(OSTREL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
