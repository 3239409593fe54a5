# Delay-loaded system DLLs of the Windows build. COM, Direct3D, DXGI, WinHTTP and the other
# DLLs that only some subcommands need are loaded on their first call instead of at start-up,
# so help, version and usage errors start as fast as a minimal console program (under Wine,
# loading them costs about as much as the whole rest of start-up).
#
# For each DLL a delay-import library is made with dlltool from the names the system import
# library exports; it is linked ahead of the ordinary import library, which still serves any
# data import. The resolver is our own (core/runtime/delay_load_win32.cpp): mingw's writes the
# resolved address into the import section, which the loader has made read-only.
set(ORVIK_DELAY_LOADED ole32 oleaut32 d3d11 dxgi winhttp shcore wtsapi32 advapi32 gdi32 shell32)

function(orvik_delay_import_libraries out_var)
  find_program(ORVIK_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
  find_program(ORVIK_NM NAMES x86_64-w64-mingw32-nm REQUIRED)
  set(dir ${CMAKE_BINARY_DIR}/delayload)
  file(MAKE_DIRECTORY ${dir})
  set(libs)
  foreach(name IN LISTS ORVIK_DELAY_LOADED)
    find_library(ORVIK_IMPLIB_${name} NAMES lib${name}.a REQUIRED)
    set(def ${dir}/${name}.def)
    set(lib ${dir}/lib${name}_delay.a)
    if(NOT EXISTS ${lib})
      execute_process(COMMAND ${ORVIK_NM} ${ORVIK_IMPLIB_${name}} OUTPUT_VARIABLE symbols
        ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
      string(REGEX MATCHALL "[^\n]* I __imp_[^\n]*" imports "${symbols}")
      set(names)
      foreach(line IN LISTS imports)
        string(REGEX REPLACE ".* I __imp_" "" function "${line}")
        list(APPEND names ${function})
      endforeach()
      list(REMOVE_DUPLICATES names)
      list(SORT names)
      list(JOIN names "\n" body)
      file(WRITE ${def} "LIBRARY ${name}.dll\nEXPORTS\n${body}\n")
      execute_process(COMMAND ${ORVIK_DLLTOOL} --input-def ${def} --output-delaylib ${lib}
        --dllname ${name}.dll COMMAND_ERROR_IS_FATAL ANY)
    endif()
    list(APPEND libs ${lib})
  endforeach()
  set(${out_var} ${libs} PARENT_SCOPE)
endfunction()
