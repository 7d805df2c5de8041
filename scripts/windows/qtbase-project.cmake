# Read by Qt's own top-level project (CMAKE_PROJECT_QtBase_INCLUDE) when scripts/windows/program.sh
# builds Qt for Windows.
#
# A precompiled header pays for itself only over many files. The JPEG reader and the Windows style
# have two or three each, and building their headers costs more CPU than it saves.
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _velmora_small_plugins_without_pch)

function(_velmora_small_plugins_without_pch)
    foreach(target IN ITEMS QJpegPlugin QWindowsVistaStylePlugin)
        if(TARGET ${target})
            set_property(TARGET ${target} PROPERTY DISABLE_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()
