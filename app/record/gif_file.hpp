// An animated GIF written as the frames come: each frame is shown until the next one, for its
// true duration; only the rectangle that changed is stored.
#pragma once

#include "platform/host/rgb_image.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct GifFileType;

class GifWriter {
public:
    // Writes into `descriptor` (left open), which is the file `name`.
    GifWriter(int descriptor, std::string name, int scale);
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // `image` is shown from `shown_at_seconds` on; it differs from the frame added before only in
    // the lines `changed` (in order, apart). False after a write error (see error()).
    bool add_frame(const RgbImage& image, double shown_at_seconds, std::span<const ImageLines> changed);
    // The same, any line changed.
    bool add_frame(const RgbImage& image, double shown_at_seconds);
    // Writes the last frame, lasting up to `end_seconds`, and closes the file.
    bool finish(double end_seconds);
    const std::string& error() const { return error_; }

private:
    bool open(int width, int height);
    bool write_pending(double next_seconds);
    bool fail(const std::string& what);

    int descriptor_ = -1;
    std::string name_;
    int scale_ = 1;
    GifFileType* gif_ = nullptr;
    std::vector<uint8_t> previous_indices_;  // the picture as the viewer has it, scaled
    std::vector<uint8_t> pending_indices_;
    // The lines, scaled, in which the pending frame may differ from the one the viewer has.
    int pending_first_line_ = 0;
    int pending_end_line_ = 0;
    std::optional<double> pending_since_seconds_;
    int64_t written_centiseconds_ = 0;
    bool failed_ = false;
    std::string error_;
};
