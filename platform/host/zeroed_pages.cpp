#include "platform/host/zeroed_pages.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

uint8_t* map_zero_pages(size_t size) {
    void* const pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return static_cast<uint8_t*>(pages);
}

// Pages given back, kept zeroed for the next machine of the same thread: a machine is made for
// every run, and mapping, faulting in and unmapping the few pages a run touches cost the system
// more than a twentieth of a short run. On keeping, every page the system holds is made zero
// again; the others were never touched. That holds only without swap, where a written page
// cannot leave memory: with swap the pages are unmapped as before.
class KeptPages {
public:
    KeptPages() = default;
    KeptPages(const KeptPages&) = delete;
    KeptPages& operator=(const KeptPages&) = delete;
    ~KeptPages();

    uint8_t* take(size_t size) {
        const auto found =
            std::find_if(kept_.begin(), kept_.end(), [size](const Mapping& mapping) { return mapping.size == size; });
        if (found == kept_.end()) {
            return nullptr;
        }
        uint8_t* const bytes = found->bytes;
        kept_.erase(found);
        return bytes;
    }

    // False when the pages cannot be kept: the caller unmaps them.
    bool keep(uint8_t* bytes, size_t size) {
        if (kept_.size() == MOST_KEPT || swap_possible() || !zero_resident_pages(bytes, size)) {
            return false;
        }
        kept_.push_back({bytes, size});
        return true;
    }

private:
    struct Mapping {
        uint8_t* bytes;
        size_t size;
    };
    static constexpr size_t MOST_KEPT = 4;  // a machine's RAM and planes, and a copy of the planes

    static bool swap_possible() {
        struct sysinfo system = {};
        return sysinfo(&system) != 0 || system.totalswap != 0;
    }

    bool zero_resident_pages(uint8_t* bytes, size_t size) {
        const auto page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        residency_.resize((size + page_size - 1) / page_size);
        if (mincore(bytes, size, residency_.data()) != 0) {
            return false;
        }
        for (size_t page = 0; page < residency_.size(); ++page) {
            if ((residency_[page] & 1) == 0) {
                continue;
            }
            // A page only read is the system's zero page until this write makes it ours: kept
            // again and again, it is cleared without a fault from then on.
            std::memset(bytes + page * page_size, 0, std::min(page_size, size - page * page_size));
        }
        return true;
    }

    std::vector<Mapping> kept_;
    std::vector<unsigned char> residency_;
};

// Set once the thread's kept pages are gone (pages given back later, at the thread's end, are
// unmapped); a flag without a destructor, so it can still be asked then.
thread_local bool kept_pages_ended = false;

KeptPages::~KeptPages() {
    kept_pages_ended = true;
    for (const Mapping& mapping : kept_) {
        munmap(mapping.bytes, mapping.size);
    }
}

KeptPages* kept_pages() {
    if (kept_pages_ended) {
        return nullptr;
    }
    thread_local KeptPages pages;
    return &pages;
}

uint8_t* allocate(size_t size) {
    KeptPages* const kept = kept_pages();
    uint8_t* const bytes = kept != nullptr ? kept->take(size) : nullptr;
    return bytes != nullptr ? bytes : map_zero_pages(size);
}
void release(uint8_t* bytes, size_t size) {
    KeptPages* const kept = kept_pages();
    if (kept == nullptr || !kept->keep(bytes, size)) {
        munmap(bytes, size);
    }
}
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
