#pragma once
// Loads, on the calling (main) thread, the system libraries that screen capture needs. The
// Windows build loads them late (see cmake/DelayLoad.cmake); loading Direct3D first from a
// capture worker while the run's other threads exist can deadlock Wine's loader.
namespace orvik::cli {

void preload_capture_libraries();

}  // namespace orvik::cli
