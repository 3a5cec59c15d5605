// What a front end's keyboard has down, by the front end's own name for a key (an SDL scancode,
// a browser's KeyboardEvent.code), each with the PC key it went down as; and the lock states as
// the emulated BIOS has them, so that the host's Caps Lock and Num Lock can be followed.
#pragma once

#include "platform/host/keyboard.hpp"
#include "platform/host/pc_keys.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

template <typename HostKey, typename Compare = std::less<>>
class HeldKeys {
public:
    bool is_down(const auto& host_key) const { return held_.find(host_key) != held_.end(); }

    // The shift state the BIOS keeps at 0040:0017h after the keys sent so far.
    uint8_t shift_flags() const {
        uint8_t flags = 0;
        for (const auto& [host_key, key] : held_) {
            if (key == pc_key::LEFT_SHIFT) flags |= shift_flag::LEFT_SHIFT;
            if (key == pc_key::RIGHT_SHIFT) flags |= shift_flag::RIGHT_SHIFT;
            if (key.make_code == pc_key::CONTROL.make_code) flags |= shift_flag::CONTROL;
            if (key.make_code == pc_key::ALT.make_code) flags |= shift_flag::ALT;
        }
        return static_cast<uint8_t>(flags | (caps_lock_ ? shift_flag::CAPS_LOCK : 0) |
                                    (num_lock_ ? shift_flag::NUM_LOCK : 0));
    }

    // A press of a lock key itself toggles the BIOS's lock; any other key first brings the
    // BIOS's locks to the host's, by a press of each lock key that differs.
    void before_press(std::vector<KeyAction>& actions, PcKey key, bool host_caps_lock, bool host_num_lock) {
        if (key == pc_key::CAPS_LOCK) {
            caps_lock_ = !caps_lock_;
        } else if (key == pc_key::NUM_LOCK) {
            num_lock_ = !num_lock_;
        } else {
            follow_locks(actions, host_caps_lock, host_num_lock);
        }
    }

    void follow_locks(std::vector<KeyAction>& actions, bool host_caps_lock, bool host_num_lock) {
        if (host_caps_lock != caps_lock_) {
            tap(actions, pc_key::CAPS_LOCK);
            caps_lock_ = host_caps_lock;
        }
        if (host_num_lock != num_lock_) {
            tap(actions, pc_key::NUM_LOCK);
            num_lock_ = host_num_lock;
        }
    }

    // `host_key`: nothing for text that no key of the host's gave (an input method's).
    void press(std::vector<KeyAction>& actions, const std::optional<HostKey>& host_key, PcKey key,
               std::optional<uint16_t> word) {
        actions.push_back({KeyAction::Kind::press, key, word});
        if (host_key && key.make_code != 0) {
            held_.emplace(*host_key, key);
        }
    }

    void release(std::vector<KeyAction>& actions, const auto& host_key) {
        const auto found = held_.find(host_key);
        if (found != held_.end()) {
            actions.push_back({KeyAction::Kind::release, found->second, std::nullopt});
            held_.erase(found);
        }
    }

    void release_all(std::vector<KeyAction>& actions) {
        for (const auto& [host_key, key] : held_) {
            actions.push_back({KeyAction::Kind::release, key, std::nullopt});
        }
        held_.clear();
    }

private:
    static void tap(std::vector<KeyAction>& actions, PcKey key) {
        actions.push_back({KeyAction::Kind::press, key, std::nullopt});
        actions.push_back({KeyAction::Kind::release, key, std::nullopt});
    }

    std::map<HostKey, PcKey, Compare> held_;
    bool caps_lock_ = false;
    bool num_lock_ = false;
};
