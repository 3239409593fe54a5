// Windows.Media.Ocr through raw WinRT interfaces.
#include <asyncinfo.h>
#include <roapi.h>
#include <robuffer.h>
#include <windows.storage.streams.h>
#include <winstring.h>

#include <cstring>
#include <thread>

#include "core/ocr/ocr.hpp"
#include "core/ocr/win32/winrt_ocr.hpp"
#include "core/text/unicode.hpp"
#include "core/win32/handles.hpp"

namespace orvik::ocr {
namespace {

using win32::ComPtr;
using win32::winrt_ocr::HString;
namespace wr = win32::winrt_ocr;
namespace imaging = ABI::Windows::Graphics::Imaging;
namespace streams = ABI::Windows::Storage::Streams;
namespace globalization = ABI::Windows::Globalization;

// The result CoInitializeEx gives when the thread already belongs to another kind of apartment;
// nothing was joined then, so join_ocr_apartment reports false and nothing is left afterwards.
constexpr uint32_t kRpcChangedMode = 0x80010106;

// HRESULTs are stored in CoreError as their unsigned bit pattern.
uint32_t code(HRESULT hr) {
  return static_cast<uint32_t>(hr);
}

// Makes an HSTRING from the class name and asks for the factory of the requested interface; the
// HString frees the name on return, and the factory reference goes to the caller's out pointer.
template <class T>
HRESULT activation_factory(const wchar_t* class_name, REFIID iid, T** factory) {
  HString name;
  const HRESULT hr =
      WindowsCreateString(class_name, static_cast<UINT32>(wcslen(class_name)), name.put());
  if (FAILED(hr)) return hr;
  return RoGetActivationFactory(name.get(), iid, reinterpret_cast<void**>(factory));
}

std::string utf8_of(const HString& s) {
  UINT32 length = 0;
  const wchar_t* raw = WindowsGetStringRawBuffer(s.get(), &length);
  if (raw == nullptr) return {};
  // Converts by the reported length rather than stopping at a terminator.
  return text::utf16_to_utf8({reinterpret_cast<const char16_t*>(raw), length});
}

CoreResult<ComPtr<imaging::ISoftwareBitmap>> software_bitmap_from_bgra(
    const std::vector<uint8_t>& bytes, int32_t width, int32_t height) {
  // WinRT buffer sizes are UINT32, so larger images are refused before the narrowing cast.
  if (bytes.size() > UINT32_MAX) return Err(CoreError::win32(0, "Buffer::Create"));
  const auto size = static_cast<UINT32>(bytes.size());
  ComPtr<streams::IBufferFactory> buffers;
  HRESULT hr = activation_factory(RuntimeClass_Windows_Storage_Streams_Buffer,
                                  __uuidof(streams::IBufferFactory), buffers.GetAddressOf());
  ComPtr<streams::IBuffer> buffer;
  // Each step runs only after the previous one succeeded, so a single check reports whichever of
  // the two failed.
  if (SUCCEEDED(hr)) hr = buffers->Create(size, buffer.GetAddressOf());
  if (FAILED(hr)) return Err(CoreError::win32(code(hr), "Buffer::Create"));
  if (!buffer) return Err(CoreError::win32(0, "Buffer::Create"));
  // A newly created buffer has capacity but zero length; setting the length makes all its bytes
  // count as content for CreateCopyFromBuffer.
  hr = buffer->put_Length(size);
  if (FAILED(hr)) return Err(CoreError::win32(code(hr), "Buffer::SetLength"));
  // IBufferByteAccess exposes the buffer's raw storage, so the pixels can be copied straight in.
  ComPtr<Windows::Storage::Streams::IBufferByteAccess> access;
  hr = buffer.As(&access);
  if (FAILED(hr)) return Err(CoreError::win32(code(hr), "Buffer cast IBufferByteAccess"));
  if (!access) return Err(CoreError::win32(0x80004003, "Buffer cast IBufferByteAccess"));
  byte* storage = nullptr;
  hr = access->Buffer(&storage);
  if (FAILED(hr)) return Err(CoreError::win32(code(hr), "IBufferByteAccess::Buffer"));
  if (storage == nullptr) return Err(CoreError::win32(0, "IBufferByteAccess::Buffer"));
  // Skipping the copy at size 0 avoids handing memcpy the data pointer of an empty vector.
  if (size != 0) std::memcpy(storage, bytes.data(), size);

  ComPtr<imaging::ISoftwareBitmapStatics> bitmaps;
  hr = activation_factory(RuntimeClass_Windows_Graphics_Imaging_SoftwareBitmap,
                          __uuidof(imaging::ISoftwareBitmapStatics), bitmaps.GetAddressOf());
  ComPtr<imaging::ISoftwareBitmap> bitmap;
  if (SUCCEEDED(hr)) {
    // The bitmap takes a copy of the buffer's pixels, so the buffer may be released when this
    // function returns.
    hr = bitmaps->CreateCopyFromBuffer(buffer.Get(), imaging::BitmapPixelFormat_Bgra8, width,
                                       height, bitmap.GetAddressOf());
  }
  if (FAILED(hr)) return Err(CoreError::win32(code(hr), "CreateCopyFromBuffer"));
  if (!bitmap) return Err(CoreError::win32(0, "CreateCopyFromBuffer"));
  return bitmap;
}

// Tries the user's profile languages first and falls back to en-US. A TryCreate call can succeed
// yet return no engine, so a null engine is also treated as failure.
CoreResult<ComPtr<wr::IOcrEngine>> create_engine() {
  ComPtr<wr::IOcrEngineStatics> engines;
  HRESULT hr = activation_factory(L"Windows.Media.Ocr.OcrEngine", wr::kIidOcrEngineStatics,
                                  engines.GetAddressOf());
  if (FAILED(hr)) return Err(CoreError::win32(code(hr), "OcrEngine::TryCreate"));
  ComPtr<wr::IOcrEngine> engine;
  hr = engines->TryCreateFromUserProfileLanguages(engine.GetAddressOf());
  if (SUCCEEDED(hr) && engine) return engine;
  // Clears whatever the first attempt left before the out pointer is reused.
  engine.Reset();
  ComPtr<globalization::ILanguageFactory> languages;
  hr = activation_factory(RuntimeClass_Windows_Globalization_Language,
                          __uuidof(globalization::ILanguageFactory), languages.GetAddressOf());
  ComPtr<globalization::ILanguage> language;
  if (SUCCEEDED(hr)) {
    HString tag;
    // 5 is the tag's length in UTF-16 units, not counting a terminator.
    hr = WindowsCreateString(L"en-US", 5, tag.put());
    if (SUCCEEDED(hr)) hr = languages->CreateLanguage(tag.get(), language.GetAddressOf());
  }
  if (SUCCEEDED(hr) && language)
    hr = engines->TryCreateFromLanguage(language.Get(), engine.GetAddressOf());
  if (FAILED(hr)) return Err(CoreError::win32(code(hr), "OcrEngine::TryCreate"));
  // A missing language or engine after successful calls is reported with code 0.
  if (!language || !engine) return Err(CoreError::win32(0, "OcrEngine::TryCreate"));
  return engine;
}

// Blocks until the operation leaves the Started state (no time limit: the caller bounds it).
CoreResult<ComPtr<wr::IOcrResult>> wait_for_result(wr::IOcrResultOperation* operation) {
  ComPtr<::IAsyncInfo> info;
  HRESULT hr = operation->QueryInterface(__uuidof(::IAsyncInfo),
                                         reinterpret_cast<void**>(info.GetAddressOf()));
  if (FAILED(hr)) return Err(CoreError::win32(code(hr), "IAsyncOperation::get"));
  ::AsyncStatus status = ::AsyncStatus::Started;
  // Polls every 2 ms instead of registering a Completed handler; the status is read through
  // IAsyncInfo because the operation interface declared here has no status method.
  while (SUCCEEDED(hr = info->get_Status(&status)) && status == ::AsyncStatus::Started) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (FAILED(hr)) return Err(CoreError::win32(code(hr), "IAsyncOperation::get"));
  if (status != ::AsyncStatus::Completed) {
    // Any other final status that is not Error, such as cancellation, reports E_ABORT; Error
    // reports the operation's own code when it can be read.
    HRESULT error = E_ABORT;
    if (status == ::AsyncStatus::Error) info->get_ErrorCode(&error);
    return Err(CoreError::win32(code(error), "IAsyncOperation::get"));
  }
  ComPtr<wr::IOcrResult> result;
  hr = operation->GetResults(result.GetAddressOf());
  if (FAILED(hr)) return Err(CoreError::win32(code(hr), "IAsyncOperation::get"));
  if (!result) return Err(CoreError::win32(0, "IAsyncOperation::get"));
  return result;
}

CoreResult<std::vector<OcrWord>> recognize_words(imaging::ISoftwareBitmap* bitmap) {
  // A new engine is created for every recognition.
  CoreResult<ComPtr<wr::IOcrEngine>> engine = create_engine();
  if (!engine) return Err(std::move(engine).error());
  ComPtr<wr::IOcrResultOperation> operation;
  HRESULT hr = engine.value()->RecognizeAsync(bitmap, operation.GetAddressOf());
  if (FAILED(hr)) return Err(CoreError::win32(code(hr), "RecognizeAsync"));
  if (!operation) return Err(CoreError::win32(0, "RecognizeAsync"));
  CoreResult<ComPtr<wr::IOcrResult>> result = wait_for_result(operation.Get());
  if (!result) return Err(std::move(result).error());

  ComPtr<wr::IVectorView<wr::IOcrLine>> lines;
  hr = result.value()->get_Lines(lines.GetAddressOf());
  if (FAILED(hr) || !lines) return Err(CoreError::win32(code(hr), "OcrResult::Lines"));
  UINT32 line_count = 0;
  hr = lines->get_Size(&line_count);
  if (FAILED(hr)) return Err(CoreError::win32(code(hr), "Lines::Size"));
  std::vector<OcrWord> out;
  // Flattens the words line by line in the recogniser's order; any failed accessor fails the whole
  // recognition and discards the words already read.
  for (UINT32 i = 0; i < line_count; ++i) {
    ComPtr<wr::IOcrLine> line;
    hr = lines->GetAt(i, line.GetAddressOf());
    if (FAILED(hr) || !line) return Err(CoreError::win32(code(hr), "Lines::GetAt"));
    ComPtr<wr::IVectorView<wr::IOcrWord>> words;
    hr = line->get_Words(words.GetAddressOf());
    if (FAILED(hr) || !words) return Err(CoreError::win32(code(hr), "Line::Words"));
    UINT32 word_count = 0;
    hr = words->get_Size(&word_count);
    if (FAILED(hr)) return Err(CoreError::win32(code(hr), "Words::Size"));
    for (UINT32 j = 0; j < word_count; ++j) {
      ComPtr<wr::IOcrWord> word;
      hr = words->GetAt(j, word.GetAddressOf());
      if (FAILED(hr) || !word) return Err(CoreError::win32(code(hr), "Words::GetAt"));
      HString text;
      hr = word->get_Text(text.put());
      if (FAILED(hr)) return Err(CoreError::win32(code(hr), "Word::Text"));
      wr::OcrRect box{};
      hr = word->get_BoundingRect(&box);
      if (FAILED(hr)) return Err(CoreError::win32(code(hr), "Word::BoundingRect"));
      // Boxes are relative to the bitmap; ocr_region shifts them to screen positions afterwards.
      out.push_back({utf8_of(text), box_from_float(box.X, box.Y, box.Width, box.Height)});
    }
  }
  return out;
}

}  // namespace

// True means this call initialised COM on the thread (S_OK or S_FALSE, both of which
// CoUninitialize counts), so leave_ocr_apartment must balance it.
CoreResult<bool> join_ocr_apartment() {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (code(hr) == kRpcChangedMode) return false;
  if (FAILED(hr)) return Err(CoreError::win32(code(hr), "CoInitializeEx(MTA) for OCR thread"));
  return true;
}

void leave_ocr_apartment() {
  CoUninitialize();
}

// Builds the bitmap first, so a bitmap failure stops before any engine is created.
CoreResult<std::vector<OcrWord>> recognize_bgra(const std::vector<uint8_t>& bgra, int32_t width,
                                                int32_t height) {
  CoreResult<ComPtr<imaging::ISoftwareBitmap>> bitmap =
      software_bitmap_from_bgra(bgra, width, height);
  if (!bitmap) return Err(std::move(bitmap).error());
  return recognize_words(bitmap.value().Get());
}

}  // namespace orvik::ocr
