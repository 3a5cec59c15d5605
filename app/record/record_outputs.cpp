/*
 * Keeps the recorder's files in one list in the order added, so that an index from add stays valid
 * as frames are appended, and opens and commits them by walking that list.
 */
#include "app/record/record_outputs.hpp"

bool RecordOutputs::add(const std::filesystem::path& name, size_t& index, std::string& error) {
    auto file = OutputFile::check(name, error);
    if (!file) {
        return false;
    }
    for (const OutputFile& other : files_) {
        // Identities are compared, not names, so two paths to one file clash unless that file is
        // shareable.
        if (other.identity() == file->identity() && !file->shareable()) {
            error = "two outputs would be one file: '" + other.name().string() + "' and '" + name.string() + "'";
            return false;
        }
    }
    index = files_.size();
    files_.push_back(std::move(*file));
    return true;
}

bool RecordOutputs::check_not_the_voice(const std::filesystem::path& voice_name, std::string& error) const {
    const auto voice = existing_file_identity(voice_name);
    // A voice file that does not exist cannot be overwritten.
    if (!voice) {
        return true;
    }
    for (const OutputFile& file : files_) {
        if (file.identity() == *voice) {
            error = "cannot write '" + file.name().string() + "': it is the voice the program reads, " +
                    voice_name.string();
            return false;
        }
    }
    return true;
}

bool RecordOutputs::open_all(std::string& error) {
    for (OutputFile& file : files_) {
        if (!file.open(error)) {
            return false;
        }
    }
    return true;
}

bool RecordOutputs::commit_all(std::string& error) {
    bool all = true;
    for (OutputFile& file : files_) {
        std::string reason;
        if (!file.commit(reason)) {
            // Goes on after a failure, so the remaining files are still put in place and each
            // reason gets its own line.
            error += (error.empty() ? "" : "\n") + reason;
            all = false;
        }
    }
    return all;
}
