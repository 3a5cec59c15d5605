/*
 * Chooses the host file that serves as the voice, readies it for the emulated DOS and describes
 * the choice. locate_voice tries the sources in order and returns the first that applies, with its
 * path; place_voice and describe_voice then act on that result. A given file is accepted without a
 * look at the disk, so unusable_voice_file is the separate check for it.
 */
#include "app/voice/voice_location.hpp"

#include "platform/host/dos.hpp"

#include <unistd.h>

#include <system_error>

namespace {

constexpr char VOICE_FILE_NAME[] = "varkint.dat";

std::filesystem::path current_directory() {
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::current_path(error);
    // Falls back to a relative path, so joining a file name to the result still works when the
    // directory cannot be determined.
    return error ? std::filesystem::path(".") : directory;
}

}  // namespace

std::filesystem::path installed_voice_file() {
    std::error_code error;
    // On Linux this link names the running binary. Failure gives an empty path, which locate_voice
    // and describe_voice both test for.
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return (binary.parent_path() / FACETALK_VOICE_DIRECTORY_FROM_BINARY / VOICE_FILE_NAME).lexically_normal();
}

VoiceLocation locate_voice(const std::optional<std::filesystem::path>& given_file) {
    std::error_code error;
    if (given_file) {
        const std::filesystem::path absolute = std::filesystem::absolute(*given_file, error);
        return {VoiceSource::given, error ? *given_file : absolute};
    }
    // Whatever the current directory has of that name is what DOS would open, readable or not.
    const std::filesystem::path here = current_directory() / VOICE_FILE_NAME;
    // The link itself is examined, so a dangling link counts as present. So does a status that
    // fails for another reason, such as a forbidden directory: only not_found moves on to the
    // installed voice.
    if (std::filesystem::symlink_status(here, error).type() != std::filesystem::file_type::not_found) {
        return {VoiceSource::current_directory, here};
    }
    const std::filesystem::path installed = installed_voice_file();
    if (!installed.empty() && std::filesystem::is_regular_file(installed, error)) {
        return {VoiceSource::installed, installed};
    }
    return {VoiceSource::none, installed};
}

std::optional<std::string> unusable_voice_file(const std::filesystem::path& file) {
    std::error_code error;
    // Links are followed here, so a dangling one is reported as no such file.
    const auto status = std::filesystem::status(file, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return "no such file";
    }
    if (status.type() == std::filesystem::file_type::directory) {
        return "a directory";
    }
    if (::access(file.c_str(), R_OK) != 0) {
        return "cannot be read";
    }
    return std::nullopt;
}

void place_voice(Dos& dos, const VoiceLocation& voice) {
    // The current directory's own file is not placed, and for none there is nothing to place,
    // although its path may be set.
    if (voice.source == VoiceSource::given || voice.source == VoiceSource::installed) {
        dos.place_file(VOICE_FILE_NAME, voice.file);
    }
}

std::string describe_voice(const VoiceLocation& voice) {
    switch (voice.source) {
    case VoiceSource::given: return voice.file.string() + " (--voice)";
    case VoiceSource::current_directory: return voice.file.string() + " (the current directory's)";
    case VoiceSource::installed: return voice.file.string() + " (the installed voice)";
    case VoiceSource::none: break;
    }
    return "none: no varkint.dat in " + current_directory().string() +
           (voice.file.empty() ? std::string() : ", nor an installed one at " + voice.file.string());
}
