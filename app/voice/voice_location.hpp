// Which file the emulated DOS finds as varkint.dat in its current directory: the one given with
// --voice; otherwise the current directory's own, as on DOS; otherwise the voice installed with
// the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

class Dos;

enum class VoiceSource : uint8_t { given, current_directory, installed, none };

struct VoiceLocation {
    VoiceSource source = VoiceSource::none;
    std::filesystem::path file;  // absolute; for `none`, the installed voice that was looked for
};

// The installed voice, found from where the running binary is: PREFIX/bin/facetalk finds
// PREFIX/share/facetalk/varkint.dat, wherever the tree was installed or moved to.
std::filesystem::path installed_voice_file();

VoiceLocation locate_voice(const std::optional<std::filesystem::path>& given_file);

// Why `file` cannot serve as --voice (it does not exist, is a directory or cannot be read), or
// nothing when it can.
std::optional<std::string> unusable_voice_file(const std::filesystem::path& file);

// Puts a given or installed voice into the emulated DOS's current directory as varkint.dat.
void place_voice(Dos& dos, const VoiceLocation& voice);

// One line for the user: which voice this run uses, or where none was found.
std::string describe_voice(const VoiceLocation& voice);
