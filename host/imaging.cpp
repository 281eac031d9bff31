// Picture files for plughost: PNG and BMP through the system's imaging component (WIC).
#include "host/imaging.h"
#include <windows.h>
#include <wincodec.h>
#include <cstring>

namespace imaging {
namespace {

// Converts UTF-8 to UTF-16 in two calls: the first only measures, the second fills. The length of
// -1 makes both calls count the terminating zero, so "ab" gives n = 3 and the final resize trims
// the string to 2. An empty input and a failed conversion both come back as an empty string.
std::wstring wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  if (n <= 0) return L"";
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], n);
  w.resize(n - 1);
  return w;
}

// Releases a COM reference at the end of its scope.
template <typename T> struct Com {
  // Starts null, so a scope left before the object was created releases nothing. Copying is
  // deleted because two holders of one pointer would each release it.
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() { if (p) p->Release(); }
  // Gives the address that COM creation calls write to. It doesn't release a pointer already held,
  // so pass it only while p is null.
  T** out() { return &p; }
  T* operator->() const { return p; }
};

// COM for this thread, as long as one read or write lasts.
struct Apartment {
  // CoInitializeEx also succeeds, with S_FALSE, when the thread already has COM in this mode, and
  // that call must be balanced too. If the thread is in another mode the call fails and must not
  // be balanced, hence the test in the destructor.
  HRESULT hr;
  Apartment() : hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~Apartment() { if (SUCCEEDED(hr)) CoUninitialize(); }
};

// Depending on the Windows version targeted, the SDK headers map the first class id to a newer
// factory that older systems lack; the second id names the original one.
bool factory(Com<IWICImagingFactory>& f) {
  if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                 reinterpret_cast<void**>(f.out()))))
    return true;
  return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory1, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    reinterpret_cast<void**>(f.out())));
}

// Ignores case in s only, so tail must be given in lower case. For "A.PNG" and ".png", n is 4 and
// the comparison starts at index 1. The cast matters because tolower is undefined for negative
// char values.
bool endsWith(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
  return true;
}

// Larger pictures than this are refused before any pixel memory is taken.
constexpr uint64_t kMaxPixels = 1ull << 28;
// Both limits apply: 65536 x 4096 is exactly 2^28 pixels and passes, while 65536 x 4097 is
// refused.
constexpr UINT kMaxSide = 1u << 16;

}  // namespace

bool read(const std::string& path, Image& out, std::string& why) {
  std::wstring w = wide(path);
  DWORD attributes = GetFileAttributesW(w.c_str());
  if (w.empty() || attributes == INVALID_FILE_ATTRIBUTES) {
    why = "file not found";
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    why = "a folder, not a picture file";
    return false;
  }
  // Declared ahead of every COM holder: locals are destroyed in reverse order, so all interfaces
  // are released before CoUninitialize runs. write() relies on the same order.
  Apartment com;
  Com<IWICImagingFactory> f;
  if (!factory(f)) {
    why = "the system's imaging component is not available";
    return false;
  }
  Com<IWICBitmapDecoder> decoder;
  HRESULT hr = f->CreateDecoderFromFilename(w.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                            decoder.out());
  if (FAILED(hr)) {
    why = hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? "file not found"
        : hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)  ? "file cannot be opened (access denied)"
                                                         : "not a picture (no decoder recognises the file)";
    return false;
  }
  Com<IWICBitmapFrameDecode> frame;
  Com<IWICFormatConverter> converter;
  UINT width = 0, height = 0;
  // Only frame 0 is read, so further frames of a multi-frame file are ignored.
  if (FAILED(decoder->GetFrame(0, frame.out())) || FAILED(frame->GetSize(&width, &height))) {
    why = "not a picture (the file holds no readable frame)";
    return false;
  }
  // The product is taken in 64 bits because 65536 x 65536 would wrap to 0 in 32.
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
      static_cast<uint64_t>(width) * height > kMaxPixels) {
    why = "picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is too large or empty";
    return false;
  }
  // 32bppBGR stores blue, green, red and an unused byte, which a little-endian uint32_t reads as
  // 0x00RRGGBB.
  if (FAILED(f->CreateFormatConverter(converter.out())) ||
      FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom))) {
    why = "not a picture (its pixel format cannot be converted)";
    return false;
  }
  // Failures before this point leave out untouched; a failed CopyPixels leaves it resized, with
  // contents not to be used.
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.pixels.assign(static_cast<size_t>(width) * height, 0);
  // Rows are packed without padding. The pixel limit keeps the byte count at 2^30 or less, within
  // a UINT.
  if (FAILED(converter->CopyPixels(nullptr, width * 4, width * 4 * height,
                                   reinterpret_cast<BYTE*>(out.pixels.data())))) {
    why = "not a picture (its pixels cannot be decoded)";
    return false;
  }
  // The fourth byte is the picture's own, not the file's: a colour operation writes 0 there.
  for (uint32_t& p : out.pixels) p &= 0x00FFFFFFu;
  return true;
}

