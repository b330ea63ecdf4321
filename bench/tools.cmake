# Tools that bench/run.sh drives: io_floor, the I/O floor timed next to `verdel build`.
add_executable(io_floor ${CMAKE_CURRENT_SOURCE_DIR}/io_floor.cpp)
verdel_warnings(io_floor)
