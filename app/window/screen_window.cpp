/*
 * Shows the emulated screen in an SDL window, scaled in software to the largest centred 4:3 area.
 * A new picture is compared with a copy of the last one shown; the rectangles that differ are
 * scaled into an intermediate surface, then copied to the window's surface and presented. The
 * scaler and that intermediate surface are kept for as long as the window's surface stays the
 * same, and a change there makes the whole picture be drawn again from the copy.
 */
#include "app/window/screen_window.hpp"

#include <algorithm>
#include <cstring>

namespace {

// The default window fills this much of the usable part of the display, at most.
constexpr double COMFORTABLE_SHARE = 0.85;
constexpr int BAND_LINES = 16;

// The default size: 4:3, as large as fits comfortably on the display the window opens on.
SDL_Point default_window_size(const WindowOptions& options) {
    if (options.scale) {
        return {ScreenWindow::SCREEN_WIDTH * *options.scale, ScreenWindow::SHOWN_HEIGHT * *options.scale};
    }
    SDL_Rect usable = {0, 0, ScreenWindow::SCREEN_WIDTH, ScreenWindow::SHOWN_HEIGHT};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
        return {ScreenWindow::SCREEN_WIDTH, ScreenWindow::SHOWN_HEIGHT};
    }
    // The smaller factor wins, so neither side exceeds its share of the display.
    const double factor = std::min(usable.w * COMFORTABLE_SHARE / ScreenWindow::SCREEN_WIDTH,
                                   usable.h * COMFORTABLE_SHARE / ScreenWindow::SHOWN_HEIGHT);
    // The width follows from the height, which keeps 4:3 even when the lower limit applies: 600
    // lines give 800 across.
    const int height = std::max(ScreenWindow::SHOWN_HEIGHT / 2, static_cast<int>(ScreenWindow::SHOWN_HEIGHT * factor));
    return {height * 4 / 3, height};
}

}  // namespace

// Gives at most one rectangle per marked band, as tall as the band and wide enough for the changes
// on all its lines. Unmarked bands are not compared, so a change there goes unnoticed. Pictures of
// different size count as changed everywhere.
std::vector<PixelRect> changed_rects(const RgbImage& before, const RgbImage& after, uint32_t rows) {
    if (before.width != after.width || before.height != after.height) {
        return {{0, 0, after.width, after.height}};
    }
    std::vector<PixelRect> rects;
    const size_t line_bytes = static_cast<size_t>(after.width) * 3;
    for (int band = 0; band < after.height; band += BAND_LINES) {
        // The first test also guards the shift: shifting a 32-bit value by 32 or more is
        // undefined.
        if (band / BAND_LINES >= 32 || (rows >> (band / BAND_LINES) & 1) == 0) {
            continue;
        }
        // Starts as an empty span, the end before the start, and stays so when no line differs.
        size_t first = line_bytes;
        size_t last = 0;
        const int band_end = std::min(after.height, band + BAND_LINES);
        for (int line = band; line < band_end; ++line) {
            const uint8_t* old_line = before.rgb.data() + static_cast<size_t>(line) * line_bytes;
            const uint8_t* new_line = after.rgb.data() + static_cast<size_t>(line) * line_bytes;
            if (std::memcmp(old_line, new_line, line_bytes) == 0) {
                continue;
            }
            // Neither search needs a bounds check: the lines are known to differ somewhere.
            size_t start = 0;
            while (old_line[start] == new_line[start]) {
                ++start;
            }
            size_t end = line_bytes;
            while (old_line[end - 1] == new_line[end - 1]) {
                --end;
            }
            first = std::min(first, start);
            last = std::max(last, end);
        }
        if (last > first) {
            // From bytes to whole pixels, rounding outwards: changed bytes 7 to 12 give first 7
            // and last 13, so x is 2 and the width 5 - 2 = 3.
            const int x = static_cast<int>(first / 3);
            rects.push_back({x, band, static_cast<int>((last + 2) / 3) - x, band_end - band});
        }
    }
    return rects;
}

std::unique_ptr<ScreenWindow> ScreenWindow::open(const WindowOptions& options, std::string& error) {
    // Straight into the window system's own buffer (shared memory on X11), no GPU renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const SDL_Point size = default_window_size(options);
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (options.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    SDL_Window* window =
        SDL_CreateWindow("facetalk", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.x, size.y, flags);
    if (window == nullptr) {
        error = std::string("cannot open the window: ") + SDL_GetError();
        return nullptr;
    }
    SDL_SetWindowMinimumSize(window, SCREEN_WIDTH / 4, SHOWN_HEIGHT / 4);
    // Owns the window from here on, so the failure return below destroys it too.
    auto screen_window = std::unique_ptr<ScreenWindow>(new ScreenWindow(window));
    if (SDL_GetWindowSurface(window) == nullptr) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        return nullptr;
    }
    return screen_window;
}

