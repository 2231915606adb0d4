/*
 * Draws the machine's frames into an SDL window, scaled and letterboxed, either straight into the
 * window's framebuffer or through a streaming texture. Both presenters take the same path:
 * Letterbox places the picture, Fit remakes the scaler when a size has changed, ChangedOutputRuns
 * turns changed source rows into runs of output rows, and ScaleRows draws those runs. The scaler
 * is kept between calls, so while the sizes hold only the changed rows are scaled again.
 */
#include "host/sdl/presenter.h"

#include <SDL.h>

#include <algorithm>

#include "host/common/changed_rows.h"
#include "host/common/letterbox.h"
#include "host/common/sharp_scale.h"

namespace host {
namespace {

// The output rows to draw again: those that read a changed source row,
// merged into runs of output rows.
void ChangedOutputRuns(const scale::SharpScaler& scaler, const std::vector<uint8_t>& changed_rows,
                       bool everything, std::vector<RowRun>& runs) {
  runs.clear();
  if (everything) {
    runs.push_back({0, scaler.out_height()});
    return;
  }
  for (int row = 0; row < scaler.source_height(); ++row) {
    if (!changed_rows[size_t(row)]) continue;
    int first, end;
    scaler.OutputRowsOf(row, &first, &end);
    // Shrinking can leave a source row unread: from 400 rows to 100, output row 0 mixes source
    // rows 1 and 2, so row 0 has no run.
    if (first >= end) continue;
    // An output row that mixes two source rows is in the runs of both. Source rows come in order
    // and the taps only move forward, so comparing with the last run is enough: {0, 3} followed by
    // {2, 5} becomes {0, 5}.
    if (!runs.empty() && first <= runs.back().end) {
      runs.back().end = std::max(runs.back().end, end);
    } else {
      runs.push_back({first, end});
    }
  }
}

// The scaler for `image` into `rect`; true when it had to be made anew.
bool Fit(scale::SharpScaler& scaler, const pc::FrameImage& image, const ScreenRect& rect) {
  // The scaler depends on sizes alone, so a picture that only moves within the window keeps it.
  if (scaler.source_width() == image.width && scaler.source_height() == image.height &&
      scaler.out_width() == rect.width && scaler.out_height() == rect.height)
    return false;
  scaler = scale::SharpScaler(image.width, image.height, rect.width, rect.height);
  return true;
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
    // No room for a picture: leave before Fit makes a scaler without columns.
    if (rect.width == 0) return;
    // A different surface holds none of the rows drawn before, so all is drawn even if the scaler
    // still fits.
    if (Fit(scaler_, image, rect) || surface != surface_) everything = true;
    surface_ = surface;
    ChangedOutputRuns(scaler_, changed_rows, everything, runs_);

    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    if (everything) {
      // Only the bars around the picture: the scaler covers the rest.
      const SDL_Rect bars[4] = {{0, 0, surface->w, rect.y},
                                {0, rect.y + rect.height, surface->w, surface->h - rect.y - rect.height},
                                {0, rect.y, rect.x, rect.height},
                                {rect.x + rect.width, rect.y, surface->w - rect.x - rect.width, rect.height}};
      // For an 800 by 600 picture at x 100 in a 1000 by 600 surface, the first two bars are empty
      // and the others fill columns 0 to 99 and 900 to 999.
      SDL_FillRects(surface, bars, 4, SDL_MapRGB(surface->format, 0, 0, 0));
    }
    // The scaler writes straight into a 32-bit XRGB framebuffer; any other
    // format is converted from a scratch band.
    const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                        surface->format->format == SDL_PIXELFORMAT_ARGB8888;
    rects_.clear();
    for (const RowRun& run : runs_) {
      uint8_t* out = static_cast<uint8_t*>(surface->pixels) +
                     size_t(rect.y + run.first) * size_t(surface->pitch) +
                     size_t(rect.x) * surface->format->BytesPerPixel;
      if (direct) {
        // ScaleRows counts its pitch in pixels, SDL in bytes. It is the surface's pitch and not
        // the picture's width, to step over the bars and any padding.
        scaler_.ScaleRows(image.pixels, run.first, run.end, reinterpret_cast<uint32_t*>(out),
                          surface->pitch / 4);
      } else {
        scratch_.resize(size_t(rect.width) * size_t(run.end - run.first));
        scaler_.ScaleRows(image.pixels, run.first, run.end, scratch_.data(), rect.width);
        SDL_ConvertPixels(rect.width, run.end - run.first, SDL_PIXELFORMAT_ARGB8888, scratch_.data(),
                          rect.width * 4, surface->format->format, out, surface->pitch);
      }
      rects_.push_back(SDL_Rect{rect.x, rect.y + run.first, rect.width, run.end - run.first});
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);

    if (everything) {
      // The bars were painted too, so the whole window is sent; otherwise just the runs, and
      // nothing when no row changed.
      SDL_UpdateWindowSurface(window_);
    } else if (!rects_.empty()) {
      SDL_UpdateWindowSurfaceRects(window_, rects_.data(), int(rects_.size()));
    }
  }

