// The recorder's output files, every one checked before the run: each can be written, no two
// are the same file, none is the voice the program reads. They are put in place together when
// the run has succeeded; after a failure every name keeps what it held.
#pragma once

#include "app/output/output_file.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class RecordOutputs {
public:
    // Adds an output; false (and the reason) when it cannot be written or clashes with one
    // added before. Returns its index in `index`.
    bool add(const std::filesystem::path& name, size_t& index, std::string& error);
    // Refuses (false and the reason) any output that is the file `voice_name` stands for.
    bool check_not_the_voice(const std::filesystem::path& voice_name, std::string& error) const;
    // Opens every output added; false and the reason when one cannot be.
    bool open_all(std::string& error);
    OutputFile& at(size_t index) { return files_.at(index); }

    // A file made while the run goes on (a frame): checked, opened and written by `write`, which
    // gets its descriptor and returns false with the reason; it is put in place with the others.
    template <typename Write>
    bool write_new(const std::filesystem::path& name, std::string& error, Write write) {
        auto file = OutputFile::check(name, error);
        if (!file || !file->open(error) || !write(file->descriptor(), error) || !file->finish_writing(error)) {
            return false;
        }
        files_.push_back(std::move(*file));
        return true;
    }

    // Puts every file in place; false and the reasons (a line each) when any could not be.
    bool commit_all(std::string& error);

private:
    std::vector<OutputFile> files_;
};
