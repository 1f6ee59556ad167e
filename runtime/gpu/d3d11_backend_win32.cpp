// The Direct3D 11 backend: GS memory on the graphics card at 1x to 4x internal resolution,
// the frame's commands as compute dispatches of the shared rasteriser core, and the picture
// shown in the main window through a DXGI swap chain. d3d11.dll, dxgi.dll and the HLSL
// compiler are looked up at run time, so the program starts where any of them is missing.
#include <windows.h>
#include <d3d11_1.h>
#include <d3dcommon.h>
#include <dxgi1_2.h>
#include <mmsystem.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/host_time.h"
#include "runtime/core/log.h"
#include "runtime/core/timed_sections.h"
#include "runtime/gpu/backends.h"
#include "runtime/gpu/d3d11_common.h"
#include "runtime/gpu/gsgpu_source.h"
#include "runtime/gpu/hd_textures.h"
#include "runtime/gpu/loading_screen.h"
#include "runtime/gpu/renderer.h"
#include "runtime/graphics/display.h"
#include "runtime/graphics/gs.h"
#include "runtime/host/overlay.h"
#include "runtime/host/settings.h"
#include "runtime/host/window.h"

namespace gm3 {
namespace {

using namespace d3d11;

using CreateDeviceFn = HRESULT(WINAPI*)(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT,
                                        UINT, ID3D11Device**, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**);
using CreateFactoryFn = HRESULT(WINAPI*)(REFIID, void**);
using D3DCompileFn = HRESULT(WINAPI*)(const void*, SIZE_T, const char*, const D3D_SHADER_MACRO*, ID3DInclude*,
                                      const char*, const char*, UINT, UINT, ID3DBlob**, ID3DBlob**);

// Bytes of GS memory at 1x. A buffer at scale n holds n * n samples for each word, so 4x needs 16
// times this, 64 MB.
constexpr uint32_t kGsBytes = 4194304;
// Counted in words, unlike kGsBytes: the buffer made from it takes four times this many bytes, 16
// MB.
constexpr uint32_t kScratchWords = 4194304;

// Process-wide: device loss is reported once, slow frames once a second.
bool g_device_lost_reported = false;
uint64_t g_last_slow_report_us = 0;

// Takes the pointer by reference and nulls it, so a second release does nothing. The failure paths
// and the destructor rely on this when only some of the objects exist.
template <class T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The length -1 converts up to and including the terminator. A name that does not fit the buffer
// in UTF-8 fails the conversion and gives an empty string, which cannot match a configured adapter
// name.
std::string utf8_description(const wchar_t* text) {
  char buffer[128] = {};
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr) <= 0) return {};
  return buffer;
}

