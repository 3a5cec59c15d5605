// libFuzzer: any bytes as a key script. The parser must return strokes or an error, never crash,
// and strokes must come in time order.
#include "platform/host/key_script.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parsed = parse_key_script(std::string_view(reinterpret_cast<const char*>(data), size));
    if (const auto* strokes = std::get_if<std::vector<KeyStroke>>(&parsed)) {
        for (size_t i = 1; i < strokes->size(); ++i) {
            if ((*strokes)[i].clock_count < (*strokes)[i - 1].clock_count) {
                std::abort();
            }
        }
    }
    return 0;
}
