# Header-only libraries come from Debian packages. The cross build finds them through
# ORVIK_CROSS_INCLUDE, a folder of symlinks to just those packages' headers (made by
# scripts/toolchain-root.sh), never the root's whole /usr/include.
add_library(orvik_deps INTERFACE)
find_package(Threads REQUIRED)
target_link_libraries(orvik_deps INTERFACE Threads::Threads)

if(WIN32)
  if(NOT ORVIK_CROSS_INCLUDE)
    set(ORVIK_CROSS_INCLUDE /opt/orvik/include)
  endif()
  target_include_directories(orvik_deps SYSTEM INTERFACE ${ORVIK_CROSS_INCLUDE})
  target_compile_definitions(orvik_deps INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
    _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  include(${CMAKE_CURRENT_LIST_DIR}/DelayLoad.cmake)
  orvik_delay_import_libraries(ORVIK_DELAY_LIBS)
  # -u pulls our delay-load resolver out of orvik_lib ahead of any other.
  target_link_options(orvik_deps INTERFACE -static -Wl,-u,__delayLoadHelper2)
  target_link_libraries(orvik_deps INTERFACE ${ORVIK_DELAY_LIBS} ole32 oleaut32 uuid user32 gdi32
    shell32 advapi32 winhttp d3d11 dxgi runtimeobject shcore wtsapi32)
else()
  # Only libraries a binary really uses are loaded at start-up (libcurl's chain costs ~2 ms).
  target_link_options(orvik_deps INTERFACE -Wl,--as-needed)
  find_package(nlohmann_json 3.10 REQUIRED)
  find_package(CURL REQUIRED)
  target_link_libraries(orvik_deps INTERFACE nlohmann_json::nlohmann_json CURL::libcurl)
endif()
