# The preview of one picture on the real main window (offscreen), timed by preview_bench.sh beside
# djpeg decoding the same file.
if(TARGET velmora_ui)
    add_executable(preview_bench ${CMAKE_CURRENT_LIST_DIR}/preview_bench.cpp)
    target_link_libraries(preview_bench PRIVATE velmora_ui)
    velmora_warnings(preview_bench)
endif()
