// The processor's I/O space as code running on it sees it: what an OUT or an IN instruction
// reaches. The Machine decodes the port to its device.
#pragma once

#include <cstdint>

class IoBus {
public:
    virtual void out8(uint16_t port, uint8_t value) = 0;
    virtual uint8_t in8(uint16_t port) = 0;

protected:
    ~IoBus() = default;
};
