# The layers, lowest first, each its own static library that links only the ones below it:
#
#   velmora_common    errors, numbers, the dispatcher                     src/common
#   velmora_codecs    picture codecs: bytes in, bitmap out                 src/graphics
#   velmora_platform  the system services (posix/ or win32/)               src/platform
#   velmora_core      loading pictures from files; the list, the wallpaper src/picturefile, the
#                     and the options without a window                     logic of picturelist/,
#                                                                          wallpaper/, options/
#   velmora_widgets   the controls the windows are built from              src/widgets
#   velmora_tray      the notification area                                src/tray
#   velmora_ui        the two windows and their handlers                   src/app
#
# A library sees only the headers of its own layer and the layers it links: each layer's headers
# are linked into a folder of its own under the build tree, which is the only include folder the
# layer passes on. An #include of a higher layer's header then fails to compile, whatever file
# it is written in.

set(VELMORA_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)
file(REMOVE_RECURSE ${VELMORA_LAYER_ROOT})

# Where the build tree cannot hold symbolic links (Windows without the privilege), the layers
# share the source tree as their include folder: the program builds the same, but the build no
# longer refuses a wrong-way include there. Linux and the cross build always check.
set(VELMORA_LAYER_LINKS ON)
file(MAKE_DIRECTORY ${VELMORA_LAYER_ROOT})
file(CREATE_LINK ${CMAKE_CURRENT_LIST_FILE} ${VELMORA_LAYER_ROOT}/probe RESULT _velmora_link_result SYMBOLIC)
if(NOT _velmora_link_result EQUAL 0)
    set(VELMORA_LAYER_LINKS OFF)
    message(WARNING "No symbolic links in ${CMAKE_BINARY_DIR}: the build does not check the layers' includes")
endif()
file(REMOVE ${VELMORA_LAYER_ROOT}/probe)

# velmora_layer(TARGET [LINKS lower-layer...]) creates the static library.
function(velmora_layer target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINKS")
    add_library(${target} STATIC)
    target_link_libraries(${target} PUBLIC ${arg_LINKS})
    if(VELMORA_LAYER_LINKS)
        target_include_directories(${target} PUBLIC ${VELMORA_LAYER_ROOT}/${target})
    else()
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    endif()
    velmora_warnings(${target})
endfunction()

# velmora_headers(TARGET header...) makes headers (paths under src/) visible to the layer and
# every layer above it.
function(velmora_headers target)
    if(NOT VELMORA_LAYER_LINKS)
        return()
    endif()
    foreach(header ${ARGN})
        get_filename_component(folder ${header} DIRECTORY)
        file(MAKE_DIRECTORY ${VELMORA_LAYER_ROOT}/${target}/${folder})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${header} ${VELMORA_LAYER_ROOT}/${target}/${header} SYMBOLIC)
    endforeach()
endfunction()

# velmora_folder_headers(TARGET folder) : every header of a folder that belongs to one layer whole.
function(velmora_folder_headers target folder)
    file(GLOB_RECURSE headers RELATIVE ${PROJECT_SOURCE_DIR}/src CONFIGURE_DEPENDS
         ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
    velmora_headers(${target} ${headers})
endfunction()
