// Bytes that read as zero until written, for the machine's RAM and the VGA's planes: a machine is
// made for every run, and clearing them took a few per cent of a short one. Where there is mmap
// they are the system's zero pages, of which only the few a run touches are ever cleared, and on
// a system without swap the pages given back are kept, cleared, for the thread's next machine;
// calloc elsewhere (the browser build). A copy copies the bytes (a snapshot of the screen).
#pragma once

#include <cstddef>
#include <cstdint>

class ZeroedPages {
public:
    // std::bad_alloc when the system has none to give.
    explicit ZeroedPages(size_t size);
    ZeroedPages(const ZeroedPages& other);
    ZeroedPages& operator=(const ZeroedPages& other);
    ~ZeroedPages();

    uint8_t* data() { return bytes_; }
    const uint8_t* data() const { return bytes_; }
    uint8_t& operator[](size_t index) { return bytes_[index]; }
    const uint8_t& operator[](size_t index) const { return bytes_[index]; }
    // The same bytes.
    bool operator==(const ZeroedPages& other) const;

private:
    size_t size_ = 0;
    uint8_t* bytes_ = nullptr;
};