ScreenWindow::ScreenWindow(SDL_Window* window) : window_(window) {}

ScreenWindow::~ScreenWindow() {
    if (picture_ != nullptr) {
        SDL_FreeSurface(picture_);
    }
    SDL_DestroyWindow(window_);
}

// Rebuilds what depends on the window's size, unless surface and size are those of the last call.
// A rebuild blanks the whole surface, so the caller must then draw the full picture. False means
// the intermediate surface could not be made; the next call tries again.
bool ScreenWindow::fit_to_window(SDL_Surface* surface) {
    if (surface == fitted_surface_ && surface->w == fitted_width_ && surface->h == fitted_height_ &&
        picture_ != nullptr) {
        return true;
    }
    // The largest 4:3 rectangle in the window, centred; the rest is black.
    const int width = std::max(1, std::min(surface->w, surface->h * 4 / 3));
    const int height = std::max(1, std::min(surface->h, surface->w * 3 / 4));
    // A 1920 by 1080 surface gives a 1440 by 1080 picture with 240 black columns on either side.
    picture_rect_ = {(surface->w - width) / 2, (surface->h - height) / 2, width, height};
    scaler_.emplace(SCREEN_WIDTH, SCREEN_HEIGHT, width, height);
    if (picture_ != nullptr) {
        SDL_FreeSurface(picture_);
    }
    picture_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
    fitted_surface_ = surface;
    fitted_width_ = surface->w;
    fitted_height_ = surface->h;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    return picture_ != nullptr;
}

void ScreenWindow::show(const RgbImage& screen, uint32_t rows) {
    if (screen.width != SCREEN_WIDTH || screen.height != SCREEN_HEIGHT) {
        return;
    }
    // Must come before the copy is brought up to date, or nothing would differ.
    const std::vector<PixelRect> changed = changed_rects(shown_, screen, rows);
    if (shown_.width != screen.width || shown_.height != screen.height) {
        shown_ = screen;
    } else {
        // Only the changed bands are copied: most frames change a row or two.
        const size_t line_bytes = static_cast<size_t>(screen.width) * 3;
        for (const PixelRect& rect : changed) {
            // Whole lines are copied although the rectangle may be narrower; outside it the bytes
            // are equal anyway.
            const size_t first = static_cast<size_t>(rect.y) * line_bytes;
            std::copy_n(screen.rgb.begin() + static_cast<std::ptrdiff_t>(first),
                        static_cast<size_t>(rect.height) * line_bytes,
                        shown_.rgb.begin() + static_cast<std::ptrdiff_t>(first));
        }
    }
    draw(changed);
}

// Draws from the kept copy, so it needs no new frame; before the first one it does nothing.
void ScreenWindow::redraw() {
    if (!shown_.rgb.empty()) {
        fitted_surface_ = nullptr;  // paint the borders too
        draw({{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}});
    }
}

void ScreenWindow::draw(const std::vector<PixelRect>& changed) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr || changed.empty()) {
        return;
    }
    // Worked out before the fit below, which overwrites the values compared here.
    const bool refitted = surface != fitted_surface_ || surface->w != fitted_width_ || surface->h != fitted_height_;
    if (!fit_to_window(surface)) {
        return;
    }
    const std::vector<PixelRect> sources =
        refitted ? std::vector<PixelRect>{{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}} : changed;
    std::vector<SDL_Rect> updated;
    for (const PixelRect& source : sources) {
        // The scaler wants the row stride in pixels, hence the pitch in bytes divided by 4.
        const PixelRect target =
            scaler_->scale(shown_, source, static_cast<uint32_t*>(picture_->pixels), picture_->pitch / 4);
        if (target.width == 0) {
            continue;
        }
        SDL_Rect from = {target.x, target.y, target.width, target.height};
        SDL_Rect to = {picture_rect_.x + target.x, picture_rect_.y + target.y, target.width, target.height};
        SDL_BlitSurface(picture_, &from, surface, &to);
        // SDL has by now clipped this rectangle to what it really copied.
        updated.push_back(to);
    }
    // After a refit the borders are new as well, so the whole window is presented.
    if (refitted) {
        SDL_UpdateWindowSurface(window_);
    } else if (!updated.empty()) {
        SDL_UpdateWindowSurfaceRects(window_, updated.data(), static_cast<int>(updated.size()));
    }
}

// The desktop fullscreen flag includes the plain fullscreen bit, so either mode counts as
// fullscreen here.
void ScreenWindow::toggle_fullscreen() {
    const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    redraw();
}
