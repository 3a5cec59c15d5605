/*
 * Checks an output name, has the bytes written to a temporary beside it or straight into a device,
 * and then puts a finished temporary in place. check() settles the target, its kind and the old
 * file's mode, owner and links; open() uses these to choose what to open; the caller writes
 * through the descriptor; commit() finishes the writing and renames or copies. The descriptor and
 * the temporary's name are what an object owns: a move hands them over and discard() gives them
 * up, doing nothing when there are none.
 */
#include "app/output/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// A bare name such as "out.gif" has an empty parent path, which stat() and access() reject, so "."
// stands for it.
std::filesystem::path directory_of(const std::filesystem::path& file) {
    const std::filesystem::path directory = file.parent_path();
    return directory.empty() ? std::filesystem::path(".") : directory;
}

// The name with every symbolic link followed; nothing (and errno) when one leads nowhere.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& name) {
    char buffer[PATH_MAX];
    if (::realpath(name.c_str(), buffer) == nullptr) {
        return std::nullopt;
    }
    return std::filesystem::path(buffer);
}

}  // namespace

bool write_all(int descriptor, const void* bytes, size_t count) {
    const auto* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(descriptor, next, count);
        // The signal came before any byte was taken, so the same call is simply repeated.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as a failure too: count is above 0 here, and going on without progress could
        // loop for ever.
        if (written <= 0) {
            return false;
        }
        // After a short write the rest follows: 4096 written of 10000 leaves 5904 for the next
        // call.
        next += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

std::optional<FileIdentity> existing_file_identity(const std::filesystem::path& name) {
    struct stat status = {};
    if (::stat(name.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino, {}};
}

std::string OutputFile::failure(const std::string& reason) const {
    return "cannot write '" + name_.string() + "': " + reason;
}

std::optional<OutputFile> OutputFile::check(const std::filesystem::path& name, std::string& error) {
    OutputFile file;
    file.name_ = name;
    file.target_ = name;
    if (name.empty()) {
        error = "cannot write '': no file name";
        return std::nullopt;
    }
    struct stat link_status = {};
    // lstat() looks at the link itself, where stat() would follow it. Taking the link's target now
    // puts the temporary in the target's directory and makes the rename replace the target, not
    // the link.
    if (::lstat(name.c_str(), &link_status) == 0 && S_ISLNK(link_status.st_mode)) {
        const auto target = resolved(name);
        if (!target) {
            error = file.failure("a symbolic link to nothing (" + std::string(std::strerror(errno)) + ")");
            return std::nullopt;
        }
        file.target_ = *target;
    }
    struct stat status = {};
    if (::stat(file.target_.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            error = file.failure("it is a directory");
            return std::nullopt;
        }
        if (S_ISREG(status.st_mode)) {
            // Root may write anywhere, so the mode itself says whether the owner meant it to stay.
            if ((status.st_mode & 0222) == 0) {
                error = file.failure("the file is read-only");
                return std::nullopt;
            }
            if (::access(file.target_.c_str(), W_OK) != 0) {
                error = file.failure(std::strerror(errno));
                return std::nullopt;
            }
            // The old file being writable is not enough: the temporary is created in this
            // directory and renamed there, which needs write and search permission on it.
            const std::filesystem::path directory = directory_of(file.target_);
            if (::access(directory.c_str(), W_OK | X_OK) != 0) {
                error = file.failure("cannot create a file beside it in '" + directory.string() +
                                     "': " + std::strerror(errno));
                return std::nullopt;
            }
            file.kind_ = Kind::regular_file;
            // Keeps the permission, set-ID and sticky bits and drops the file type: 0100644
            // becomes 0644.
            file.existing_mode_ = status.st_mode & 07777;
            file.existing_owner_ = status.st_uid;
            file.existing_group_ = status.st_gid;
            file.has_other_links_ = status.st_nlink > 1;
        } else if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) || S_ISFIFO(status.st_mode)) {
            if (::access(file.target_.c_str(), W_OK) != 0) {
                error = file.failure(std::strerror(errno));
                return std::nullopt;
            }
            file.kind_ = S_ISCHR(status.st_mode) ? Kind::character_device : Kind::other_device;
        } else {
            error = file.failure("not a file, a device or a FIFO");
            return std::nullopt;
        }
        file.identity_ = {status.st_dev, status.st_ino, {}};
        return file;
    }
    // This errno is still the one from stat() on the target. Only ENOENT means that the name is
    // free; a path that cannot be searched, for example, ends here.
    if (errno != ENOENT) {
        error = file.failure(std::strerror(errno));
        return std::nullopt;
    }
    const std::filesystem::path directory = directory_of(file.target_);
    struct stat directory_status = {};
    if (::stat(directory.c_str(), &directory_status) != 0 || !S_ISDIR(directory_status.st_mode)) {
        error = file.failure("no directory '" + directory.string() + "'");
        return std::nullopt;
    }
    if (::access(directory.c_str(), W_OK | X_OK) != 0) {
        error = file.failure("cannot create a file in '" + directory.string() + "': " + std::strerror(errno));
        return std::nullopt;
    }
    file.kind_ = Kind::new_file;
    // The file has no inode yet, so its directory's stands in: "out.gif" and "./out.gif" give
    // equal identities.
    file.identity_ = {directory_status.st_dev, directory_status.st_ino, file.target_.filename().string()};
    return file;
}

