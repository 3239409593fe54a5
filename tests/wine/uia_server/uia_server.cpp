// A test-only UI Automation server for Wine, whose own client cannot search below a window
// and has no patterns. Registered as the in-process server of CUIAutomation8 in a test Wine
// prefix only, it serves the real interfaces over plain Win32 windows (of any process):
//   name          the window text (WM_GETTEXT)
//   control type  from the window class: Button 50000, Edit 50004, Static 50020,
//                 top-level 50032 (window), anything else 50033 (pane); the root is a pane
//   rectangle     GetWindowRect; enabled: IsWindowEnabled
//   Invoke        buttons: BM_CLICK;  Value: edits: WM_SETTEXT
//   control view  visible child windows in z-order
// Only the methods orvik calls have bodies; every other slot answers E_NOTIMPL.
//
// Written against the C form of the interfaces (CINTERFACE): each vtable is filled with the
// E_NOTIMPL stub and then given the few real methods by name.
#define CINTERFACE
#define COBJMACROS
#include <ole2.h>
#include <uiautomation.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>

#include "core/uia/com_ids.hpp"

namespace {

using namespace orvik::uia::com_ids;
// Bound on each message sent to another window; with SMTO_ABORTIFHUNG, a hung or slow target makes
// the call fail instead of blocking the automation client.
constexpr DWORD kMessageTimeoutMs = 2000;

// Live objects of every kind: make raises it, release lowers it when an object is deleted, and
// DllCanUnloadNow reports whether it is zero.
std::atomic<LONG> g_objects{0};

// Placed in every slot that has no real method; it reads no arguments and answers E_NOTIMPL.
HRESULT STDMETHODCALLTYPE not_implemented(void*) {
  return E_NOTIMPL;
}

// Every object: its vtable pointer first (the COM layout), a reference count, and the window
// it stands for (null for the desktop root and for objects that need none).
template <class Vtbl>
struct Object {
  // Must stay the first member: COM callers find the methods through the object's first pointer.
  const Vtbl* lpVtbl;
  // Starts at 1, the reference that belongs to whoever called make.
  std::atomic<LONG> refs{1};
  HWND hwnd = nullptr;
};

template <class Vtbl>
Object<Vtbl>* self(void* object) {
  return static_cast<Object<Vtbl>*>(object);
}

template <class Vtbl>
ULONG STDMETHODCALLTYPE add_ref(void* object) {
  // Returns the new count, as AddRef reports it.
  return static_cast<ULONG>(++self<Vtbl>(object)->refs);
}

template <class Vtbl>
ULONG STDMETHODCALLTYPE release(void* object) {
  // When the last reference goes, the object is deleted and the live-object count drops with it.
  const LONG left = --self<Vtbl>(object)->refs;
  if (left == 0) {
    delete self<Vtbl>(object);
    --g_objects;
  }
  return static_cast<ULONG>(left);
}

// A vtable whose every slot is the stub, with the IUnknown methods of `Vtbl` objects; callers
// then set the real methods.
template <class Vtbl, class QueryInterface>
Vtbl base_vtable(QueryInterface query_interface) {
  Vtbl vtbl;
  using Slot = HRESULT(STDMETHODCALLTYPE*)(void*);
  // The vtable must consist only of pointer-sized function slots; this is checked at compile time
  // before the slots are overwritten byte-wise.
  static_assert(sizeof(Vtbl) % sizeof(Slot) == 0);
  Slot stub = &not_implemented;
  // Writes the stub into every slot: a vtable of n pointers takes n copies. memcpy is used because
  // the slot types all differ.
  for (size_t i = 0; i < sizeof(Vtbl) / sizeof(Slot); ++i) {
    std::memcpy(reinterpret_cast<char*>(&vtbl) + i * sizeof(Slot), &stub, sizeof(Slot));
  }
  // The three IUnknown slots are then set over the stub.
  vtbl.QueryInterface = query_interface;
  // Cast because add_ref and release take void* while each slot takes its own interface pointer.
  vtbl.AddRef = reinterpret_cast<decltype(vtbl.AddRef)>(&add_ref<Vtbl>);
  vtbl.Release = reinterpret_cast<decltype(vtbl.Release)>(&release<Vtbl>);
  return vtbl;
}

template <class Vtbl>
HRESULT query_interface_of(void* object, REFIID iid, void** out, const GUID& own) {
  if (out == nullptr) return E_POINTER;
  // Only IUnknown and the object's own interface are answered, with the same pointer and one more
  // reference; any other IID clears *out.
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, own)) {
    add_ref<Vtbl>(object);
    *out = object;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

template <class Vtbl>
Object<Vtbl>* make(const Vtbl* vtbl, HWND hwnd) {
  // Counted before allocation; the caller owns the one reference the object starts with.
  ++g_objects;
  auto* object = new Object<Vtbl>;
  object->lpVtbl = vtbl;
  object->hwnd = hwnd;
  return object;
}

// ---- window facts ----

std::wstring class_of(HWND hwnd) {
  wchar_t name[64] = {};
  // Names longer than 63 characters are cut, which leaves the short class names compared below
  // unaffected.
  GetClassNameW(hwnd, name, 64);
  return name;
}

bool is_top_level(HWND hwnd) {
  // Top-level means the window's parent is the desktop window.
  return GetAncestor(hwnd, GA_PARENT) == GetDesktopWindow();
}

CONTROLTYPEID control_type_of(HWND hwnd) {
  // Null stands for the desktop root, which reports as a pane.
  if (hwnd == nullptr) return UIA_PaneControlTypeId;
  // Checked before the class, so a top-level window of any class is typed Window.
  if (is_top_level(hwnd)) return UIA_WindowControlTypeId;
  const std::wstring cls = class_of(hwnd);
  // Class names are compared without regard to case.
  if (lstrcmpiW(cls.c_str(), L"Button") == 0) return UIA_ButtonControlTypeId;
  if (lstrcmpiW(cls.c_str(), L"Edit") == 0) return UIA_EditControlTypeId;
  if (lstrcmpiW(cls.c_str(), L"Static") == 0) return UIA_TextControlTypeId;
  return UIA_PaneControlTypeId;
}

// Visible windows only, in z-order, starting at `from` (inclusive).
HWND first_visible(HWND from) {
  while (from != nullptr && !IsWindowVisible(from)) from = GetWindow(from, GW_HWNDNEXT);
  return from;
}

// ---- patterns ----

HRESULT STDMETHODCALLTYPE invoke_qi(IUIAutomationInvokePattern* p, REFIID iid, void** out) {
  return query_interface_of<IUIAutomationInvokePatternVtbl>(p, iid, out, kIidInvokePattern);
}

HRESULT STDMETHODCALLTYPE invoke_invoke(IUIAutomationInvokePattern* p) {
  // BM_CLICK is posted rather than sent, so Invoke returns without waiting for the button's
  // handler; the click happens when the owning thread next reads its queue.
  const HWND button = self<IUIAutomationInvokePatternVtbl>(p)->hwnd;
  if (!IsWindow(button)) return kElementNotAvailable;
  return PostMessageW(button, BM_CLICK, 0, 0) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

HRESULT STDMETHODCALLTYPE value_qi(IUIAutomationValuePattern* p, REFIID iid, void** out) {
  return query_interface_of<IUIAutomationValuePatternVtbl>(p, iid, out, kIidValuePattern);
}

HRESULT STDMETHODCALLTYPE value_set(IUIAutomationValuePattern* p, BSTR value) {
  const HWND edit = self<IUIAutomationValuePatternVtbl>(p)->hwnd;
  if (!IsWindow(edit)) return kElementNotAvailable;
  DWORD_PTR result = 0;
  // A null BSTR sets empty text.
  const wchar_t* text = value != nullptr ? value : L"";
  // Fails on a timeout, a hung target or a send error, reported through GetLastError.
  if (!SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                           kMessageTimeoutMs, &result)) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  return S_OK;
}

const IUIAutomationInvokePatternVtbl* invoke_vtable() {
  // Built once, on first use, by a thread-safe static initializer; every pattern object of this
  // kind shares it.
  static const IUIAutomationInvokePatternVtbl vtbl = [] {
    auto v = base_vtable<IUIAutomationInvokePatternVtbl>(invoke_qi);
    v.Invoke = invoke_invoke;
    return v;
  }();
  return &vtbl;
}

const IUIAutomationValuePatternVtbl* value_vtable() {
  static const IUIAutomationValuePatternVtbl vtbl = [] {
    auto v = base_vtable<IUIAutomationValuePatternVtbl>(value_qi);
    v.SetValue = value_set;
    return v;
  }();
  return &vtbl;
}

// ---- elements ----

const IUIAutomationElementVtbl* element_vtable();

// The new element's single reference passes to the caller.
HRESULT new_element(HWND hwnd, IUIAutomationElement** out) {
  if (out == nullptr) return E_POINTER;
  *out = reinterpret_cast<IUIAutomationElement*>(make(element_vtable(), hwnd));
  return S_OK;
}

HWND hwnd_of(IUIAutomationElement* e) {
  return self<IUIAutomationElementVtbl>(e)->hwnd;
}

HRESULT STDMETHODCALLTYPE element_qi(IUIAutomationElement* e, REFIID iid, void** out) {
  return query_interface_of<IUIAutomationElementVtbl>(e, iid, out, kIidElement);
}

HRESULT STDMETHODCALLTYPE element_name(IUIAutomationElement* e, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  const HWND hwnd = hwnd_of(e);
  if (hwnd == nullptr) {
    *out = SysAllocString(L"Desktop 1");
    return S_OK;
  }
  if (!IsWindow(hwnd)) return kElementNotAvailable;
  // If WM_GETTEXTLENGTH fails, length stays 0 and the buffer holds only the terminator, so the
  // name comes back empty.
  DWORD_PTR length = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &length);
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  // WM_GETTEXT copies at most size − 1 characters plus a terminator and reports the count without
  // it, so the resize drops the terminator: for "OK", length 2, buffer 3, copied 2.
  SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, kMessageTimeoutMs, &copied);
  text.resize(copied);
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE element_control_type(IUIAutomationElement* e, CONTROLTYPEID* out) {
  if (out == nullptr) return E_POINTER;
  const HWND hwnd = hwnd_of(e);
  // A null window is the root, which never stops being available.
  if (hwnd != nullptr && !IsWindow(hwnd)) return kElementNotAvailable;
  *out = control_type_of(hwnd);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE element_rect(IUIAutomationElement* e, RECT* out) {
  if (out == nullptr) return E_POINTER;
  const HWND hwnd = hwnd_of(e);
  if (hwnd == nullptr) {
    // The root covers the virtual screen, all monitors together: two 1920x1080 monitors side by
    // side starting at 0,0 give 0,0,3840,1080.
    const int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
    *out = RECT{x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                y + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    return S_OK;
  }
  // GetWindowRect fails for a destroyed window, which is reported as an element no longer
  // available.
  return GetWindowRect(hwnd, out) ? S_OK : kElementNotAvailable;
}

HRESULT STDMETHODCALLTYPE element_enabled(IUIAutomationElement* e, BOOL* out) {
  if (out == nullptr) return E_POINTER;
  const HWND hwnd = hwnd_of(e);
  if (hwnd != nullptr && !IsWindow(hwnd)) return kElementNotAvailable;
  *out = hwnd == nullptr || IsWindowEnabled(hwnd);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE element_pattern(IUIAutomationElement* e, PATTERNID id, IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  const HWND hwnd = hwnd_of(e);
  // The root offers no patterns.
  if (hwnd == nullptr) return S_OK;
  const CONTROLTYPEID type = control_type_of(hwnd);
  // Invoke is offered only for windows typed Button and Value only for windows typed Edit; since
  // top-level windows are typed Window, a top-level window offers neither.
  if (id == UIA_InvokePatternId && type == UIA_ButtonControlTypeId) {
    *out = reinterpret_cast<IUnknown*>(make(invoke_vtable(), hwnd));
  } else if (id == UIA_ValuePatternId && type == UIA_EditControlTypeId) {
    *out = reinterpret_cast<IUnknown*>(make(value_vtable(), hwnd));
  }
  return S_OK;  // an unsupported pattern is success without an object
}

const IUIAutomationElementVtbl* element_vtable() {
  static const IUIAutomationElementVtbl vtbl = [] {
    auto v = base_vtable<IUIAutomationElementVtbl>(element_qi);
    v.get_CurrentName = element_name;
    v.get_CurrentControlType = element_control_type;
    v.get_CurrentBoundingRectangle = element_rect;
    v.get_CurrentIsEnabled = element_enabled;
    v.GetCurrentPattern = element_pattern;
    return v;
  }();
  return &vtbl;
}

// ---- the control view walker ----

HRESULT element_or_none(HWND hwnd, IUIAutomationElement** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // A null window means there is no element: success with a null result, which ends a child or
  // sibling walk.
  return hwnd == nullptr ? S_OK : new_element(hwnd, out);
}

HRESULT STDMETHODCALLTYPE walker_qi(IUIAutomationTreeWalker* w, REFIID iid, void** out) {
  return query_interface_of<IUIAutomationTreeWalkerVtbl>(w, iid, out, kIidTreeWalker);
}

HRESULT STDMETHODCALLTYPE walker_first_child(IUIAutomationTreeWalker*, IUIAutomationElement* e,
                                             IUIAutomationElement** out) {
  if (e == nullptr) return E_INVALIDARG;
  const HWND hwnd = hwnd_of(e);
  if (hwnd != nullptr && !IsWindow(hwnd)) return kElementNotAvailable;
  // For the root, the children are the top-level windows. GW_CHILD gives the topmost child, and
  // first_visible skips hidden ones, so the first child is the highest visible window in z-order.
  return element_or_none(first_visible(GetWindow(hwnd ? hwnd : GetDesktopWindow(), GW_CHILD)), out);
}

HRESULT STDMETHODCALLTYPE walker_next_sibling(IUIAutomationTreeWalker*, IUIAutomationElement* e,
                                              IUIAutomationElement** out) {
  if (e == nullptr) return E_INVALIDARG;
  const HWND hwnd = hwnd_of(e);
  if (hwnd == nullptr) return element_or_none(nullptr, out);  // the root has no siblings
  if (!IsWindow(hwnd)) return kElementNotAvailable;
  // The next sibling is the next visible window below this one in z-order under the same parent,
  // or none at the end.
  return element_or_none(first_visible(GetWindow(hwnd, GW_HWNDNEXT)), out);
}

const IUIAutomationTreeWalkerVtbl* walker_vtable() {
  static const IUIAutomationTreeWalkerVtbl vtbl = [] {
    auto v = base_vtable<IUIAutomationTreeWalkerVtbl>(walker_qi);
    v.GetFirstChildElement = walker_first_child;
    v.GetNextSiblingElement = walker_next_sibling;
    return v;
  }();
  return &vtbl;
}

// ---- the automation object ----

HRESULT STDMETHODCALLTYPE automation_qi(IUIAutomation* a, REFIID iid, void** out) {
  return query_interface_of<IUIAutomationVtbl>(a, iid, out, kIidIUIAutomation);
}

// The root is an element with no window.
HRESULT STDMETHODCALLTYPE automation_root(IUIAutomation*, IUIAutomationElement** out) {
  return new_element(nullptr, out);
}

HRESULT STDMETHODCALLTYPE automation_from_handle(IUIAutomation*, UIA_HWND hwnd,
                                                 IUIAutomationElement** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // A handle that no longer names a window is refused rather than wrapped.
  if (!IsWindow(static_cast<HWND>(hwnd))) return kElementNotAvailable;
  return new_element(static_cast<HWND>(hwnd), out);
}

HRESULT STDMETHODCALLTYPE automation_from_point(IUIAutomation*, POINT point,
                                                IUIAutomationElement** out) {
  if (out == nullptr) return E_POINTER;
  // A point over no window gives null, and new_element turns that into the root element.
  return new_element(WindowFromPoint(point), out);  // no window: the root
}

HRESULT STDMETHODCALLTYPE automation_control_view_walker(IUIAutomation*,
                                                         IUIAutomationTreeWalker** out) {
  if (out == nullptr) return E_POINTER;
  *out = reinterpret_cast<IUIAutomationTreeWalker*>(make(walker_vtable(), nullptr));
  return S_OK;
}

const IUIAutomationVtbl* automation_vtable() {
  static const IUIAutomationVtbl vtbl = [] {
    auto v = base_vtable<IUIAutomationVtbl>(automation_qi);
    v.GetRootElement = automation_root;
    v.ElementFromHandle = automation_from_handle;
    v.ElementFromPoint = automation_from_point;
    v.get_ControlViewWalker = automation_control_view_walker;
    return v;
  }();
  return &vtbl;
}

// ---- class factory ----

HRESULT STDMETHODCALLTYPE factory_qi(IClassFactory* f, REFIID iid, void** out) {
  return query_interface_of<IClassFactoryVtbl>(f, iid, out, IID_IClassFactory);
}

HRESULT STDMETHODCALLTYPE factory_create(IClassFactory*, IUnknown* outer, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Aggregation is not supported.
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  auto* automation = make(automation_vtable(), nullptr);
  // On success, QueryInterface adds its own reference and the release below drops the one from
  // make, so the caller ends up holding the only reference; on failure the release deletes the
  // object.
  const HRESULT hr = automation_qi(reinterpret_cast<IUIAutomation*>(automation), iid, out);
  release<IUIAutomationVtbl>(automation);
  return hr;
}

// Locking has no effect; whether the DLL can unload depends only on g_objects.
HRESULT STDMETHODCALLTYPE factory_lock(IClassFactory*, BOOL) {
  return S_OK;
}

const IClassFactoryVtbl* factory_vtable() {
  static const IClassFactoryVtbl vtbl = [] {
    auto v = base_vtable<IClassFactoryVtbl>(factory_qi);
    v.CreateInstance = factory_create;
    v.LockServer = factory_lock;
    return v;
  }();
  return &vtbl;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Only the CUIAutomation8 class is served.
  if (!IsEqualGUID(clsid, kClsidCUIAutomation8)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = make(factory_vtable(), nullptr);
  // The same handover as in factory_create: on success the caller keeps the only reference, and on
  // failure the factory is deleted.
  const HRESULT hr = factory_qi(reinterpret_cast<IClassFactory*>(factory), iid, out);
  release<IClassFactoryVtbl>(factory);
  return hr;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  // S_FALSE keeps COM from unloading the DLL while any object created here is alive.
  return g_objects.load() == 0 ? S_OK : S_FALSE;
}
