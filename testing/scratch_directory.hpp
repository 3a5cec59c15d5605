#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed with what it holds.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void write_file(const std::string& name, const std::vector<uint8_t>& bytes) const;
    std::vector<uint8_t> read_file(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// A temporary directory that the test works in (the program looks for varkint.dat in the
// current directory); the previous working directory comes back at the end.
class ScratchDirectory : public TemporaryDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();

private:
    std::filesystem::path previous_;
};

// Deterministic bytes that differ from position to position.
std::vector<uint8_t> patterned_bytes(size_t count);