// The assignment starts with discard(), which is harmless here because the member initialisers
// have already set an empty temporary_ and a descriptor_ of -1.
OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        // What this object still had open goes first; otherwise its descriptor would leak and its
        // temporary would stay on the disk.
        discard();
        name_ = std::move(other.name_);
        target_ = std::move(other.target_);
        kind_ = other.kind_;
        identity_ = std::move(other.identity_);
        existing_mode_ = other.existing_mode_;
        existing_owner_ = other.existing_owner_;
        existing_group_ = other.existing_group_;
        has_other_links_ = other.has_other_links_;
        // A moved-from string need not be empty, so it is emptied explicitly; otherwise the other
        // object's destructor could remove the file that now belongs to this one.
        temporary_ = std::exchange(other.temporary_, {});
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(std::string& error) {
    if (kind_ == Kind::character_device || kind_ == Kind::other_device) {
        // A FIFO waits here for its reader; a stop signal ends the wait (EINTR), as it should.
        descriptor_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (descriptor_ < 0) {
            error = failure(std::strerror(errno));
            return false;
        }
        return true;
    }
    // For "out.gif" the pattern is ".out.gif.XXXXXX". It lies in the target's own directory
    // because rename() cannot move a file to another file system.
    std::string temporary = (directory_of(target_) / ("." + target_.filename().string() + ".XXXXXX")).string();
    descriptor_ = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor_ < 0) {
        error = failure("cannot create a file in '" + directory_of(target_).string() + "': " + std::strerror(errno));
        return false;
    }
    // Recorded only once the file exists, so that discard() has nothing to unlink after a failed
    // creation. mkostemp has replaced the X's in the string by now.
    temporary_ = temporary;
    mode_t mode = existing_mode_;
    if (kind_ == Kind::new_file) {
        // mkostemp makes the file private; a new output gets the permissions of any new file.
        const mode_t creation_mask = ::umask(0);
        ::umask(creation_mask);
        mode = 0666 & ~creation_mask;
    } else if (::geteuid() == 0) {
        // Replacing root's way: the file stays its owner's. Failing that it is still written.
        [[maybe_unused]] const int ignored = ::fchown(descriptor_, existing_owner_, existing_group_);
    }
    // This comes after fchown(), since a change of owner can clear the set-user-ID and
    // set-group-ID bits that the old mode may hold.
    if (::fchmod(descriptor_, mode) != 0) {
        error = failure(std::strerror(errno));
        discard();
        return false;
    }
    return true;
}

// Writes into the existing inode, which every hard link shares. The temporary is opened again by
// name, as finish_writing() has closed the descriptor it was written through.
bool OutputFile::copy_temporary_into_target(std::string& error) {
    const int source = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    const int destination = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool copied = source >= 0 && destination >= 0;
    char buffer[65536];
    while (copied) {
        const ssize_t got = ::read(source, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // A read of 0 is the end of the file and the one good way out of the loop; a negative
            // result is an error.
            copied = got == 0;
            break;
        }
        copied = write_all(destination, buffer, static_cast<size_t>(got));
    }
    copied = copied && ::fsync(destination) == 0;
    const int error_number = errno;
    if (source >= 0) {
        ::close(source);
    }
    if (destination >= 0 && ::close(destination) != 0 && copied) {
        copied = false;
    }
    if (!copied) {
        error = failure(std::strerror(error_number));
    }
    return copied;
}

bool OutputFile::finish_writing(std::string& error) {
    // Nothing is open, so there is nothing to finish. This lets commit() follow a separate call of
    // finish_writing().
    if (descriptor_ < 0) {
        return true;
    }
    // Only a replacement is flushed to the disk. Terminals and pipes do not support fsync(), so
    // calling it on them would turn a good write into a failure.
    bool done = kind_ != Kind::regular_file || ::fsync(descriptor_) == 0;
    int error_number = errno;
    // close() may also report a write error, but its errno is taken only when the flush had not
    // failed first.
    if (::close(descriptor_) != 0 && done) {
        done = false;
        error_number = errno;
    }
    // Cleared before discard(), which would otherwise close the same number a second time.
    descriptor_ = -1;
    if (!done) {
        error = failure(std::strerror(error_number));
        discard();
    }
    return done;
}

bool OutputFile::commit(std::string& error) {
    // With neither a descriptor nor a temporary, open() was not called or failed, or the output
    // was discarded. Devices are exempt because they have neither once finish_writing() has closed
    // them.
    if (descriptor_ < 0 && temporary_.empty() && kind_ != Kind::character_device && kind_ != Kind::other_device) {
        error = failure("nothing was written");
        return false;
    }
    if (!finish_writing(error)) {
        return false;
    }
    if (temporary_.empty()) {
        return true;  // a device or FIFO: written straight in
    }
    bool done = true;
    // A rename would give this name a new inode and leave the other links with the old contents.
    if (kind_ == Kind::regular_file && has_other_links_) {
        done = copy_temporary_into_target(error);
    } else if (::rename(temporary_.c_str(), target_.c_str()) == 0) {
        // The temporary's name no longer exists after the rename, so it is forgotten before
        // discard(). After a copy or a failed rename it is still there, and discard() removes it.
        temporary_.clear();
    } else {
        error = failure(std::strerror(errno));
        done = false;
    }
    discard();
    return done;
}

void OutputFile::close_descriptor() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

void OutputFile::discard() {
    close_descriptor();
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}
