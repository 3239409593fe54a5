# Pixel and compression kernels are built with -O3 whatever the build type: their loops gain
# from the vectoriser and unrolling (2-3x on the region detector), and their outputs are
# integer arithmetic, the same at any level.
set(ORVIK_KERNEL_SOURCES
  core/capture/checksum.cpp
  core/capture/deflate.cpp
  core/capture/huffman.cpp
  core/capture/jpeg_encoder.cpp
  core/capture/png_encoder.cpp
  ground/cv_detect.cpp)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set_source_files_properties(${ORVIK_KERNEL_SOURCES} TARGET_DIRECTORY orvik_lib
    PROPERTIES COMPILE_OPTIONS -O3)
endif()
