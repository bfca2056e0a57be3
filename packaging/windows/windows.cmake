# The Windows program: a GUI executable (no console window opens) that carries its icon and
# version information for Explorer, and its window icon as PNGs. Included on Windows only, from
# the folder that defines the ostrel-terminal target.
enable_language(RC)

set_target_properties(ostrel-terminal PROPERTIES WIN32_EXECUTABLE ON)
target_sources(ostrel-terminal PRIVATE ${PROJECT_SOURCE_DIR}/packaging/windows/icons.qrc)

# The .ico is made from the committed PNGs (16 to 256 px). The two large sizes stay PNG inside
# it, as Windows expects; the small ones become bitmaps, which every Windows tool reads.
find_program(OSTREL_ICOTOOL icotool)
if(NOT OSTREL_ICOTOOL)
    message(FATAL_ERROR "icotool not found: install icoutils (scripts/build-windows.sh does)")
endif()
set(_ostrel_win_out ${PROJECT_BINARY_DIR}/packaging/windows)
set(OSTREL_WINDOWS_ICO ${_ostrel_win_out}/ostrel-terminal.ico)
set(_ostrel_ico_args)
set(_ostrel_ico_pngs)
foreach(_size 16 24 32 48 64 128 256)
    set(_png ${PROJECT_SOURCE_DIR}/packaging/icons/hicolor/${_size}x${_size}/apps/ostrel-terminal.png)
    list(APPEND _ostrel_ico_pngs ${_png})
    if(_size GREATER_EQUAL 128)
        list(APPEND _ostrel_ico_args --raw=${_png})
    else()
        list(APPEND _ostrel_ico_args ${_png})
    endif()
endforeach()
add_custom_command(OUTPUT ${OSTREL_WINDOWS_ICO}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_ostrel_win_out}
    COMMAND ${OSTREL_ICOTOOL} --create --output=${OSTREL_WINDOWS_ICO} ${_ostrel_ico_args}
    DEPENDS ${_ostrel_ico_pngs}
    COMMENT "Making the Windows icon from the PNGs"
    VERBATIM)
add_custom_target(ostrel_windows_icon DEPENDS ${OSTREL_WINDOWS_ICO})

configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/ostrel-terminal.rc.in
               ${_ostrel_win_out}/ostrel-terminal.rc @ONLY)
set_source_files_properties(${_ostrel_win_out}/ostrel-terminal.rc PROPERTIES
    OBJECT_DEPENDS ${OSTREL_WINDOWS_ICO})
target_sources(ostrel-terminal PRIVATE ${_ostrel_win_out}/ostrel-terminal.rc)
add_dependencies(ostrel-terminal ostrel_windows_icon)
