/*
 * Declares the WinRT text-recognition interfaces as abstract structs whose pure virtual methods
 * line up with the COM vtable slots. Pointers obtained from RoGetActivationFactory with the
 * interface id below can therefore be called directly. Control flows from the engine statics,
 * which create an engine, to the engine's asynchronous RecognizeAsync, then to a result holding a
 * vector view of lines, each of which holds a view of words with text and a float box. HString
 * owns the HSTRINGs these methods hand out.
 */
#pragma once
// The Windows.Media.Ocr interfaces, which the mingw-w64 headers lack: declared from their
// documented interface ids and method order (each after IInspectable's three methods).
#include <inspectable.h>
#include <windows.globalization.h>
#include <windows.graphics.imaging.h>

#include <utility>

// COM objects are released, never deleted through these bases.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace orvik::win32::winrt_ocr {

struct OcrRect {
  // Four floats in the recogniser's pixel units; the field order must match the WinRT struct that
  // get_BoundingRect fills.
  FLOAT X, Y, Width, Height;
};

struct IOcrWord : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_BoundingRect(OcrRect* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* value) = 0;
};

// IVectorView<T>, the methods used here and the layout of the rest.
template <class T>
struct IVectorView : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, T** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE IndexOf(T* value, UINT32* index, boolean* found) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMany(UINT32 start, UINT32 capacity, T** items,
                                            UINT32* actual) = 0;
};

struct IOcrLine : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Words(IVectorView<IOcrWord>** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* value) = 0;
};

struct IOcrResult : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Lines(IVectorView<IOcrLine>** value) = 0;
  // Typed loosely as IInspectable; only its position matters, because it keeps get_Text in the
  // right slot.
  virtual HRESULT STDMETHODCALLTYPE get_TextAngle(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* value) = 0;
};

// IAsyncOperation<OcrResult>; completion is read through its IAsyncInfo.
struct IOcrResultOperation : public IInspectable {
  // The handler parameters are reduced to IUnknown because these slots are never called; they only
  // place GetResults third.
  virtual HRESULT STDMETHODCALLTYPE put_Completed(IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Completed(IUnknown** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResults(IOcrResult** results) = 0;
};

struct IOcrEngine : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE RecognizeAsync(
      ABI::Windows::Graphics::Imaging::ISoftwareBitmap* bitmap, IOcrResultOperation** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_RecognizerLanguage(ABI::Windows::Globalization::ILanguage** value) = 0;
};

struct IOcrEngineStatics : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_MaxImageDimension(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AvailableRecognizerLanguages(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  IsLanguageSupported(ABI::Windows::Globalization::ILanguage* language, boolean* supported) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  TryCreateFromLanguage(ABI::Windows::Globalization::ILanguage* language, IOcrEngine** engine) = 0;
  // Being last, this slot's position depends on the four methods declared before it.
  virtual HRESULT STDMETHODCALLTYPE TryCreateFromUserProfileLanguages(IOcrEngine** engine) = 0;
};

#pragma GCC diagnostic pop

// {5BFFA85A-3384-3540-9940-699120D428A8}
inline constexpr IID kIidOcrEngineStatics = {
    0x5BFFA85A, 0x3384, 0x3540, {0x99, 0x40, 0x69, 0x91, 0x20, 0xD4, 0x28, 0xA8}};

// An HSTRING owned by this object.
class HString {
 public:
  HString() = default;
  // WindowsDeleteString accepts null, so an HString that was never filled is released without a
  // check.
  ~HString() { WindowsDeleteString(value_); }
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  HSTRING get() const { return value_; }
  // Frees any current string before handing out the slot, so reusing an HString as an out
  // parameter does not leak.
  HSTRING* put() {
    WindowsDeleteString(std::exchange(value_, nullptr));
    return &value_;
  }

 private:
  HSTRING value_ = nullptr;
};

}  // namespace orvik::win32::winrt_ocr
