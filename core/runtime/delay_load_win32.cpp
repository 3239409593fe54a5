// The resolver of delay-loaded imports (see cmake/DelayLoad.cmake): loads the DLL on the first
// call into it and writes the function's address into its import slot. The slot lies in the
// import section, which the loader leaves read-only, so it is unprotected for the write.
#include <windows.h>
// windows.h first: delayimp.h uses its types.
#include <delayimp.h>

#include <string>

#include "core/system/console.hpp"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

template <class T>
T* at_rva(RVA rva) {
  return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(&__ImageBase) + rva);
}

template <class T>
void write_protected(T* where, T value) {
  DWORD old = 0;
  const bool unprotected = VirtualProtect(where, sizeof(T), PAGE_READWRITE, &old) != 0;
  *where = value;
  if (unprotected) VirtualProtect(where, sizeof(T), old, &old);
}

}  // namespace

extern "C" FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr descriptor, FARPROC* slot) {
  const char* dll = at_rva<const char>(descriptor->rvaDLLName);
  HMODULE* cached = at_rva<HMODULE>(descriptor->rvaHmod);
  HMODULE module = *cached;
  if (module == nullptr) {
    module = LoadLibraryA(dll);
    // A system DLL that cannot be loaded would have stopped an ordinary import at start-up.
    if (module == nullptr) orvik::console::fatal(std::string("cannot load ") + dll);
    write_protected(cached, module);
  }
  const size_t index = static_cast<size_t>(slot - at_rva<FARPROC>(descriptor->rvaIAT));
  const IMAGE_THUNK_DATA& name = at_rva<IMAGE_THUNK_DATA>(descriptor->rvaINT)[index];
  const FARPROC function =
      IMAGE_SNAP_BY_ORDINAL(name.u1.Ordinal)
          ? GetProcAddress(module, MAKEINTRESOURCEA(IMAGE_ORDINAL(name.u1.Ordinal)))
          : GetProcAddress(
                module,
                at_rva<IMAGE_IMPORT_BY_NAME>(static_cast<RVA>(name.u1.AddressOfData))->Name);
  if (function == nullptr) orvik::console::fatal(std::string("missing entry point in ") + dll);
  write_protected(slot, function);
  return function;
}
