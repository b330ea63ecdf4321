# Tools that bench/run.sh drives: io_floor, the I/O floor timed next to `verdel build`.
add_executable(io_floor ${CMAKE_CURRENT_SOURCE_DIR}/io_floor.cpp)
verdel_warnings(io_floor)

# The loop in CMakeLists.txt covers rux, pelta and layout only; the command-line library's
# benchmark is built here until that list names it.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/ottle_bench.cpp AND TARGET verdel::ottle AND NOT TARGET ottle_bench)
    add_executable(ottle_bench ${CMAKE_CURRENT_SOURCE_DIR}/ottle_bench.cpp)
    target_link_libraries(ottle_bench PRIVATE verdel::ottle benchmark::benchmark_main)
    verdel_warnings(ottle_bench)
endif()
