// The window that shows the emulated monitor: the 720x400 text-mode picture at the 4:3 shape a
// VGA monitor gave it (each dot 20:27, taller than wide), as large as the window allows,
// letterboxed, crisp (SharpScaler). Drawn in software into the window's own surface, and only
// where the picture changed: a blinking eye or cursor costs a few hundred pixels, not a frame.
#pragma once

#include "app/window/sharp_scaler.hpp"
#include "app/window/window_options.hpp"
#include "platform/host/rgb_image.hpp"

#include <SDL.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class ScreenWindow {
public:
    static constexpr int SCREEN_WIDTH = 720;
    static constexpr int SCREEN_HEIGHT = 400;
    static constexpr int SHOWN_HEIGHT = 540;  // the 4:3 shape of 720 dots across
    static constexpr uint32_t ALL_ROWS = ~0u;

    // Needs SDL's video initialised; nothing and `error` says why when no window can be made.
    static std::unique_ptr<ScreenWindow> open(const WindowOptions& options, std::string& error);
    ~ScreenWindow();
    ScreenWindow(const ScreenWindow&) = delete;
    ScreenWindow& operator=(const ScreenWindow&) = delete;

    // `rows`: the text rows (bit n for row n) that may differ from the picture shown before.
    void show(const RgbImage& screen, uint32_t rows = ALL_ROWS);
    // Draws the whole picture again (after a resize or an exposure).
    void redraw();
    void toggle_fullscreen();

private:
    explicit ScreenWindow(SDL_Window* window);
    void draw(const std::vector<PixelRect>& changed);
    // Fits the picture to the window's current size; false when there is no surface to draw on.
    bool fit_to_window(SDL_Surface* surface);

    SDL_Window* window_;
    RgbImage shown_;
    SDL_Surface* fitted_surface_ = nullptr;
    int fitted_width_ = 0;
    int fitted_height_ = 0;
    SDL_Rect picture_rect_ = {};
    std::optional<SharpScaler> scaler_;
    SDL_Surface* picture_ = nullptr;  // the scaled picture, as large as picture_rect_
};

// The source rectangles where two pictures of the same size differ, one per band of 16 lines
// (a text row), looking only at the bands in `rows`; everything when their sizes differ.
std::vector<PixelRect> changed_rects(const RgbImage& before, const RgbImage& after, uint32_t rows = ~0u);
