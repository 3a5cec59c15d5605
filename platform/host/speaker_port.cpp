/*
 * Combines port writes and channel 2's output into the speaker line's level, passing the sink only
 * real changes.
 */
#include "platform/host/speaker_port.hpp"

#include "platform/host/pit.hpp"

namespace {
constexpr uint8_t GATE_BIT = 0x01;
constexpr uint8_t SPEAKER_DATA_BIT = 0x02;
}  // namespace

SpeakerPort::SpeakerPort(Pit& pit) : pit_(pit) {
    pit_.on_channel2_output = [this](uint64_t clock, bool level) { update_line(clock, level); };
}

void SpeakerPort::write(uint64_t now, uint8_t value) {
    pit_.settle(now);  // changes of channel 2 before now were heard through the old port value
    value_ = value;
    // The new value_ is already in place, so an output change caused by the gate meets the new
    // data bit.
    pit_.set_channel2_gate(now, (value & GATE_BIT) != 0);
    // The data bit alone can move the line; a level already reported is dropped in update_line.
    update_line(now, pit_.channel2_output());
}

void SpeakerPort::update_line(uint64_t clock, bool channel2_output) {
    const uint8_t level = ((value_ & SPEAKER_DATA_BIT) != 0 && channel2_output) ? 1 : 0;
    if (level == line_level_) {
        return;
    }
    line_level_ = level;
    if (sink) {
        sink({clock, level});
    }
}
