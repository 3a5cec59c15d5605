#include "platform/host/zeroed_pages.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __linux__
#include <sys/mman.h>

namespace {
uint8_t* allocate(size_t size) {
    void* const pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return static_cast<uint8_t*>(pages);
}
void release(uint8_t* bytes, size_t size) { munmap(bytes, size); }
}  // namespace
#else
namespace {
uint8_t* allocate(size_t size) {
    void* const bytes = std::calloc(size, 1);
    if (bytes == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<uint8_t*>(bytes);
}
void release(uint8_t* bytes, size_t) { std::free(bytes); }
}  // namespace
#endif

ZeroedPages::ZeroedPages(size_t size) : size_(size), bytes_(allocate(size)) {}

ZeroedPages::ZeroedPages(const ZeroedPages& other) : ZeroedPages(other.size_) {
    std::memcpy(bytes_, other.bytes_, size_);
}

ZeroedPages& ZeroedPages::operator=(const ZeroedPages& other) {
    if (this != &other) {
        if (size_ != other.size_) {
            uint8_t* const bytes = allocate(other.size_);
            release(bytes_, size_);
            bytes_ = bytes;
            size_ = other.size_;
        }
        std::memcpy(bytes_, other.bytes_, size_);
    }
    return *this;
}

bool ZeroedPages::operator==(const ZeroedPages& other) const {
    return size_ == other.size_ && std::memcmp(bytes_, other.bytes_, size_) == 0;
}

ZeroedPages::~ZeroedPages() { release(bytes_, size_); }