// The include handler: the one file the compute program includes, from the program itself.
class EmbeddedInclude final : public ID3DInclude {
 public:
  // Hands the compiler a pointer into the embedded text, not a copy, which is why Close has
  // nothing to free. Any other include name fails the compile.
  HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE, const char* name, const void*, const void** data,
                                 UINT* bytes) override {
    if (!name || std::strcmp(name, kGsgpuSharedName) != 0) return E_FAIL;
    const std::string_view core = gsgpu_shared_source();
    *data = core.data();
    *bytes = static_cast<UINT>(core.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close(const void*) override { return S_OK; }
};

// What the compile callback receives as its user pointer. The include handler keeps no state, so
// one instance can serve several compiles at once.
struct Compiler {
  D3DCompileFn compile = nullptr;
  EmbeddedInclude include;
};

// The callback the shader build calls for each entry point. `code` is written only on success;
// `errors` is also filled when the compiler leaves messages beside a good result, so text in it
// does not mean failure.
bool compile_with_d3dcompiler(void* user, std::string_view source, const char* entry, const char* target,
                              std::vector<uint8_t>* code, std::string* errors) {
  auto* c = static_cast<Compiler*>(user);
  // The list ends at the pair of nulls; the compiler reads on until it finds one.
  const D3D_SHADER_MACRO macros[] = {{kDynamicResMacro, "1"}, {nullptr, nullptr}};
  ID3DBlob* blob = nullptr;
  ID3DBlob* error = nullptr;
  const HRESULT hr = c->compile(source.data(), source.size(), kSourceName, macros, &c->include, entry, target, 0, 0,
                                &blob, &error);
  if (error) {
    errors->assign(static_cast<const char*>(error->GetBufferPointer()), error->GetBufferSize());
    while (!errors->empty() && errors->back() == '\0') errors->pop_back();
    error->Release();
  }
  const bool ok = SUCCEEDED(hr) && blob && blob->GetBufferSize() > 0;
  if (ok) {
    // Copied out because the blob, which owns these bytes, is released just below.
    const auto* p = static_cast<const uint8_t*>(blob->GetBufferPointer());
    code->assign(p, p + blob->GetBufferSize());
  }
  release(blob);
  return ok;
}

// Messages of the main thread's queue while the start-up screens show.
void pump_messages(bool drop_system_keys) {
  // Empties the queue without waiting, for all windows of the calling thread. Without it the
  // window would count as hanging during a long shader build.
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    // The message has already been taken off the queue, so skipping the dispatch discards it for
    // good.
    if (drop_message_while_loading(m.message, m.wParam, drop_system_keys)) continue;
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

int64_t qpc() {
  LARGE_INTEGER v;
  QueryPerformanceCounter(&v);
  return v.QuadPart;
}
int64_t qpf() {
  LARGE_INTEGER v;
  QueryPerformanceFrequency(&v);
  return v.QuadPart;
}

// A dynamic structured buffer that is replaced when it gets too small. `capacity` counts elements
// of `stride` bytes, not bytes; 0 means there is no usable buffer. The strides are set once in
// create_gpu_resources, before the first upload.
struct UploadBuffer {
  ID3D11Buffer* buffer = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  uint32_t stride = 0;
  uint32_t capacity = 0;
};

// One GPU time measurement: two timestamps inside a disjoint query, which supplies the clock's
// frequency and tells whether the clock was steady. `pending` holds from the closing of the set
// until its results are read, and the set is not reused in between.
struct QuerySet {
  ID3D11Query* disjoint = nullptr;
  ID3D11Query* begin = nullptr;
  ID3D11Query* end = nullptr;
  bool pending = false;
};

// execute() runs a frame's commands as dispatches on GS memory, present() turns the displayed part
// of that memory into a texture, and present_picture() draws the texture and the overlay into the
// back buffer. GS memory keeps its contents between frames. All calls share one immediate context,
// whose bindings persist, so each step binds what it uses and clears what would clash with a later
// one.
class D3D11Backend final : public GpuBackend, public LoadingScreenTarget {
 public:
  // The scale is fixed before init_device because the resource setup reads it, and may lower it to
  // 1. A failed setup leaves a partly built object, which construct() deletes.
  explicit D3D11Backend(bool with_shaders) : with_shaders_(with_shaders) {
    s_ = static_cast<uint32_t>(std::clamp(gpu_render_scale(), 1, 4));
    ss_ = s_ * s_;
    r_ = s_;
    constructed_ = init_device();
  }
  ~D3D11Backend() override;
  bool constructed() const { return constructed_; }

  const char* name() const override { return "Direct3D 11 (GPU)"; }
  void execute(const GpuFrame& frame) override;
  void present(const DisplayDesc& desc, std::vector<uint32_t>* picture) override;
  // Takes effect at the next Present call; the swap chain need not be rebuilt.
  void set_vsync(bool on) override { vsync_ = on; }
  void configure(bool vsync, int filter, int scaling) override {
    vsync_ = vsync;
    filter_ = filter;
    scaling_ = scaling;
  }
  void set_sharpening(int level) override { sharpening_ = std::clamp(level, 0, 3); }
  void set_render_scale(int factor) override;
  bool set_fullscreen(bool on, int width, int height, int refresh_num, int refresh_den) override;
  void on_activate(bool active) override;
  // Draws the last display texture again with a current overlay. present() already shows its own
  // picture, so this does not touch GS memory.
  void end_frame() override { present_picture(); }
  // Time of the latest measurement that has come back, which is from an earlier frame; -1 until
  // the first one arrives.
  double gpu_ms() override { return last_gpu_ms_; }
  bool read_vram(std::vector<uint32_t>& words) override;
  void write_vram(const uint32_t* words) override;

  // LoadingScreenTarget
  bool has_back_buffer() const override { return rtv_ != nullptr; }
  int back_buffer_width() const override { return static_cast<int>(bb_w_); }
  int back_buffer_height() const override { return static_cast<int>(bb_h_); }
  void show_picture(const uint32_t* pixels) override;
  void play_sound(const std::vector<uint8_t>& wav) override;

 private:
  bool init_device();
  bool create_device(UINT flags);
  bool create_swap_chain();
  bool create_back_buffer_view();
  void track_window_size();
  bool build_shaders();
  void show_shader_progress(const std::atomic<int>& done, int total);
  void draw_plain_bar(ID3D11DeviceContext1* ctx1, float progress, uint32_t now);
  void loading_screen_step(int stage, float progress);
  bool create_gpu_resources();
  bool create_raw_buffer(uint32_t bytes, ID3D11Buffer** buffer, ID3D11UnorderedAccessView** view);
  ID3D11Buffer* create_constant_buffer(uint32_t bytes);
  void set_op_constants(const uint32_t (&v)[12]);
  void set_hd_constants(uint32_t s, uint32_t ss, uint32_t old_s, uint32_t old_ss);
  bool upload_buffer(UploadBuffer& b, const void* source, size_t count);
  bool upload_hd_texels();
  void rescale_gs_memory(uint32_t n);
  void adjust_dynamic_resolution();
  bool ensure_display_texture(uint32_t w, uint32_t h);
  void release_display_texture();
  void present_picture();
  void update_overlay_texture();
  void start_frame_timer();
  void start_gpu_timing();
  void collect_gpu_times();

  const bool with_shaders_;
  bool constructed_ = false;
  HWND hwnd_ = nullptr;
  HMODULE d3d11_dll_ = nullptr;

  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* ctx_ = nullptr;
  IDXGISwapChain* swap_ = nullptr;
  ID3D11RenderTargetView* rtv_ = nullptr;
  // Size of the swap chain's buffers, at least 1 x 1. It changes only after a successful resize,
  // so it describes the real buffers even when the window already has another size.
  uint32_t bb_w_ = 1, bb_h_ = 1;
  // Passed both when the chain is created and at each resize. The flag lets ResizeTarget change
  // the display mode for exclusive fullscreen.
  const UINT swap_flags_ = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
  bool flip_model_ = true;

  bool vsync_ = false;
  int filter_ = 1, scaling_ = 0, sharpening_ = 0;

  // The first is true while the chain is in exclusive fullscreen; the second while fullscreen was
  // given up on loss of focus and is to return on activation.
  bool fs_active_ = false, fs_restore_ = false;
  // The mode last asked of the display, kept so that on_activate can ask for it again.
  DXGI_MODE_DESC fs_mode_{};

  // Current scale, its square (samples per GS word), requested scale, and the largest scale the
  // buffers have room for. ss_ must be s_ * s_ at all times, since every index into GS memory is
  // built from it.
  uint32_t s_ = 1, ss_ = 1, r_ = 1, m_ = 4;
  // Picks the scale from the measured GPU times, within the requested scale and the buffers' limit
  // it is given.
  DynamicResolution dyn_;

  // Shaders.
  ID3D11ComputeShader* cs_[kComputeKernels] = {};
  ID3D11VertexShader* vs_present_ = nullptr;
  ID3D11PixelShader* ps_present_ = nullptr;
  // Set once a progress picture has really been drawn. Without one, the later loading steps stay
  // silent, so a quick start shows no loading screen.
  bool loading_shown_ = false;
  LoadingScreenState loading_;

  // GPU memory and command resources.
  ID3D11Buffer* vram_ = nullptr;
  ID3D11UnorderedAccessView* vram_uav_ = nullptr;
  // The target of the next rescale, as large as vram_ and swapped with it afterwards. Null when
  // memory was enough for 1x only; the scale then cannot change.
  ID3D11Buffer* spare_ = nullptr;
  ID3D11UnorderedAccessView* spare_uav_ = nullptr;
  ID3D11Buffer* scratch_ = nullptr;
  ID3D11UnorderedAccessView* scratch_uav_ = nullptr;
  ID3D11Buffer* offtab_ = nullptr;
  ID3D11ShaderResourceView* offtab_srv_ = nullptr;
  UploadBuffer uploads_[7];  // palette, prims, envs, tiles, bins, transfer data, reps
  ID3D11Buffer* reptex_ = nullptr;
  ID3D11ShaderResourceView* reptex_srv_ = nullptr;
  // Both count texels, not bytes. Texels below the uploaded count are already on the card and are
  // not sent again.
  uint64_t reptex_capacity_ = 0, reptex_uploaded_ = 0;
  ID3D11Buffer* op_cb_ = nullptr;
  ID3D11Buffer* hd_cb_ = nullptr;
  ID3D11Buffer* present_cb_ = nullptr;
  ID3D11SamplerState* linear_ = nullptr;
  ID3D11SamplerState* point_ = nullptr;
  ID3D11BlendState* overlay_blend_ = nullptr;

  // Statistics of the last execute.
  uint32_t stat_commands_ = 0, stat_prims_ = 0, stat_tiles_ = 0, stat_upload_px_ = 0, stat_copy_px_ = 0;

  // Display and presentation.
  ID3D11Texture2D* display_ = nullptr;
  ID3D11UnorderedAccessView* display_uav_ = nullptr;
  ID3D11ShaderResourceView* display_srv_ = nullptr;
  ID3D11Texture2D* display_staging_ = nullptr;
  // Size in scaled pixels. 0 x 0 when there is no texture, so that the next size check creates
  // one.
  uint32_t display_w_ = 0, display_h_ = 0, display_levels_ = 1;
  ID3D11Texture2D* overlay_ = nullptr;
  ID3D11ShaderResourceView* overlay_srv_ = nullptr;
  uint32_t overlay_w_ = 0, overlay_h_ = 0;
  // True while the overlay texture holds the current overlay and is to be drawn. A resize or a
  // hidden overlay clears it, which forces a fresh upload later.
  bool overlay_valid_ = false;
  // Set by the first completed present(); before that, present_picture draws no game picture.
  bool picture_valid_ = false;
  // The picture's height before scaling, for the viewport calculation.
  int last_picture_height_ = 448;

  // A ring, so that a frame can be timed while the results of earlier ones are still on their way
  // and the CPU need not wait for them.
  QuerySet queries_[6];
  int query_index_ = 0;
  bool query_in_flight_ = false;
  double last_gpu_ms_ = -1.0;
  int64_t frame_start_ = 0;
  // The timer starts at the first execute() or present() of a frame and stops after the swap
  // chain's Present.
  bool frame_timer_running_ = false;
};

// ---- Device and swap chain ----------------------------------------------------------------

bool D3D11Backend::create_device(UINT flags) {
  d3d11_dll_ = LoadLibraryA("d3d11.dll");
  auto create = d3d11_dll_ ? reinterpret_cast<CreateDeviceFn>(
                                 reinterpret_cast<void*>(GetProcAddress(d3d11_dll_, "D3D11CreateDevice")))
                           : nullptr;
  if (!create) {
    log_printf("d3d11: d3d11.dll not found");
    return false;
  }
  // A runtime that does not know level 11.1 rejects the whole list instead of skipping the entry,
  // so a failed call is repeated with 11.0 alone.
  const D3D_FEATURE_LEVEL both[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  const D3D_FEATURE_LEVEL only[] = {D3D_FEATURE_LEVEL_11_0};
  auto try_levels = [&](IDXGIAdapter* adapter, D3D_DRIVER_TYPE type) -> HRESULT {
    HRESULT hr = create(adapter, type, nullptr, flags, both, 2, D3D11_SDK_VERSION, &device_, nullptr, &ctx_);
    if (FAILED(hr)) hr = create(adapter, type, nullptr, flags, only, 1, D3D11_SDK_VERSION, &device_, nullptr, &ctx_);
    return hr;
  };

  // Adapter name from the settings; empty means the default adapter. A name that is not found is
  // logged and also leads to the default, so a removed card does not prevent the start.
  const std::string wanted = live_settings().adapter;
  if (!wanted.empty()) {
    HMODULE dxgi = LoadLibraryA("dxgi.dll");
    auto factory_fn = dxgi ? reinterpret_cast<CreateFactoryFn>(
                                 reinterpret_cast<void*>(GetProcAddress(dxgi, "CreateDXGIFactory1")))
                           : nullptr;
    IDXGIFactory1* factory = nullptr;
    if (factory_fn && SUCCEEDED(factory_fn(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)))) {
      IDXGIAdapter1* adapter = nullptr;
      // Ends when the adapters run out or as soon as one of them has given a device.
      for (UINT i = 0; !device_ && factory->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND; ++i) {
        if (!adapter) continue;
        DXGI_ADAPTER_DESC1 desc;
        // The whole name must match. With an explicit adapter, D3D11CreateDevice requires the
        // driver type UNKNOWN; HARDWARE would be refused.
        if (SUCCEEDED(adapter->GetDesc1(&desc)) && utf8_description(desc.Description) == wanted)
          try_levels(adapter, D3D_DRIVER_TYPE_UNKNOWN);
        release(adapter);
      }
      release(factory);
    }
    if (!device_) log_printf("d3d11: graphics adapter \"%s\" not available, using the default", wanted.c_str());
  }
  if (!device_) {
    const HRESULT hr = try_levels(nullptr, D3D_DRIVER_TYPE_HARDWARE);
    if (FAILED(hr) || !device_) {
      log_printf("d3d11: D3D11CreateDevice failed (%08lX)", static_cast<unsigned long>(hr));
      return false;
    }
  }
  // For the log only: a failure here does not affect the result.
  IDXGIDevice* dxgi_device = nullptr;
  if (SUCCEEDED(device_->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi_device)))) {
    IDXGIAdapter* adapter = nullptr;
    DXGI_ADAPTER_DESC desc;
    if (SUCCEEDED(dxgi_device->GetAdapter(&adapter)) && SUCCEEDED(adapter->GetDesc(&desc)))
      log_printf("d3d11: using %s (%u MB video memory)", utf8_description(desc.Description).c_str(),
                 static_cast<unsigned>(desc.DedicatedVideoMemory / 1048576));
    release(adapter);
    release(dxgi_device);
  }
  return true;
}

