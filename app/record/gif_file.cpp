/*
 * Turns RGB pictures into an animated GIF with a fixed palette of 64 colours. A frame's duration
 * is known only when the next one comes, so add_frame() first has write_pending() store the
 * waiting frame and then converts the new picture into pending_indices_; finish() stores the last
 * one. write_pending() compares the waiting picture with previous_indices_, writes the rectangle
 * that differs and brings the previous picture up to date. After fail() the writer stays failed,
 * and both add_frame() and finish() return false.
 */
#include "app/record/gif_file.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// The scan-out only makes the VGA's 64 default colours; each is two bits per primary, so the
// GIF's palette index is made of those bits.
struct PrimaryLevels {
    std::array<uint8_t, 256> red{}, green{}, blue{};  // each level's bits in the index
    constexpr PrimaryLevels() {
        for (unsigned value = 0; value < 256; ++value) {
            // The levels 0, 0x55, 0xAA and 0xFF give exactly 0, 1, 2 and 3; a value between two
            // levels falls to the lower one, so 0x54 gives 0.
            const auto level = static_cast<uint8_t>(value / 0x55);
            red[value] = static_cast<uint8_t>(level << 4);
            green[value] = static_cast<uint8_t>(level << 2);
            blue[value] = level;
        }
    }
};
constexpr PrimaryLevels PRIMARY_LEVELS;

// The three parts share no bits, so OR joins them: (0xAA, 0x55, 0) gives 2 << 4 | 1 << 2 | 0 = 36.
// make_palette() must keep the same layout.
uint8_t palette_index(const uint8_t* rgb) {
    return PRIMARY_LEVELS.red[rgb[0]] | PRIMARY_LEVELS.green[rgb[1]] | PRIMARY_LEVELS.blue[rgb[2]];
}

// One line of the picture as palette indices, each pixel `SCALE` times: a fixed count, so that
// the compiler writes the copies inline.
template <int SCALE>
void index_line(const uint8_t* rgb, int width, uint8_t* indices) {
    for (int x = 0; x < width; ++x, rgb += 3) {
        const uint8_t index = palette_index(rgb);
        for (int copy = 0; copy < SCALE; ++copy) {
            *indices++ = index;
        }
    }
}

void index_line(const uint8_t* rgb, int width, int scale, uint8_t* indices) {
    switch (scale) {
        case 1: return index_line<1>(rgb, width, indices);
        case 2: return index_line<2>(rgb, width, indices);
        case 3: return index_line<3>(rgb, width, indices);
        case 4: return index_line<4>(rgb, width, indices);
        // Larger scales fill a run for each pixel: at scale 6, pixel 5 starts at index 30.
        default:
            for (int x = 0; x < width; ++x, rgb += 3) {
                std::fill_n(indices + static_cast<ptrdiff_t>(x) * scale, scale, palette_index(rgb));
            }
    }
}

// memcpy allows an address that is not aligned for a 64-bit read. The words are only compared for
// equality, so the byte order does not matter.
uint64_t load_word(const uint8_t* bytes) {
    uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The first and the last place where two lines of `width` bytes differ; false when they are the
// same. Eight bytes at a time: the lines are mostly equal.
bool differing_span(const uint8_t* a, const uint8_t* b, int width, int& first, int& last) {
    constexpr int WORD = sizeof(uint64_t);
    int x = 0;
    while (x + WORD <= width && load_word(a + x) == load_word(b + x)) {
        x += WORD;
    }
    // Finds the exact byte within the word that differed, or goes through the last few bytes that
    // do not fill a word.
    while (x < width && a[x] == b[x]) {
        ++x;
    }
    if (x == width) {
        return false;
    }
    first = x;
    int end = width;
    // The word compared here lies wholly after x. With a width of 20 and differences at 3 and 12,
    // x is 3, the word at 12 already differs, and the byte steps below bring end to 13, so last is
    // 12.
    while (end - WORD > x && load_word(a + end - WORD) == load_word(b + end - WORD)) {
        end -= WORD;
    }
    // Needs no lower bound, as the lines are known to differ at x and the loop stops there at the
    // latest.
    while (a[end - 1] == b[end - 1]) {
        --end;
    }
    last = end - 1;
    return true;
}

ColorMapObject* make_palette() {
    GifColorType colours[64];
    for (int i = 0; i < 64; ++i) {
        // The inverse of palette_index(): entry 36 has the levels 2, 1 and 0 and so becomes (0xAA,
        // 0x55, 0).
        colours[i] = {static_cast<GifByteType>((i >> 4 & 3) * 0x55), static_cast<GifByteType>((i >> 2 & 3) * 0x55),
                      static_cast<GifByteType>((i & 3) * 0x55)};
    }
    return GifMakeMapObject(64, colours);
}

// giflib reports only that a write failed; errno still holds the system's reason.
const char* write_failure() { return errno != 0 ? std::strerror(errno) : "a write failed"; }

int64_t centiseconds(double seconds) { return static_cast<int64_t>(std::llround(seconds * 100.0)); }

}  // namespace

