# Save and load of a million-entry list file beside wc -l and cp.
add_executable(listfile_bench ${CMAKE_CURRENT_LIST_DIR}/listfile_bench.cpp)
target_link_libraries(listfile_bench PRIVATE velmora_core)
velmora_warnings(listfile_bench)