// The order matters: the swap chain comes before the shaders because the shader build shows its
// progress through it. After a false return the objects made so far stay in the members for the
// destructor.
bool D3D11Backend::init_device() {
  hwnd_ = static_cast<HWND>(main_window_handle());
  if (!hwnd_) {
    log_printf("d3d11: no window");
    return false;
  }
  // Setting the variable is enough, its value is not looked at. The debug layer must be installed,
  // or creating the device fails.
  const UINT flags = std::getenv("GM3_D3DDEBUG") ? D3D11_CREATE_DEVICE_DEBUG : 0;
  if (!create_device(flags)) return false;
  if (!create_swap_chain()) return false;
  if (with_shaders_ && !build_shaders()) return false;
  loading_screen_step(3, 0.96f);
  if (!create_gpu_resources()) return false;
  loading_screen_step(4, 1.0f);
  log_printf("d3d11: ready");
  return true;
}

// rtv_ must be null on entry, as the new view overwrites the pointer without releasing an old one.
bool D3D11Backend::create_back_buffer_view() {
  ID3D11Texture2D* buffer = nullptr;
  if (FAILED(swap_->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&buffer))) || !buffer)
    return false;
  const HRESULT hr = device_->CreateRenderTargetView(buffer, nullptr, &rtv_);
  // The view holds its own reference. Keeping this one as well would make every later
  // ResizeBuffers fail.
  buffer->Release();
  return SUCCEEDED(hr) && rtv_;
}

bool D3D11Backend::create_swap_chain() {
  IDXGIDevice* dxgi_device = nullptr;
  IDXGIAdapter* adapter = nullptr;
  IDXGIFactory* factory = nullptr;
  // The factory is reached through the device's own adapter, since a swap chain must come from the
  // factory that the device's adapter belongs to. The chain stops at the first failure, and the
  // releases below cope with the pointers still null.
  if (FAILED(device_->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi_device))) ||
      FAILED(dxgi_device->GetAdapter(&adapter)) ||
      FAILED(adapter->GetParent(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory)))) {
    release(factory);
    release(adapter);
    release(dxgi_device);
    log_printf("d3d11: no DXGI factory");
    return false;
  }
  RECT rc{};
  GetClientRect(hwnd_, &rc);
  // A minimised window has an empty client area; the minimum of 1 keeps the size valid and
  // distinct from 0, which DXGI would read as "take the window's size".
  bb_w_ = static_cast<uint32_t>(at_least_one(rc.right - rc.left));
  bb_h_ = static_cast<uint32_t>(at_least_one(rc.bottom - rc.top));

  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc.Width = bb_w_;
  desc.BufferDesc.Height = bb_h_;
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  // The flip model accepts neither multisampling nor fewer than two buffers.
  desc.SampleDesc.Count = 1;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 2;
  desc.OutputWindow = hwnd_;
  desc.Windowed = TRUE;
  desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  desc.Flags = swap_flags_;
  HRESULT hr = factory->CreateSwapChain(device_, &desc, &swap_);
  if (FAILED(hr)) {
    // Systems without the flip-discard effect refuse the first request; the older copying model
    // with one buffer is tried next.
    flip_model_ = false;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.BufferCount = 1;
    hr = factory->CreateSwapChain(device_, &desc, &swap_);
  }
  // Stops DXGI from switching to fullscreen on Alt+Enter by itself, which would leave fs_active_
  // wrong.
  factory->MakeWindowAssociation(hwnd_, DXGI_MWA_NO_ALT_ENTER);
  IDXGIDevice1* device1 = nullptr;
  if (SUCCEEDED(device_->QueryInterface(__uuidof(IDXGIDevice1), reinterpret_cast<void**>(&device1)))) {
    // At most two frames may queue up ahead of the display, one fewer than the default, which
    // shortens the delay between input and picture.
    device1->SetMaximumFrameLatency(2);
    device1->Release();
  }
  release(factory);
  release(adapter);
  release(dxgi_device);
  if (FAILED(hr) || !swap_) {
    log_printf("d3d11: CreateSwapChain failed (%08lX)", static_cast<unsigned long>(hr));
    return false;
  }
  return create_back_buffer_view();
}

// Brings the back buffer to the window's client size. It is called before each drawing into the
// window and returns at once when nothing changed. Callers must look at rtv_ afterwards, since the
// view may have been replaced or may be null.
void D3D11Backend::track_window_size() {
  if (!swap_) return;
  RECT rc{};
  GetClientRect(hwnd_, &rc);
  const uint32_t w = static_cast<uint32_t>(at_least_one(rc.right - rc.left));
  const uint32_t h = static_cast<uint32_t>(at_least_one(rc.bottom - rc.top));
  if (w == bb_w_ && h == bb_h_) return;
  // ResizeBuffers fails while anything refers to the old buffers, so the view is unbound first and
  // then released.
  ctx_->OMSetRenderTargets(0, nullptr, nullptr);
  release(rtv_);
  // 0 keeps the number of buffers and UNKNOWN keeps the format. If the call fails, the recorded
  // size stays as it was, so the next call sees the difference and tries again.
  if (SUCCEEDED(swap_->ResizeBuffers(0, w, h, DXGI_FORMAT_UNKNOWN, swap_flags_))) {
    bb_w_ = w;
    bb_h_ = h;
  }
  // The overlay is drawn at back buffer size, so the present texture no longer fits.
  overlay_valid_ = false;
  create_back_buffer_view();
}

// Switches exclusive fullscreen on or off and returns whether the requested state was reached.
// Without a swap chain, "off" counts as reached and "on" does not.
bool D3D11Backend::set_fullscreen(bool on, int width, int height, int refresh_num, int refresh_den) {
  if (!swap_) return !on;
  if (!on) {
    if (fs_active_) {
      swap_->SetFullscreenState(FALSE, nullptr);
      fs_active_ = false;
    }
    return true;
  }
  IDXGIOutput* output = nullptr;
  swap_->GetContainingOutput(&output);
  DXGI_OUTPUT_DESC out_desc{};
  const bool known = output && SUCCEEDED(output->GetDesc(&out_desc));
  // Negative values become 0 before the conversion, which would otherwise turn them into huge
  // unsigned numbers. The desktop size is passed with `known`, since it is all zeros when the
  // output could not be queried.
  const ModeRequest req = fullscreen_mode_request(
      static_cast<uint32_t>(std::max(width, 0)), static_cast<uint32_t>(std::max(height, 0)),
      static_cast<uint32_t>(std::max(refresh_num, 0)), static_cast<uint32_t>(std::max(refresh_den, 0)), known,
      static_cast<uint32_t>(out_desc.DesktopCoordinates.right - out_desc.DesktopCoordinates.left),
      static_cast<uint32_t>(out_desc.DesktopCoordinates.bottom - out_desc.DesktopCoordinates.top));
  DXGI_MODE_DESC mode{};
  mode.Width = req.width;
  mode.Height = req.height;
  mode.RefreshRate.Numerator = req.refresh_num;
  mode.RefreshRate.Denominator = req.refresh_den;
  mode.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  if (known) {
    DXGI_MODE_DESC closest{};
    // Replaces the request with a mode the display really offers; if the search fails, the request
    // itself is tried.
    if (SUCCEEDED(output->FindClosestMatchingMode(&mode, &closest, device_))) mode = closest;
  }
  fs_mode_ = mode;
  // The window is resized before the switch, so that the change of state already finds the wanted
  // size.
  HRESULT hr = swap_->ResizeTarget(&mode);
  if (SUCCEEDED(hr)) hr = swap_->SetFullscreenState(TRUE, output);
  release(output);
  if (FAILED(hr)) {
    log_printf("d3d11: exclusive fullscreen failed (%08lX)", static_cast<unsigned long>(hr));
    fs_active_ = false;
    return false;
  }
  // A second resize with the refresh rate zeroed, the usual DXGI practice after the switch: it
  // keeps the rate just set instead of causing another mode change.
  DXGI_MODE_DESC again = mode;
  again.RefreshRate.Numerator = 0;
  again.RefreshRate.Denominator = 0;
  swap_->ResizeTarget(&again);
  fs_active_ = true;
  fs_restore_ = false;
  // The mode change has resized the window, so the buffers follow at once instead of at the next
  // frame.
  track_window_size();
  // The rate is a fraction: 60000 / 1001 prints as 59.94. A zero denominator prints 0.00 instead
  // of dividing.
  const double hz = mode.RefreshRate.Denominator
                        ? static_cast<double>(mode.RefreshRate.Numerator) / mode.RefreshRate.Denominator
                        : 0.0;
  log_printf("d3d11: exclusive fullscreen %ux%u @ %.2f Hz", mode.Width, mode.Height, hz);
  return true;
}

