#pragma once

#include <stdexcept>
#include <string>

// The emulated PC met something it does not model or that a real PC would crash on: the run
// stops with this message instead of guessing.
class MachineFault : public std::runtime_error {
public:
    explicit MachineFault(const std::string& message) : std::runtime_error(message) {}
};