bool write(const std::string& path, const Image& image, std::string& why) {
  // Chosen from the name before anything is opened, so an unsupported ending creates no file.
  const GUID* container = endsWith(path, ".png") ? &GUID_ContainerFormatPng
                        : endsWith(path, ".bmp") ? &GUID_ContainerFormatBmp
                                                 : nullptr;
  if (!container) {
    why = "the output file must end in .png or .bmp";
    return false;
  }
  // The encoder reads stride times height bytes straight from the vector, so its size must match
  // the dimensions exactly.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height) {
    why = "no picture to write";
    return false;
  }
  Apartment com;
  Com<IWICImagingFactory> f;
  if (!factory(f)) {
    why = "the system's imaging component is not available";
    return false;
  }
  std::wstring w = wide(path);
  Com<IWICStream> stream;
  Com<IWICBitmapEncoder> encoder;
  Com<IWICBitmapFrameEncode> frame;
  Com<IPropertyBag2> options;
  if (FAILED(f->CreateStream(stream.out())) || FAILED(stream->InitializeFromFilename(w.c_str(), GENERIC_WRITE))) {
    why = "cannot create the file";
    return false;
  }
  // In and out: SetPixelFormat replaces this with the layout the encoder will really use, which
  // decides the branch below.
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
  UINT stride = static_cast<UINT>(image.width) * 4;
  // The order is required by WIC, and || stops at the first failure, so no step uses an object
  // that wasn't created. The options go back to Initialize unchanged, which keeps the encoder's
  // defaults.
  if (FAILED(f->CreateEncoder(*container, nullptr, encoder.out())) ||
      FAILED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(frame.out(), options.out())) || FAILED(frame->Initialize(options.p)) ||
      FAILED(frame->SetSize(image.width, image.height)) || FAILED(frame->SetPixelFormat(&format))) {
    why = "the imaging component cannot encode this format";
    return false;
  }
  // The encoder may pick another layout (24 bits); the pixels are then converted to it.
  Com<IWICBitmap> bitmap;
  Com<IWICFormatConverter> converter;
  HRESULT hr;
  // const_cast is needed only because the WIC parameters are non-const pointers; the pixels are
  // input here.
  if (IsEqualGUID(format, GUID_WICPixelFormat32bppBGR)) {
    hr = frame->WritePixels(image.height, stride, stride * image.height,
                            reinterpret_cast<BYTE*>(const_cast<uint32_t*>(image.pixels.data())));
  } else {
    hr = f->CreateBitmapFromMemory(image.width, image.height, GUID_WICPixelFormat32bppBGR, stride,
                                   stride * image.height,
                                   reinterpret_cast<BYTE*>(const_cast<uint32_t*>(image.pixels.data())),
                                   bitmap.out());
    // Each step runs only if the one before succeeded, so hr keeps the first failure for the check
    // below.
    if (SUCCEEDED(hr)) hr = f->CreateFormatConverter(converter.out());
    if (SUCCEEDED(hr))
      hr = converter->Initialize(bitmap.p, format, WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom);
    if (SUCCEEDED(hr)) hr = frame->WriteSource(converter.p, nullptr);
  }
  // The frame must be committed before the encoder, whose own commit completes the file.
  if (FAILED(hr) || FAILED(frame->Commit()) || FAILED(encoder->Commit())) {
    why = "the picture could not be encoded";
    return false;
  }
  return true;
}

}  // namespace imaging