// Exclusive fullscreen is left when the window loses focus and entered again when it returns.
// Fullscreen ended by set_fullscreen(false) does not set fs_restore_, so activation alone does not
// bring it back.
void D3D11Backend::on_activate(bool active) {
  if (!swap_) return;
  if (!active && fs_active_) {
    swap_->SetFullscreenState(FALSE, nullptr);
    // Both flags change before ShowWindow, which can send window messages: a nested deactivation
    // then finds fs_active_ false and does nothing.
    fs_active_ = false;
    fs_restore_ = true;
    ShowWindow(hwnd_, SW_MINIMIZE);
  } else if (active && fs_restore_) {
    // Cleared before the switch, so that activation messages sent during it do not start a second
    // one. A switch that fails is not repeated at the next activation.
    fs_restore_ = false;
    set_fullscreen(true, static_cast<int>(fs_mode_.Width), static_cast<int>(fs_mode_.Height),
                   static_cast<int>(fs_mode_.RefreshRate.Numerator), static_cast<int>(fs_mode_.RefreshRate.Denominator));
  }
}

D3D11Backend::~D3D11Backend() {
  // DXGI does not allow a swap chain to be released while it is in fullscreen.
  if (swap_ && fs_active_) swap_->SetFullscreenState(FALSE, nullptr);
  if (ctx_) {
    // The context holds references to everything still bound, and Direct3D 11 destroys objects
    // late; clearing and flushing lets the releases below take effect. Views go before their
    // resources, the context and the device last.
    ctx_->ClearState();
    ctx_->Flush();
  }
  release_display_texture();
  release(overlay_srv_);
  release(overlay_);
  for (QuerySet& q : queries_) {
    release(q.disjoint);
    release(q.begin);
    release(q.end);
  }
  release(overlay_blend_);
  release(point_);
  release(linear_);
  release(present_cb_);
  release(hd_cb_);
  release(op_cb_);
  release(reptex_srv_);
  release(reptex_);
  for (UploadBuffer& u : uploads_) {
    release(u.view);
    release(u.buffer);
  }
  release(offtab_srv_);
  release(offtab_);
  release(scratch_uav_);
  release(scratch_);
  release(spare_uav_);
  release(spare_);
  release(vram_uav_);
  release(vram_);
  release(ps_present_);
  release(vs_present_);
  for (ID3D11ComputeShader*& c : cs_) release(c);
  release(rtv_);
  release(swap_);
  release(ctx_);
  release(device_);
}

// ---- Shader build -------------------------------------------------------------------------

bool D3D11Backend::build_shaders() {
  // Needed even when compiled shaders could be loaded, because a missing compiler ends the setup
  // here.
  HMODULE lib = LoadLibraryA("d3dcompiler_47.dll");
  if (!lib) {
    log_printf("d3d11: d3dcompiler_47.dll not found");
    return false;
  }
  Compiler compiler;
  compiler.compile = reinterpret_cast<D3DCompileFn>(reinterpret_cast<void*>(GetProcAddress(lib, "D3DCompile")));
  if (!compiler.compile) {
    log_printf("d3d11: D3DCompile missing");
    return false;
  }
  // Holds pointers to the local compiler, so the context must not outlive this method.
  ShaderCompileContext context{compute_program_source(), gsgpu_shared_source(), &compile_with_d3dcompiler, &compiler};
  log_printf("d3d11: preparing shaders (the first start can take a minute)...");
  std::vector<uint8_t> blobs[kComputeKernels];
  bool results[kComputeKernels] = {};
  if (!build_shaders_in_parallel(context, kComputeEntries, kComputeKernels, "cs_5_0", blobs, results,
                                 [this](const std::atomic<int>& done, int total) { show_shader_progress(done, total); }))
    return false;
  for (int i = 0; i < kComputeKernels; ++i) {
    if (!results[i]) return false;
    // A kernel's position in kComputeEntries becomes its index in cs_. execute() names these
    // indices in an enum, while present() and rescale_gs_memory() use 4 and 5 directly, so a
    // change of order must reach all three.
    const HRESULT hr = device_->CreateComputeShader(blobs[i].data(), blobs[i].size(), nullptr, &cs_[i]);
    if (FAILED(hr) || !cs_[i]) {
      log_printf("d3d11: CreateComputeShader %s failed (%08lX)", kComputeEntries[i], static_cast<unsigned long>(hr));
      return false;
    }
  }
  loading_screen_step(2, 0.92f);

  // The same compiler and shared source now serve the presentation program; only the main source
  // changes.
  context.source = present_program_source();
  std::vector<uint8_t> vs, ps;
  if (!load_or_compile_shader(context, "vs_present", "vs_5_0", vs)) return false;
  device_->CreateVertexShader(vs.data(), vs.size(), nullptr, &vs_present_);
  if (!load_or_compile_shader(context, "ps_present", "ps_5_0", ps)) return false;
  device_->CreatePixelShader(ps.data(), ps.size(), nullptr, &ps_present_);
  // The results of the two create calls are not looked at; a failure shows here as a null pointer.
  return vs_present_ && ps_present_;
}

// Keeps the window alive until `done` reaches `total`. If all shaders are finished on entry, the
// loop body does not run and nothing is drawn.
void D3D11Backend::show_shader_progress(const std::atomic<int>& done, int total) {
  char saved_title[256] = {};
  GetWindowTextA(hwnd_, saved_title, sizeof saved_title);
  ID3D11DeviceContext1* ctx1 = nullptr;
  // Stays null where the 11.1 context is missing; the plain bar then shows its background alone.
  ctx_->QueryInterface(__uuidof(ID3D11DeviceContext1), reinterpret_cast<void**>(&ctx1));
  const DWORD t0 = GetTickCount();
  bool shown = false, titled = false;
  DWORD last_title = 0;
  while (done.load() < total) {
    pump_messages(true);
    const DWORD now = GetTickCount();
    const int d = done.load();
    const float p = shader_progress(d, total, now - t0);
    const int n = shader_shown_number(d, total);
    // The first pass sets the title at once, later ones about four times a second. The unsigned
    // subtraction stays right when the tick counter wraps to 0.
    if (!titled || now - last_title >= 251) {
      SetWindowTextA(hwnd_, shader_progress_title(p, n, total).c_str());
      last_title = now;
      titled = true;
    }
    track_window_size();
    if (rtv_) {
      // With artwork, this object is the drawing target and show_picture() presents. Without it,
      // the bar is drawn straight into the back buffer and has to be presented here.
      if (load_loading_screen_artwork(loading_)) {
        draw_loading_screen(loading_, *this, 1, p, n, total, now);
      } else {
        draw_plain_bar(ctx1, p, now);
        swap_->Present(1, 0);
      }
      shown = true;
    }
    Sleep(30);
  }
  release(ctx1);
  // The title served as a progress display; the window gets its own back.
  SetWindowTextA(hwnd_, saved_title);
  loading_shown_ = shown;
  if (shown) log_printf("d3d11: shaders ready after %.1f s", static_cast<double>(GetTickCount() - t0) / 1000.0);
}

// Paints with ClearView rectangles because no shader exists yet at this point. Later rectangles
// cover earlier ones, so frame, track, fill and highlight must keep this order.
void D3D11Backend::draw_plain_bar(ID3D11DeviceContext1* ctx1, float progress, uint32_t now) {
  const float background[4] = {0.04f, 0.0f, 0.02f, 1.0f};
  ctx_->ClearRenderTargetView(rtv_, background);
  if (!ctx1) return;
  const PlainBar bar = plain_progress_bar(static_cast<int>(bb_w_), static_cast<int>(bb_h_), progress, now);
  auto fill = [&](const Rect& r, float red, float green, float blue) {
    const float colour[4] = {red, green, blue, 1.0f};
    const D3D11_RECT rect{r.left, r.top, r.right, r.bottom};
    ctx1->ClearView(rtv_, colour, &rect, 1);
  };
  fill(bar.frame, 0.45f, 0.05f, 0.08f);
  fill(bar.track, 0.1f, 0.01f, 0.03f);
  if (bar.has_fill) fill(bar.fill, 0.85f, 0.12f, 0.15f);
  fill(bar.highlight, 1.0f, 0.55f, 0.55f);
}

// Shows one of the later steps after the shader build: 0.92 after the compute kernels, 0.96 after
// all shaders, 1.0 when the resources exist.
void D3D11Backend::loading_screen_step(int stage, float progress) {
  if (!loading_shown_) return;
  pump_messages(false);
  track_window_size();
  draw_loading_screen(loading_, *this, stage, progress, 0, 0, GetTickCount());
}

// Copies a finished CPU picture into the back buffer without any shader. `pixels` must hold bb_w_
// * bb_h_ words, four bytes a pixel without row padding, in the size back_buffer_width() and
// back_buffer_height() report.
void D3D11Backend::show_picture(const uint32_t* pixels) {
  ID3D11Texture2D* buffer = nullptr;
  if (SUCCEEDED(swap_->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&buffer))) && buffer) {
    ctx_->UpdateSubresource(buffer, 0, nullptr, pixels, bb_w_ * 4, 0);
    buffer->Release();
  }
  swap_->Present(1, 0);
}

void D3D11Backend::play_sound(const std::vector<uint8_t>& wav) {
  // Playback goes on after the call returns and reads directly from `wav`, so the caller must keep
  // the vector unchanged until the sound ends.
  if (!wav.empty()) PlaySoundA(reinterpret_cast<const char*>(wav.data()), nullptr, SND_MEMORY | SND_NODEFAULT | SND_ASYNC);
}