GifWriter::GifWriter(int descriptor, std::string name, int scale)
    : descriptor_(descriptor), name_(std::move(name)), scale_(std::max(1, scale)) {}

// Reached with gif_ set when finish() was not called or stopped early. A waiting frame is not
// written, and a close error has nowhere to go.
GifWriter::~GifWriter() {
    if (gif_ != nullptr) {
        int ignored = 0;
        EGifCloseFile(gif_, &ignored);
    }
}

bool GifWriter::fail(const std::string& what) {
    failed_ = true;
    error_ = "cannot write '" + name_ + "': " + what;
    return false;
}

bool GifWriter::open(int width, int height) {
    // giflib closes what it was given.
    const int descriptor = ::dup(descriptor_);
    if (descriptor < 0) {
        return fail(std::strerror(errno));
    }
    int error_code = 0;
    gif_ = EGifOpenFileHandle(descriptor, &error_code);
    if (gif_ == nullptr) {
        ::close(descriptor);
        return fail(GifErrorString(error_code));
    }
    // True selects GIF89a, the version that has the extension blocks used for looping and for
    // frame delays.
    EGifSetGifVersion(gif_, true);
    ColorMapObject* palette = make_palette();
    // 6 is the colour resolution in bits, matching the 64 palette entries.
    const bool described = EGifPutScreenDesc(gif_, width, height, 6, 0, palette) == GIF_OK;
    GifFreeMapObject(palette);
    // Loop for ever: the application extension browsers understand.
    const GifByteType loop_name[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    const GifByteType loop_count[] = {1, 0, 0};
    const bool looped = EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
                        EGifPutExtensionBlock(gif_, sizeof loop_name, loop_name) == GIF_OK &&
                        EGifPutExtensionBlock(gif_, sizeof loop_count, loop_count) == GIF_OK &&
                        EGifPutExtensionTrailer(gif_) == GIF_OK;
    if (!described || !looped) {
        // gif_ stays set after this failure, so the destructor still closes the handle and the
        // duplicated descriptor.
        return fail(write_failure());
    }
    return true;
}

bool GifWriter::add_frame(const RgbImage& image, double shown_at_seconds) {
    const ImageLines all_lines[] = {{0, image.height}};
    return add_frame(image, shown_at_seconds, all_lines);
}

bool GifWriter::add_frame(const RgbImage& image, double shown_at_seconds, std::span<const ImageLines> changed) {
    if (failed_) {
        return false;
    }
    const int width = image.width * scale_;
    const int height = image.height * scale_;
    // The file is opened by the first frame, as the screen size in its header comes from that
    // picture.
    if (gif_ == nullptr && !open(width, height)) {
        return false;
    }
    // The waiting frame must go out before its indices are overwritten below. Afterwards both
    // buffers hold the same picture, which is why only the changed lines need converting.
    if (pending_since_seconds_ && !write_pending(shown_at_seconds)) {
        return false;
    }
    const size_t pixel_count = static_cast<size_t>(width) * static_cast<size_t>(height);
    const ImageLines all_lines[] = {{0, image.height}};
    // With a new or resized buffer there are no older lines to keep, so every line is converted
    // whatever the caller named. all_lines is declared outside this block because the span goes on
    // referring to it.
    if (pending_indices_.size() != pixel_count) {
        pending_indices_.resize(pixel_count);
        changed = all_lines;
    }
    const auto scaled_width = static_cast<size_t>(width);
    int first_changed = image.height;
    int end_changed = 0;
    for (const ImageLines& lines : changed) {
        // Ranges are clipped to the picture, and one that ends up empty adds nothing to the
        // changed lines.
        const int first_line = std::max(lines.first_line, 0);
        const int end_line = std::min(lines.end_line, image.height);
        for (int y = first_line; y < end_line; ++y) {
            const uint8_t* source = &image.rgb[static_cast<size_t>(y) * static_cast<size_t>(image.width) * 3];
            uint8_t* line = &pending_indices_[static_cast<size_t>(y * scale_) * scaled_width];
            index_line(source, image.width, scale_, line);
            // The line is converted once and then copied for the other rows of the same source
            // line.
            for (int copy = 1; copy < scale_; ++copy) {
                std::copy_n(line, scaled_width, line + static_cast<size_t>(copy) * scaled_width);
            }
        }
        if (first_line < end_line) {
            first_changed = std::min(first_changed, first_line);
            end_changed = std::max(end_changed, end_line);
        }
    }
    // The pending frame differs from the one the viewer has only within these lines.
    pending_first_line_ = std::min(first_changed, end_changed) * scale_;
    pending_end_line_ = end_changed * scale_;
    pending_since_seconds_ = shown_at_seconds;
    return true;
}

bool GifWriter::write_pending(double next_seconds) {
    const int width = gif_->SWidth;
    const int height = gif_->SHeight;
    // Durations from the absolute times, so that rounding to centiseconds does not drift.
    const int64_t end = std::max(centiseconds(next_seconds), written_centiseconds_ + 1);
    // The GIF delay field has 16 bits. Only the delay really written is added below, so any time
    // cut off here goes to the next frame.
    const auto delay = static_cast<int>(std::min<int64_t>(end - written_centiseconds_, 65535));
    written_centiseconds_ += delay;

    // The first frame has nothing to be compared with and is stored whole.
    int left = 0, top = 0, right = width - 1, bottom = height - 1;
    if (!previous_indices_.empty()) {
        // Starts inside out, so that the first differing line sets all four edges; right stays -1
        // when no line differs.
        left = width, top = height, right = -1, bottom = -1;
        // Outside the pending lines the two pictures are the same.
        for (int y = pending_first_line_; y < pending_end_line_; ++y) {
            const uint8_t* pending = &pending_indices_[static_cast<size_t>(y) * static_cast<size_t>(width)];
            const uint8_t* previous = &previous_indices_[static_cast<size_t>(y) * static_cast<size_t>(width)];
            int x = 0;
            int last = 0;
            if (!differing_span(pending, previous, width, x, last)) {
                continue;
            }
            left = std::min(left, x), right = std::max(right, last);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
        if (right < 0) {
            left = top = right = bottom = 0;  // unchanged: a one-pixel frame that only waits
        }
    }
    GraphicsControlBlock control = {};
    // Each frame stays on the screen under the next one. Storing only the changed rectangle
    // depends on this.
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const size_t extension_size = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extension_size), extension) != GIF_OK ||
        EGifPutImageDesc(gif_, left, top, right - left + 1, bottom - top + 1, false, nullptr) != GIF_OK) {
        return fail(write_failure());
    }
    for (int y = top; y <= bottom; ++y) {
        GifPixelType* line =
            &pending_indices_[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(left)];
        if (EGifPutLine(gif_, line, right - left + 1) != GIF_OK) {
            return fail(write_failure());
        }
    }
    // The first frame is copied whole; later the two pictures can differ only in the pending
    // lines, so copying those is enough.
    if (previous_indices_.size() != pending_indices_.size()) {
        previous_indices_ = pending_indices_;
    } else {
        const auto line_start = [width](int line) { return static_cast<ptrdiff_t>(line) * width; };
        std::copy(pending_indices_.begin() + line_start(pending_first_line_),
                  pending_indices_.begin() + line_start(pending_end_line_),
                  previous_indices_.begin() + line_start(pending_first_line_));
    }
    // Marks the frame as written, so that finish() does not store it again.
    pending_since_seconds_.reset();
    return true;
}

bool GifWriter::finish(double end_seconds) {
    // Without any frame no GIF was begun: this returns true and nothing has been written.
    if (failed_ || gif_ == nullptr) {
        return !failed_;
    }
    if (pending_since_seconds_ && !write_pending(end_seconds)) {
        return false;
    }
    int error_code = 0;
    const bool closed = EGifCloseFile(gif_, &error_code) == GIF_OK;
    // Cleared whatever the close returned, so that the destructor does not close the handle again.
    gif_ = nullptr;
    return closed || fail(write_failure());
}
