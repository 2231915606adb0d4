#include "host/sdl/presenter.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/sdl/letterbox.h"

namespace host {
namespace {

// Nearest-neighbour source index for each of `count` output positions
// spread over `source` input positions: the input under each output
// pixel's centre.
void NearestMap(int count, int source, std::vector<int>& map) {
  map.resize(size_t(count));
  for (int i = 0; i < count; ++i) map[size_t(i)] = int((int64_t(2 * i + 1) * source) / (2 * int64_t(count)));
}

class SurfacePresenter final : public Presenter {
 public:
  explicit SurfacePresenter(SDL_Window* window) : window_(window) {}

  const char* name() const override { return "window framebuffer"; }

  void Present(const pc::FrameImage& image, const std::vector<uint8_t>& changed_rows,
               bool everything) override {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;  // minimised, or the window is being resized
    ScreenRect rect = Letterbox(surface->w, surface->h);
    if (surface != surface_ || rect != rect_ || image.width != source_width_ ||
        image.height != source_height_) {
      surface_ = surface;
      rect_ = rect;
      source_width_ = image.width;
      source_height_ = image.height;
      NearestMap(rect.width, image.width, column_map_);
      NearestMap(rect.height, image.height, row_map_);
      everything = true;
    }
    if (rect.width == 0) return;

    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    if (everything) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                        surface->format->format == SDL_PIXELFORMAT_ARGB8888;
    if (!direct) scratch_.resize(size_t(rect.width));

    rects_.clear();
    const uint8_t* last_row = nullptr;  // the output row drawn last, to copy when a source row repeats
    int last_source = -1;
    for (int y = 0; y < rect.height; ++y) {
      int source_row = row_map_[size_t(y)];
      if (!everything && !changed_rows[size_t(source_row)]) continue;
      uint8_t* out = static_cast<uint8_t*>(surface->pixels) + size_t(rect.y + y) * size_t(surface->pitch) +
                     size_t(rect.x) * surface->format->BytesPerPixel;
      size_t row_bytes = size_t(rect.width) * surface->format->BytesPerPixel;
      if (source_row == last_source && last_row) {
        std::memcpy(out, last_row, row_bytes);
      } else {
        const uint32_t* in = image.pixels + size_t(source_row) * size_t(image.width);
        uint32_t* target = direct ? reinterpret_cast<uint32_t*>(out) : scratch_.data();
        for (int x = 0; x < rect.width; ++x) target[x] = in[column_map_[size_t(x)]];
        if (!direct) {
          SDL_ConvertPixels(rect.width, 1, SDL_PIXELFORMAT_ARGB8888, scratch_.data(), rect.width * 4,
                            surface->format->format, out, surface->pitch);
        }
      }
      last_row = out;
      last_source = source_row;
      // Runs of adjacent output rows go to the window as one rectangle.
      if (!rects_.empty() && rects_.back().y + rects_.back().h == rect.y + y) {
        ++rects_.back().h;
      } else {
        rects_.push_back(SDL_Rect{rect.x, rect.y + y, rect.width, 1});
      }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);

    if (everything) {
      SDL_UpdateWindowSurface(window_);
    } else if (!rects_.empty()) {
      SDL_UpdateWindowSurfaceRects(window_, rects_.data(), int(rects_.size()));
    }
  }

 private:
  SDL_Window* window_;
  SDL_Surface* surface_ = nullptr;
  ScreenRect rect_;
  int source_width_ = 0, source_height_ = 0;
  std::vector<int> column_map_, row_map_;
  std::vector<uint32_t> scratch_;
  std::vector<SDL_Rect> rects_;
};

class TexturePresenter final : public Presenter {
 public:
  explicit TexturePresenter(SDL_Renderer* renderer) : renderer_(renderer) {}
  ~TexturePresenter() override {
    for (SDL_Texture* texture : {graphics_, text_})
      if (texture) SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer_);
  }

  const char* name() const override { return "GPU renderer"; }

  void Present(const pc::FrameImage& image, const std::vector<uint8_t>& changed_rows,
               bool everything) override {
    SDL_Texture*& texture = image.text_mode ? text_ : graphics_;
    if (!texture) {
      texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, image.width,
                                  image.height);
      if (!texture) return;
      SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
      everything = true;
    }
    // Only the band of rows that changed goes up to the GPU.
    int first = 0, last = image.height - 1;
    if (!everything) {
      while (first <= last && !changed_rows[size_t(first)]) ++first;
      while (last >= first && !changed_rows[size_t(last)]) --last;
    }
    if (first <= last) {
      SDL_Rect band{0, first, image.width, last - first + 1};
      SDL_UpdateTexture(texture, &band, image.pixels + size_t(first) * size_t(image.width), image.width * 4);
    }
    int width = 0, height = 0;
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return;
    ScreenRect rect = Letterbox(width, height);
    if (rect.width == 0) return;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_Rect target{rect.x, rect.y, rect.width, rect.height};
    SDL_RenderCopy(renderer_, texture, nullptr, &target);
    SDL_RenderPresent(renderer_);
  }

 private:
  SDL_Renderer* renderer_;
  SDL_Texture* graphics_ = nullptr;
  SDL_Texture* text_ = nullptr;
};

}  // namespace

std::unique_ptr<Presenter> CreateSurfacePresenter(SDL_Window* window, std::string* error) {
  // The native framebuffer of the window system, not one emulated through a
  // renderer (which would bring back the software GL we are avoiding).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!SDL_GetWindowSurface(window)) {
    *error = std::string("the window has no framebuffer: ") + SDL_GetError();
    return nullptr;
  }
  return std::make_unique<SurfacePresenter>(window);
}

std::unique_ptr<Presenter> CreateTexturePresenter(SDL_Window* window, std::string* error) {
  // Presenting never waits for the monitor: the machine keeps its own time.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (!renderer) {
    *error = std::string("no accelerated renderer: ") + SDL_GetError();
    return nullptr;
  }
  return std::make_unique<TexturePresenter>(renderer);
}

namespace {

// Whether a GL_RENDERER string names a software rasteriser.
bool IsSoftwareRasteriser(const char* gl_renderer) {
  std::string name(gl_renderer);
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view soft : {"llvmpipe", "softpipe", "swrast", "software", "gdi generic"})
    if (name.find(soft) != std::string::npos) return true;
  return false;
}

// Whether a GL context on the display renders on a GPU, by its GL_RENDERER.
bool AskGlRenderer() {
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!probe) return false;
  bool hardware = false;
  if (SDL_GLContext context = SDL_GL_CreateContext(probe)) {
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* renderer = get_string ? get_string(kGlRenderer) : nullptr;
    hardware = renderer && !IsSoftwareRasteriser(reinterpret_cast<const char*>(renderer));
    SDL_GL_DeleteContext(context);
  }
  SDL_DestroyWindow(probe);
  return hardware;
}

}  // namespace

bool HasHardwareRendering() {
  // Mesa's llvmpipe would start a rendering thread per core for the probe's
  // context and keep them all; asking for the renderer's name needs none.
  bool limit_threads = !std::getenv("LP_NUM_THREADS");
  if (limit_threads) setenv("LP_NUM_THREADS", "0", 0);
  bool hardware = AskGlRenderer();
  if (limit_threads) unsetenv("LP_NUM_THREADS");
  return hardware;
}

}  // namespace host