// ---- GPU resources ------------------------------------------------------------------------

bool D3D11Backend::create_raw_buffer(uint32_t bytes, ID3D11Buffer** buffer, ID3D11UnorderedAccessView** view) {
  // `bytes` must be a multiple of 4, since a raw view is counted in 32-bit words: 4194304 bytes
  // give 1048576 elements. If creating the view fails, the buffer stays in the caller's pointer to
  // be released there.
  D3D11_BUFFER_DESC bd{};
  bd.ByteWidth = bytes;
  bd.Usage = D3D11_USAGE_DEFAULT;
  bd.BindFlags = D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE;
  bd.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
  if (FAILED(device_->CreateBuffer(&bd, nullptr, buffer)) || !*buffer) return false;
  D3D11_UNORDERED_ACCESS_VIEW_DESC ud{};
  ud.Format = DXGI_FORMAT_R32_TYPELESS;
  ud.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
  ud.Buffer.FirstElement = 0;
  ud.Buffer.NumElements = bytes / 4;
  ud.Buffer.Flags = D3D11_BUFFER_UAV_FLAG_RAW;
  return SUCCEEDED(device_->CreateUnorderedAccessView(*buffer, &ud, view)) && *view;
}

// `bytes` must be a multiple of 16, as Direct3D 11 demands. The buffer is dynamic so that the CPU
// can rewrite it between dispatches. Returns null on failure.
ID3D11Buffer* D3D11Backend::create_constant_buffer(uint32_t bytes) {
  D3D11_BUFFER_DESC bd{};
  bd.ByteWidth = bytes;
  bd.Usage = D3D11_USAGE_DYNAMIC;
  bd.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  bd.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  ID3D11Buffer* b = nullptr;
  if (FAILED(device_->CreateBuffer(&bd, nullptr, &b))) return nullptr;
  return b;
}

bool D3D11Backend::create_gpu_resources() {
  // Both buffers are sized for the largest scale from the start, 64 MB each at 4x, so a later
  // change of scale needs no allocation.
  const uint32_t big = m_ * m_ * kGsBytes;
  if (!create_raw_buffer(big, &vram_, &vram_uav_) || !create_raw_buffer(big, &spare_, &spare_uav_)) {
    // If either large buffer fails, both go and everything falls back to 1x in one small buffer.
    // With m_ at 1 and no spare, later requests cannot raise the scale.
    release(spare_uav_);
    release(spare_);
    release(vram_uav_);
    release(vram_);
    m_ = s_ = ss_ = r_ = 1;
    if (!create_raw_buffer(kGsBytes, &vram_, &vram_uav_)) {
      log_printf("d3d11: VRAM buffer failed");
      return false;
    }
    log_printf("d3d11: not enough video memory for higher render resolutions, using 1x");
  }
  hd_cb_ = create_constant_buffer(16);
  if (!hd_cb_) return false;
  // Outside a rescale, the old and the new scale are the same.
  set_hd_constants(s_, ss_, s_, ss_);
  if (s_ >= 2)
    log_printf("d3d11: internal resolution %ux (%u x %u picture, %u MB GS memory)", s_, 512 * s_, 448 * s_, 4 * ss_);
  if (!create_raw_buffer(kScratchWords * 4, &scratch_, &scratch_uav_)) {
    log_printf("d3d11: scratch buffer failed");
    return false;
  }
  const UINT zeros[4] = {0, 0, 0, 0};
  // A new buffer's contents are undefined without initial data; GS memory starts as zeros.
  ctx_->ClearUnorderedAccessViewUint(vram_uav_, zeros);

  std::vector<uint32_t> table;
  build_gs_offset_table(table);
  D3D11_BUFFER_DESC bd{};
  bd.ByteWidth = static_cast<UINT>(table.size() * 4);
  bd.Usage = D3D11_USAGE_IMMUTABLE;
  bd.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  bd.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
  bd.StructureByteStride = 4;
  const D3D11_SUBRESOURCE_DATA init{table.data(), 0, 0};
  if (FAILED(device_->CreateBuffer(&bd, &init, &offtab_))) return false;
  D3D11_SHADER_RESOURCE_VIEW_DESC sd{};
  sd.Format = DXGI_FORMAT_UNKNOWN;
  sd.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
  sd.Buffer.FirstElement = 0;
  sd.Buffer.NumElements = static_cast<UINT>(table.size());
  if (FAILED(device_->CreateShaderResourceView(offtab_, &sd, &offtab_srv_))) return false;

  // In the order of uploads_. The elements given as 4 (palette, bins, transfer data) are plain
  // words; the others must match the structures the shaders read.
  const uint32_t strides[7] = {4, sizeof(GpuPrim), sizeof(GpuEnv), sizeof(GpuTile), 4, 4, sizeof(GpuRep)};
  for (int i = 0; i < 7; ++i) uploads_[i].stride = strides[i];

  // 48 bytes are the twelve words set_op_constants writes.
  op_cb_ = create_constant_buffer(48);
  present_cb_ = create_constant_buffer(16);
  if (!op_cb_ || !present_cb_) return false;
  D3D11_SAMPLER_DESC smp{};
  smp.AddressU = smp.AddressV = smp.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  // The zeroed descriptor would limit sampling to the largest mip level; this opens all of them.
  smp.MaxLOD = FLT_MAX;
  smp.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  if (FAILED(device_->CreateSamplerState(&smp, &linear_))) return false;
  smp.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  if (FAILED(device_->CreateSamplerState(&smp, &point_))) return false;
  // Blending for colours already multiplied by their alpha: result = source + destination * (1 -
  // source alpha). A source of 0.5 with alpha 0.5 over 0.2 gives 0.5 + 0.1 = 0.6.
  D3D11_BLEND_DESC blend{};
  D3D11_RENDER_TARGET_BLEND_DESC& rt = blend.RenderTarget[0];
  rt.BlendEnable = TRUE;
  rt.SrcBlend = rt.SrcBlendAlpha = D3D11_BLEND_ONE;
  rt.DestBlend = rt.DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
  rt.BlendOp = rt.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  rt.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  if (FAILED(device_->CreateBlendState(&blend, &overlay_blend_))) return false;

  // Failures are not fatal: start_gpu_timing leaves out a set with a missing query, so that frame
  // just goes unmeasured.
  for (QuerySet& q : queries_) {
    D3D11_QUERY_DESC qd{D3D11_QUERY_TIMESTAMP_DISJOINT, 0};
    device_->CreateQuery(&qd, &q.disjoint);
    qd.Query = D3D11_QUERY_TIMESTAMP;
    device_->CreateQuery(&qd, &q.begin);
    device_->CreateQuery(&qd, &q.end);
  }
  return true;
}

// The array is taken by reference so that sizeof covers all 48 bytes; as a plain pointer parameter
// it would give the size of a pointer. Discarding gives the buffer new memory, so dispatches
// already issued keep the values they were issued with.
void D3D11Backend::set_op_constants(const uint32_t (&v)[12]) {
  D3D11_MAPPED_SUBRESOURCE m;
  if (FAILED(ctx_->Map(op_cb_, 0, D3D11_MAP_WRITE_DISCARD, 0, &m))) return;
  std::memcpy(m.pData, v, sizeof v);
  ctx_->Unmap(op_cb_, 0);
}

// The old scale matters to a rescale, which reads at one scale and writes at the other.
void D3D11Backend::set_hd_constants(uint32_t s, uint32_t ss, uint32_t old_s, uint32_t old_ss) {
  D3D11_MAPPED_SUBRESOURCE m;
  if (FAILED(ctx_->Map(hd_cb_, 0, D3D11_MAP_WRITE_DISCARD, 0, &m))) return;
  const uint32_t v[4] = {s, ss, old_s, old_ss};
  std::memcpy(m.pData, v, sizeof v);
  ctx_->Unmap(hd_cb_, 0);
}

// ---- Command execution --------------------------------------------------------------------

bool D3D11Backend::upload_buffer(UploadBuffer& b, const void* source, size_t count) {
  // An empty list still gets a buffer of at least one element, so that there is a view to bind.
  const uint64_t needed = std::max<uint64_t>(count, 1);
  if (needed > b.capacity) {
    release(b.view);
    release(b.buffer);
    // Stays 0 until both buffer and view exist, so after a failure the next call starts over.
    b.capacity = 0;
    const uint64_t c = grown_capacity(0, needed, 1024);
    // A buffer's size is a 32-bit byte count; a larger request fails here instead of being cut off
    // by the cast.
    if (c * b.stride > 0xFFFFFFFFull) return false;
    D3D11_BUFFER_DESC bd{};
    bd.ByteWidth = static_cast<UINT>(c * b.stride);
    bd.Usage = D3D11_USAGE_DYNAMIC;
    bd.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    bd.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    bd.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    bd.StructureByteStride = b.stride;
    if (FAILED(device_->CreateBuffer(&bd, nullptr, &b.buffer))) return false;
    D3D11_SHADER_RESOURCE_VIEW_DESC sd{};
    sd.Format = DXGI_FORMAT_UNKNOWN;
    sd.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    sd.Buffer.NumElements = static_cast<UINT>(c);
    if (FAILED(device_->CreateShaderResourceView(b.buffer, &sd, &b.view))) return false;
    b.capacity = static_cast<uint32_t>(c);
  }
  D3D11_MAPPED_SUBRESOURCE m;
  if (FAILED(ctx_->Map(b.buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &m))) return false;
  // An empty vector may have a null data pointer, which memcpy must not be given.
  if (count) std::memcpy(m.pData, source, count * b.stride);
  ctx_->Unmap(b.buffer, 0);
  return true;
}