 private:
  SDL_Window* window_;
  // The window's own, kept only to compare with the next one; never read through or freed here.
  SDL_Surface* surface_ = nullptr;
  scale::SharpScaler scaler_;
  std::vector<RowRun> runs_;
  std::vector<uint32_t> scratch_;
  std::vector<SDL_Rect> rects_;
};

class TexturePresenter final : public Presenter {
 public:
  explicit TexturePresenter(SDL_Renderer* renderer) : renderer_(renderer) {}
  ~TexturePresenter() override {
    // The texture goes first: destroying the renderer frees its textures, which would leave
    // texture_ dangling.
    if (texture_) SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
  }

  const char* name() const override { return "renderer"; }

  void Present(const pc::FrameImage& image, const std::vector<uint8_t>& changed_rows,
               bool everything) override {
    int width = 0, height = 0;
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return;
    ScreenRect rect = Letterbox(width, height);
    if (rect.width == 0) return;
    if (Fit(scaler_, image, rect) || !texture_) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   rect.width, rect.height);
      // texture_ is null now, so the next call tries again even though Fit then finds the sizes
      // unchanged.
      if (!texture_) return;
      scaled_.resize(size_t(rect.width) * size_t(rect.height));
      everything = true;
    }
    ChangedOutputRuns(scaler_, changed_rows, everything, runs_);
    for (const RowRun& run : runs_) {
      // The band lies where its rows belong in the full picture: a run from row 10 at width 640
      // starts at pixel 6400.
      uint32_t* band = scaled_.data() + size_t(run.first) * size_t(rect.width);
      scaler_.ScaleRows(image.pixels, run.first, run.end, band, rect.width);
      SDL_Rect area{0, run.first, rect.width, run.end - run.first};
      SDL_UpdateTexture(texture_, &area, band, rect.width * 4);
    }
    // A renderer's back buffer holds nothing after a present: all is drawn.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    // The clear paints the bars as well, so they need no rectangles of their own.
    SDL_RenderClear(renderer_);
    // The same size as the texture, so the renderer copies without scaling again.
    SDL_Rect target{rect.x, rect.y, rect.width, rect.height};
    SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    SDL_RenderPresent(renderer_);
  }

 private:
  SDL_Renderer* renderer_;
  SDL_Texture* texture_ = nullptr;
  scale::SharpScaler scaler_;
  std::vector<RowRun> runs_;
  std::vector<uint32_t> scaled_;
};

}  // namespace

std::unique_ptr<Presenter> CreateSurfacePresenter(SDL_Window* window, std::string* error) {
  // The native framebuffer of the window system, not one emulated through a
  // renderer (which would load a GL driver to copy a picture).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Only tests that a framebuffer can be had; Present asks for the surface again at each frame,
  // because SDL replaces it when the window is resized.
  if (!SDL_GetWindowSurface(window)) {
    *error = std::string("the window has no framebuffer: ") + SDL_GetError();
    return nullptr;
  }
  return std::make_unique<SurfacePresenter>(window);
}

std::unique_ptr<Presenter> CreateTexturePresenter(SDL_Window* window, std::string* error) {
  // Presenting never waits for the monitor: the machine keeps its own time.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer) {
    *error = std::string("no renderer: ") + SDL_GetError();
    return nullptr;
  }
  // The presenter owns the renderer from here on, but not the window.
  return std::make_unique<TexturePresenter>(renderer);
}

}  // namespace host
