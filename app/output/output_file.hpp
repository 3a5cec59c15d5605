// A file a command writes, checked before any output is made and written so that a failed run
// leaves whatever was at its name: a regular file is written beside its name and renamed into
// place when complete (keeping the old file's mode); a symbolic link is written through to its
// target and stays a link; a device or a FIFO is written into, never replaced.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

// Which file a name stands for: an existing one by device and inode, one still to be created by
// its directory's device and inode and its own name, so that two spellings of one name match.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string new_name;  // empty for an existing file
    bool operator==(const FileIdentity&) const = default;
};

// Writes every byte, going on after a signal or a short write; false (errno says why) otherwise.
bool write_all(int descriptor, const void* bytes, size_t count);

// The identity of an existing file (following symbolic links); nothing when there is none.
std::optional<FileIdentity> existing_file_identity(const std::filesystem::path& name);

class OutputFile {
public:
    // Checks that `name` can be written; on failure returns nothing and the reason in `error`
    // ("cannot write 'NAME': REASON"). Creates nothing.
    static std::optional<OutputFile> check(const std::filesystem::path& name, std::string& error);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // A file that was opened and not committed is discarded.
    ~OutputFile();

    // Opens for writing: a new temporary file beside a regular file's name, or the device or
    // FIFO itself (which may wait for a reader). False with the reason on failure.
    bool open(std::string& error);
    int descriptor() const { return descriptor_; }
    // Ends the writing: what replaces an existing file is flushed to the disk first, so that a
    // crash cannot leave an empty file at its name; then the descriptor is closed. False with the
    // reason (a full disk shows here at the latest).
    bool finish_writing(std::string& error);
    // Puts what was written in place (finishing the writing first if need be): the temporary
    // renamed onto the name, or, for a file with other hard links, copied into it, so that the
    // links stay one file. False with the reason.
    bool commit(std::string& error);
    // Removes the temporary; whatever was at the name stays as it was.
    void discard();

    const std::filesystem::path& name() const { return name_; }
    const FileIdentity& identity() const { return identity_; }
    // Character devices (/dev/null, a terminal) take any number of writers without harm.
    bool shareable() const { return kind_ == Kind::character_device; }

private:
    enum class Kind : uint8_t { new_file, regular_file, character_device, other_device };

    OutputFile() = default;
    std::string failure(const std::string& reason) const;
    bool copy_temporary_into_target(std::string& error);
    void close_descriptor();

    std::filesystem::path name_;    // as the user gave it
    std::filesystem::path target_;  // where it leads once symbolic links are followed
    Kind kind_ = Kind::new_file;
    FileIdentity identity_;
    mode_t existing_mode_ = 0;
    uid_t existing_owner_ = 0;
    gid_t existing_group_ = 0;
    bool has_other_links_ = false;
    std::string temporary_;  // empty when writing straight into the target
    int descriptor_ = -1;
};
