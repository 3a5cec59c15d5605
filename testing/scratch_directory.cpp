/*
 * Gives tests a directory of their own, file access inside it and repeatable test bytes.
 * ScratchDirectory also makes it the working directory for its lifetime.
 */
#include "testing/scratch_directory.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <stdlib.h>

TemporaryDirectory::TemporaryDirectory() {
    // mkdtemp replaces the six X characters in place, so `pattern` holds the real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "facetalk-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory from " + pattern);
    }
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TemporaryDirectory::write_file(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream file(path_ / name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + (path_ / name).string());
    }
}

std::vector<uint8_t> TemporaryDirectory::read_file(const std::string& name) const {
    std::ifstream file(path_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The base class has made the directory by now, and previous_ is saved before the change.
ScratchDirectory::ScratchDirectory() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path());
}

// Runs before the base destructor, so the process has left the directory when it is removed.
ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

std::vector<uint8_t> patterned_bytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    uint32_t state = 12345;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after short
        // periods.
        byte = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}