// Sends just the part of the texel list added since the last call. This relies on the list growing
// at its end: a texel changed in place is not sent again.
bool D3D11Backend::upload_hd_texels() {
  const std::vector<uint32_t>& texels = hd_texture_texels();
  const uint64_t count = texels.size(), needed = std::max<uint64_t>(count, 1);
  if (reptex_ && count <= reptex_uploaded_) return true;
  if (!reptex_ || needed > reptex_capacity_) {
    release(reptex_srv_);
    release(reptex_);
    const uint64_t c = grown_capacity(0, needed, 65536);
    D3D11_BUFFER_DESC bd{};
    // A size beyond 32 bits becomes 0, which takes the same failure path as a refused allocation.
    bd.ByteWidth = c * 4 > 0xFFFFFFFFull ? 0 : static_cast<UINT>(c * 4);
    bd.Usage = D3D11_USAGE_DEFAULT;
    bd.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    bd.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    bd.StructureByteStride = 4;
    if (bd.ByteWidth == 0 || FAILED(device_->CreateBuffer(&bd, nullptr, &reptex_))) {
      log_printf("d3d11: HD texture memory (%u MB) failed", static_cast<unsigned>(c * 4 / 1048576));
      return false;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC sd{};
    sd.Format = DXGI_FORMAT_UNKNOWN;
    sd.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    sd.Buffer.NumElements = static_cast<UINT>(c);
    if (FAILED(device_->CreateShaderResourceView(reptex_, &sd, &reptex_srv_))) return false;
    reptex_capacity_ = c;
    // The new buffer is empty, so the whole list is sent again below.
    reptex_uploaded_ = 0;
  }
  if (count > reptex_uploaded_) {
    // For buffers the box is in bytes and its right edge is exclusive: with 65536 texels sent and
    // 70000 present, it covers bytes 262144 to 280000.
    const D3D11_BOX box{static_cast<UINT>(reptex_uploaded_ * 4), 0, 0, static_cast<UINT>(count * 4), 1, 1};
    ctx_->UpdateSubresource(reptex_, 0, &box, texels.data() + reptex_uploaded_, 0, 0);
    reptex_uploaded_ = count;
  }
  return true;
}

void D3D11Backend::start_frame_timer() {
  // execute() and present() both call this; the first call of the frame counts.
  if (frame_timer_running_) return;
  frame_start_ = qpc();
  frame_timer_running_ = true;
}

// Uploads the frame's lists, then issues its commands in order. Later commands may read GS memory
// that earlier ones wrote, so the order must be kept.
void D3D11Backend::execute(const GpuFrame& f) {
  start_frame_timer();
  start_gpu_timing();
  stat_commands_ = static_cast<uint32_t>(f.commands.size());
  stat_prims_ = static_cast<uint32_t>(f.prims.size());
  stat_tiles_ = stat_upload_px_ = stat_copy_px_ = 0;
  for (const GpuCommand& c : f.commands) {
    // The counts come from the commands' own words, at 1x: tiles of a draw, pixels of an upload,
    // width times height of a copy. They serve the slow-frame log line.
    if (c.kind == CMD_DRAW) stat_tiles_ += c.op[1];
    else if (c.kind == CMD_UPLOAD) stat_upload_px_ += c.op[6];
    else if (c.kind == CMD_COPY) stat_copy_px_ += c.op[10] * c.op[11];
  }
  // Without commands or shaders nothing is dispatched. The timing started above stays open and is
  // closed by the next present_picture().
  if (f.commands.empty() || !cs_[0]) return;

  // Stops at the first failure, and then none of the frame's commands run, as they could read
  // lists of another frame.
  const bool uploaded = upload_buffer(uploads_[0], f.palette.data(), f.palette.size()) &&
                        upload_buffer(uploads_[1], f.prims.data(), f.prims.size()) &&
                        upload_buffer(uploads_[2], f.envs.data(), f.envs.size()) &&
                        upload_buffer(uploads_[3], f.tiles.data(), f.tiles.size()) &&
                        upload_buffer(uploads_[4], f.bins.data(), f.bins.size()) &&
                        upload_buffer(uploads_[5], f.transfer.data(), f.transfer.size()) &&
                        upload_buffer(uploads_[6], f.reps.data(), f.reps.size()) && upload_hd_texels();
  if (!uploaded) {
    log_printf("d3d11: upload failed");
    return;
  }
  // Registers t0 to t6, then t8 and t9. Register t7 is left out here; the presentation's pixel
  // shader takes its picture from a register of that number.
  ID3D11ShaderResourceView* t0_6[7] = {offtab_srv_,      uploads_[0].view, uploads_[1].view, uploads_[2].view,
                                       uploads_[3].view, uploads_[4].view, uploads_[5].view};
  ctx_->CSSetShaderResources(0, 7, t0_6);
  ID3D11ShaderResourceView* t8_9[2] = {uploads_[6].view, reptex_srv_};
  ctx_->CSSetShaderResources(8, 2, t8_9);
  ID3D11UnorderedAccessView* uavs[2] = {vram_uav_, scratch_uav_};
  ctx_->CSSetUnorderedAccessViews(0, 2, uavs, nullptr);
  ID3D11Buffer* cbs[2] = {op_cb_, hd_cb_};
  ctx_->CSSetConstantBuffers(0, 2, cbs);

  // Indices into cs_, in the order of kComputeEntries.
  enum { kRaster, kXfer, kCopyRead, kCopyWrite, kDisplay, kRescale };
  for (const GpuCommand& c : f.commands) {
    if (c.kind == CMD_DRAW) {
      const Grid g = draw_grid(c.op[1], ss_);
      // An empty grid means there is nothing to do.
      if (g.x == 0) continue;
      // The words not listed are zero. A draw covers its tiles once for each sample: 10 tiles at
      // 2x give 40.
      const uint32_t v[12] = {c.op[0], g.x, c.op[1] * ss_};
      set_op_constants(v);
      ctx_->CSSetShader(cs_[kRaster], nullptr, 0);
      ctx_->Dispatch(g.x, g.y, 1);
    } else if (c.kind == CMD_UPLOAD) {
      const Grid g = linear_grid(c.op[6]);
      if (g.x == 0) continue;
      const uint32_t v[12] = {c.op[0], c.op[1], c.op[2], c.op[3], c.op[4], c.op[5], c.op[6], c.op[7]};
      set_op_constants(v);
      ctx_->CSSetShader(cs_[kXfer], nullptr, 0);
      ctx_->Dispatch(g.x, g.y, 1);
    } else if (c.kind == CMD_COPY) {
      const uint32_t w = copy_side(c.op[10]), count = copy_items(c.op[10], c.op[11]);
      const Grid g = linear_grid(count);
      if (g.x == 0) continue;
      // Each sample of a pixel is copied in its own round of two dispatches, the first with the
      // source's five words, the second with the destination's. At 2x that makes four rounds and
      // eight dispatches.
      for (uint32_t k = 0; k < ss_; ++k) {
        const uint32_t rd[12] = {c.op[0], c.op[1], c.op[2], c.op[3], c.op[4], w, count, k};
        set_op_constants(rd);
        ctx_->CSSetShader(cs_[kCopyRead], nullptr, 0);
        ctx_->Dispatch(g.x, g.y, 1);
        const uint32_t wr[12] = {c.op[5], c.op[6], c.op[7], c.op[8], c.op[9], w, count, k};
        set_op_constants(wr);
        ctx_->CSSetShader(cs_[kCopyWrite], nullptr, 0);
        ctx_->Dispatch(g.x, g.y, 1);
      }
    }
  }
}

// Returns GS memory at 1x, whatever the current scale. Waits until the GPU has finished the work
// issued so far, so it is slow. On failure `words` is left as it was.
bool D3D11Backend::read_vram(std::vector<uint32_t>& words) {
  D3D11_BUFFER_DESC bd{};
  // CopyResource demands equal sizes, so the staging buffer takes its size from the real one,
  // including the room reserved for higher scales.
  vram_->GetDesc(&bd);
  bd.Usage = D3D11_USAGE_STAGING;
  bd.BindFlags = 0;
  bd.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  bd.MiscFlags = 0;
  ID3D11Buffer* staging = nullptr;
  if (FAILED(device_->CreateBuffer(&bd, nullptr, &staging)) || !staging) return false;
  ctx_->CopyResource(staging, vram_);
  D3D11_MAPPED_SUBRESOURCE m;
  if (FAILED(ctx_->Map(staging, 0, D3D11_MAP_READ, 0, &m))) {
    staging->Release();
    return false;
  }
  words.resize(kGsMemoryWords);
  const auto* p = static_cast<const uint32_t*>(m.pData);
  // The ss_ samples of a word lie next to each other, and the first one stands for the word: at
  // 2x, word 3 comes from index 12.
  for (size_t i = 0; i < kGsMemoryWords; ++i) words[i] = p[i * ss_];
  ctx_->Unmap(staging, 0);
  staging->Release();
  return true;
}

// The reverse of read_vram. Above 1x all samples of a word get the same value, so reading and
// writing back loses the finer detail.
void D3D11Backend::write_vram(const uint32_t* words) {
  if (ss_ == 1) {
    // The buffer may be larger than 4 MB even at 1x. Without the box the update would cover all of
    // it and read past the end of `words`.
    const D3D11_BOX box{0, 0, 0, kGsBytes, 1, 1};
    ctx_->UpdateSubresource(vram_, 0, &box, words, 0, 0);
    return;
  }
  std::vector<uint32_t> expanded(size_t{kGsMemoryWords} * ss_);
  // At 2x, word 3 fills indices 12 to 15.
  for (size_t i = 0; i < kGsMemoryWords; ++i) std::fill_n(expanded.begin() + i * ss_, ss_, words[i]);
  const D3D11_BOX box{0, 0, 0, kGsBytes * ss_, 1, 1};
  ctx_->UpdateSubresource(vram_, 0, &box, expanded.data(), 0, 0);
}

// ---- Internal resolution ------------------------------------------------------------------

void D3D11Backend::set_render_scale(int factor) {
  const uint32_t n = requested_render_scale(factor, m_, gpu_render_scale());
  r_ = n;
  dyn_.on_request();
  if (n != s_) rescale_gs_memory(n);
}

// Converts GS memory from scale s_ to n on the GPU, from vram_ into spare_, then swaps the two.
// The display texture follows at the next present(), which computes its size from s_.
void D3D11Backend::rescale_gs_memory(uint32_t n) {
  // Without a spare buffer or the rescale kernel the scale stays as it is; callers must not assume
  // that s_ equals n afterwards.
  if (n == s_ || !spare_ || !cs_[5]) return;
  set_hd_constants(n, n * n, s_, ss_);
  // The target is at u0 and the source at u3, as the conversion cannot be done in place: the
  // samples of one word sit at different positions in the two layouts.
  ID3D11UnorderedAccessView* uavs[4] = {spare_uav_, nullptr, nullptr, vram_uav_};
  ctx_->CSSetUnorderedAccessViews(0, 4, uavs, nullptr);
  ctx_->CSSetConstantBuffers(1, 1, &hd_cb_);
  ctx_->CSSetShader(cs_[5], nullptr, 0);
  const Grid g = linear_grid(uint64_t{kGsMemoryWords} * n * n);
  ctx_->Dispatch(g.x, g.y, 1);
  ID3D11UnorderedAccessView* none[4] = {};
  // Unbound before the swap, or the old memory would stay attached to a register once it has
  // become the spare.
  ctx_->CSSetUnorderedAccessViews(0, 4, none, nullptr);
  std::swap(vram_, spare_);
  std::swap(vram_uav_, spare_uav_);
  // Must come before s_ changes, since it prints the old scale.
  log_printf("d3d11: dynamic resolution %ux -> %ux (GPU %.1f ms per frame)", s_, n, dyn_.last_p90());
  s_ = n;
  ss_ = n * n;
  set_hd_constants(n, n * n, n, n * n);
}

void D3D11Backend::adjust_dynamic_resolution() {
  // Passes the latest GPU time together with the clock and its frequency, so that the control can
  // measure intervals in real time.
  const uint32_t n = dyn_.on_frame(last_gpu_ms_, qpc(), qpf(), s_, r_, m_);
  if (n != s_) rescale_gs_memory(n);
}

// ---- Display and presentation -------------------------------------------------------------

void D3D11Backend::release_display_texture() {
  release(display_staging_);
  release(display_srv_);
  release(display_uav_);
  release(display_);
  display_w_ = display_h_ = 0;
}

// Keeps the texture while its size stays the same and rebuilds it otherwise. On failure no texture
// remains, and the recorded size is 0.
bool D3D11Backend::ensure_display_texture(uint32_t w, uint32_t h) {
  if (display_ && display_w_ == w && display_h_ == h) return true;
  release_display_texture();
  const uint32_t levels = display_mip_levels(w, h, m_);
  D3D11_TEXTURE2D_DESC td{};
  td.Width = w;
  td.Height = h;
  td.MipLevels = levels;
  td.ArraySize = 1;
  td.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  td.SampleDesc.Count = 1;
  td.Usage = D3D11_USAGE_DEFAULT;
  // Generating mip levels requires the render target binding as well as the misc flag, so both are
  // set just for textures with more than one level.
  td.BindFlags = D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE | (levels > 1 ? D3D11_BIND_RENDER_TARGET : 0);
  td.MiscFlags = levels > 1 ? D3D11_RESOURCE_MISC_GENERATE_MIPS : 0;
  if (FAILED(device_->CreateTexture2D(&td, nullptr, &display_))) return false;
  D3D11_UNORDERED_ACCESS_VIEW_DESC ud{};
  ud.Format = td.Format;
  ud.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
  D3D11_SHADER_RESOURCE_VIEW_DESC sd{};
  sd.Format = td.Format;
  sd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  // -1 makes all levels visible to the pixel shader, while the unordered access view above writes
  // level 0.
  sd.Texture2D.MipLevels = static_cast<UINT>(-1);
  // The same descriptor is turned into the CPU-readable copy, which needs just the full-size
  // level. This must come after display_ is created.
  td.MipLevels = 1;
  td.Usage = D3D11_USAGE_STAGING;
  td.BindFlags = 0;
  td.MiscFlags = 0;
  td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  if (FAILED(device_->CreateUnorderedAccessView(display_, &ud, &display_uav_)) ||
      FAILED(device_->CreateShaderResourceView(display_, &sd, &display_srv_)) ||
      FAILED(device_->CreateTexture2D(&td, nullptr, &display_staging_))) {
    release_display_texture();
    return false;
  }
  display_w_ = w;
  display_h_ = h;
  display_levels_ = levels;
  return true;
}

// Renders the displayed area of GS memory into the display texture, copies it to `picture` if one
// is given, and shows it in the window. `picture` has the scaled size: a 512 x 448 display at 2x
// gives 1024 x 896 pixels.
void D3D11Backend::present(const DisplayDesc& desc, std::vector<uint32_t>* picture) {
  start_frame_timer();
  start_gpu_timing();
  if (!cs_[4]) return;
  // Negative sizes become 0. A texture without area cannot be created, so such a display ends at
  // the check below.
  const uint32_t w = s_ * static_cast<uint32_t>(std::max(desc.width, 0));
  const uint32_t h = s_ * static_cast<uint32_t>(std::max(desc.height, 0));
  if (!ensure_display_texture(w, h)) return;

  const uint32_t v[12] = {desc.fbp, desc.fbw, desc.psm, desc.dbx, desc.dby, w, h, desc.off ? 1u : 0u,
                          static_cast<uint32_t>(desc.field)};
  set_op_constants(v);
  ID3D11UnorderedAccessView* uavs[3] = {vram_uav_, scratch_uav_, display_uav_};
  ctx_->CSSetUnorderedAccessViews(0, 3, uavs, nullptr);
  ID3D11Buffer* cbs[2] = {op_cb_, hd_cb_};
  ctx_->CSSetConstantBuffers(0, 2, cbs);
  ctx_->CSSetShaderResources(0, 1, &offtab_srv_);
  ctx_->CSSetShader(cs_[4], nullptr, 0);
  // One group for each 8 x 8 pixels, rounded up so that the edge is covered: a width of 640 gives
  // 80 groups, 644 gives 81.
  ctx_->Dispatch((w + 7) / 8, (h + 7) / 8, 1);
  ID3D11UnorderedAccessView* none[3] = {};
  // A texture cannot be written and sampled at the same time; left bound here, it would read as
  // empty in the pixel shader.
  ctx_->CSSetUnorderedAccessViews(0, 3, none, nullptr);
  if (display_levels_ > 1) ctx_->GenerateMips(display_srv_);

  if (picture) {
    ctx_->CopySubresourceRegion(display_staging_, 0, 0, 0, 0, display_, 0, nullptr);
    picture->resize(size_t{w} * h);
    D3D11_MAPPED_SUBRESOURCE m;
    if (SUCCEEDED(ctx_->Map(display_staging_, 0, D3D11_MAP_READ, 0, &m))) {
      // Copied row by row because the driver may pad the rows: RowPitch can be larger than w * 4.
      for (uint32_t y = 0; y < h; ++y)
        std::memcpy(picture->data() + size_t{y} * w, static_cast<const uint8_t*>(m.pData) + size_t{y} * m.RowPitch,
                    size_t{w} * 4);
      ctx_->Unmap(display_staging_, 0);
    }
  }
  picture_valid_ = true;
  last_picture_height_ = desc.height;
  present_picture();
  // Comes last, after the picture is shown and the frame's GPU timing is closed, so a change of
  // scale falls between two frames.
  adjust_dynamic_resolution();
}

// Brings the overlay texture up to date and sets overlay_valid_, which decides whether
// present_picture draws it.
void D3D11Backend::update_overlay_texture() {
  bool changed = false;
  const uint32_t* pixels = render_overlay(static_cast<int>(bb_w_), static_cast<int>(bb_h_), &changed);
  // No pixels means there is no overlay to show. The texture is kept for the next time.
  if (!pixels) {
    overlay_valid_ = false;
    return;
  }
  if (overlay_ && overlay_w_ == bb_w_ && overlay_h_ == bb_h_) {
    // An unchanged overlay is not sent again, unless the texture was marked out of date in the
    // meantime.
    if (!changed && overlay_valid_) return;
  } else {
    release(overlay_srv_);
    release(overlay_);
    D3D11_TEXTURE2D_DESC td{};
    td.Width = bb_w_;
    td.Height = bb_h_;
    td.MipLevels = 1;
    td.ArraySize = 1;
    td.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    td.SampleDesc.Count = 1;
    td.Usage = D3D11_USAGE_DEFAULT;
    td.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    if (FAILED(device_->CreateTexture2D(&td, nullptr, &overlay_)) ||
        FAILED(device_->CreateShaderResourceView(overlay_, nullptr, &overlay_srv_))) {
      release(overlay_srv_);
      release(overlay_);
      overlay_valid_ = false;
      return;
    }
    overlay_w_ = bb_w_;
    overlay_h_ = bb_h_;
  }
  ctx_->UpdateSubresource(overlay_, 0, nullptr, pixels, bb_w_ * 4, 0);
  overlay_valid_ = true;
}

// Draws picture and overlay into the back buffer, presents it and closes the frame's two timers.
// The game picture comes first, as the overlay is blended onto it.
void D3D11Backend::present_picture() {
  track_window_size();
  if (!rtv_ || !vs_present_ || !ps_present_) {
    // Even with nothing to draw, a measurement that was started has to be closed here, or no other
    // could begin.
    collect_gpu_times();
    return;
  }
  // Set anew for each frame, because presenting in the flip model unbinds the back buffer.
  ctx_->OMSetRenderTargets(1, &rtv_, nullptr);
  const float black[4] = {0, 0, 0, 1};
  ctx_->ClearRenderTargetView(rtv_, black);
  const float bw = static_cast<float>(bb_w_), bh = static_cast<float>(bb_h_);
  const Viewport vp = picture_viewport(bw, bh, scaling_, last_picture_height_, s_);
  // There is no vertex buffer: Draw(3, 0) lets the vertex shader produce one triangle from the
  // vertex numbers alone.
  ctx_->IASetInputLayout(nullptr);
  ctx_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  ctx_->VSSetShader(vs_present_, nullptr, 0);
  ctx_->PSSetShader(ps_present_, nullptr, 0);
  // Sets the sharpening strength for the next draw. The overlay passes 0, as it is shown
  // unsharpened.
  auto set_present_cb = [&](float sharp) {
    D3D11_MAPPED_SUBRESOURCE m;
    if (SUCCEEDED(ctx_->Map(present_cb_, 0, D3D11_MAP_WRITE_DISCARD, 0, &m))) {
      const float v[4] = {sharp, 0, 0, 0};
      std::memcpy(m.pData, v, sizeof v);
      ctx_->Unmap(present_cb_, 0);
    }
    ctx_->PSSetConstantBuffers(1, 1, &present_cb_);
  };
  if (picture_valid_ && display_srv_) {
    set_present_cb(sharpening_strength(sharpening_));
    const D3D11_VIEWPORT v{vp.left, vp.top, vp.width, vp.height, 0.0f, 1.0f};
    ctx_->RSSetViewports(1, &v);
    ctx_->PSSetShaderResources(7, 1, &display_srv_);
    ID3D11SamplerState* smp = point_sampling(filter_, display_w_, vp.width) ? point_ : linear_;
    ctx_->PSSetSamplers(0, 1, &smp);
    ctx_->Draw(3, 0);
  }
  update_overlay_texture();
  if (overlay_valid_) {
    set_present_cb(0.0f);
    const D3D11_VIEWPORT v{0.0f, 0.0f, bw, bh, 0.0f, 1.0f};
    ctx_->RSSetViewports(1, &v);
    ctx_->PSSetShaderResources(7, 1, &overlay_srv_);
    // The overlay has exactly the back buffer's size, so each texel falls on one pixel and needs
    // no filtering.
    ctx_->PSSetSamplers(0, 1, &point_);
    const float factor[4] = {0, 0, 0, 0};
    ctx_->OMSetBlendState(overlay_blend_, factor, 0xFFFFFFFFu);
    ctx_->Draw(3, 0);
    // Blending would otherwise stay on and affect the next frame's picture.
    ctx_->OMSetBlendState(nullptr, factor, 0xFFFFFFFFu);
  }
  // Frees the register, so that the display texture is not still bound for reading when present()
  // next writes to it.
  ID3D11ShaderResourceView* none = nullptr;
  ctx_->PSSetShaderResources(7, 1, &none);
  // Called before Present, so the measured GPU time ends with the drawing.
  collect_gpu_times();

  HRESULT hr;
  {
    TimedScope scope(TimedSection::kPresent);
    // With DO_NOT_WAIT a full queue makes the call return at once instead of blocking. That frame
    // is then not shown, and its result code is not among the errors tested below.
    hr = swap_->Present(vsync_ ? 1 : 0, DXGI_PRESENT_DO_NOT_WAIT);
  }
  if ((hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET) && !g_device_lost_reported) {
    g_device_lost_reported = true;
    log_printf("d3d11: the graphics device was lost (%08lX)",
               static_cast<unsigned long>(device_->GetDeviceRemovedReason()));
  }
  if (frame_timer_running_) {
    // Ticks to milliseconds: at 10,000,000 ticks a second, 166,667 ticks are 16.7 ms. Includes the
    // time spent in Present.
    const double cpu = static_cast<double>(qpc() - frame_start_) * 1000.0 / static_cast<double>(qpf());
    frame_timer_running_ = false;
    if (slow_frame_report_due(cpu, last_gpu_ms_, host_time_us(), g_last_slow_report_us))
      log_printf("slow GPU frame: renderer CPU %.1f ms, GPU %.1f ms (previous measured); %u ops, %u primitives, "
                 "%u raster groups, %u pixels uploaded, %u pixels copied",
                 cpu, last_gpu_ms_, stat_commands_, stat_prims_, stat_tiles_, stat_upload_px_, stat_copy_px_);
  }
}

// Opens a measurement at the frame's first GPU work; a second call in the same frame finds it open
// and does nothing. If the next set still waits for its results, the frame goes unmeasured instead
// of waiting.
void D3D11Backend::start_gpu_timing() {
  QuerySet& q = queries_[query_index_];
  if (query_in_flight_ || q.pending || !q.disjoint || !q.begin || !q.end) return;
  ctx_->Begin(q.disjoint);
  // Timestamp queries have no Begin: End records the time. The disjoint query must enclose both
  // timestamps.
  ctx_->End(q.begin);
  query_in_flight_ = true;
}

// Closes the open measurement, if there is one, and reads whatever earlier results are ready,
// without waiting.
void D3D11Backend::collect_gpu_times() {
  if (query_in_flight_) {
    QuerySet& q = queries_[query_index_];
    ctx_->End(q.end);
    ctx_->End(q.disjoint);
    q.pending = true;
    query_in_flight_ = false;
    query_index_ = (query_index_ + 1) % 6;
  }
  for (int i = 1; i <= 6; ++i) {
    QuerySet& q = queries_[(query_index_ + i) % 6];
    if (!q.pending) continue;
    D3D11_QUERY_DATA_TIMESTAMP_DISJOINT dj;
    UINT64 begin = 0, end = 0;
    // Anything but S_OK means not ready. The scan then stops with the set still pending, and the
    // next frame asks again.
    if (ctx_->GetData(q.disjoint, &dj, sizeof dj, D3D11_ASYNC_GETDATA_DONOTFLUSH) != S_OK) break;
    if (ctx_->GetData(q.begin, &begin, sizeof begin, D3D11_ASYNC_GETDATA_DONOTFLUSH) != S_OK) break;
    if (ctx_->GetData(q.end, &end, sizeof end, D3D11_ASYNC_GETDATA_DONOTFLUSH) != S_OK) break;
    q.pending = false;
    // If the clock changed during the measurement, the difference means nothing and the previous
    // value stays. Otherwise, 83,000 ticks at 10,000,000 a second give 8.3 ms.
    if (!dj.Disjoint && dj.Frequency != 0)
      last_gpu_ms_ = static_cast<double>(end - begin) * 1000.0 / static_cast<double>(dj.Frequency);
  }
}

// Setup errors are kept in the object rather than thrown, so it is built first and asked
// afterwards. Deleting a half-built one releases whatever it had created.
GpuBackend* construct(bool with_shaders) {
  auto* backend = new D3D11Backend(with_shaders);
  if (backend->constructed()) return backend;
  delete backend;
  return nullptr;
}

}  // namespace

GpuBackend* construct_d3d11_backend() { return construct(true); }
GpuBackend* construct_d3d11_backend_without_shaders_for_tests() { return construct(false); }

}  // namespace gm3
