/*
 * Runs outside commands and turns what they leave on disk into values the tests can compare. The
 * install and the recordings both go through run_command, which captures a command's output in
 * files of a temporary directory. A recording under test and its reference come from
 * record_one_utterance with the same keys and time, so the voice is what can make their WAV bytes
 * differ.
 */
#include "tests/install/install_fixture.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

const std::filesystem::path& installed_prefix() {
    // Runs on the first call, and again on the next one if it throws, as a static whose
    // initialiser throws stays uninitialised. The tree lives until the program ends and is shared
    // by the tests, so they must not write into it.
    static const std::unique_ptr<TemporaryDirectory> directory = [] {
        auto made = std::make_unique<TemporaryDirectory>();
        const CommandResult install = run_command(
            {FACETALK_CMAKE, "--install", BUILD_DIRECTORY.string(), "--prefix", (made->path() / "prefix").string()});
        if (install.status != 0) {
            throw std::runtime_error("cmake --install failed: " + install.output + install.error);
        }
        return made;
    }();
    static const std::filesystem::path prefix = directory->path() / "prefix";
    return prefix;
}

CommandResult run_command(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
                          const std::vector<std::string>& environment_changes) {
    const TemporaryDirectory outputs;
    ProcessSetup setup;
    setup.arguments = arguments;
    setup.directory = directory;
    setup.stdout_file = outputs.path() / "stdout";
    setup.stderr_file = outputs.path() / "stderr";
    setup.environment_changes = environment_changes;
    CommandResult result;
    // On a timeout the status is empty, which compares unequal to 0 and so fails the callers'
    // checks too.
    result.status = run_to_end(setup, 120s);
    result.output = read_text(setup.stdout_file);
    result.error = read_text(setup.stderr_file);
    return result;
}

// A file that cannot be opened gives an empty vector and no error.
std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> files_under(const std::filesystem::path& root) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // Folders are skipped, so an empty one leaves no trace in the result.
        if (entry.is_regular_file()) {
            files.push_back(std::filesystem::relative(entry.path(), root).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

CommandResult record_one_utterance(const std::string& binary, const std::filesystem::path& directory,
                                   const std::vector<std::string>& extra_arguments) {
    std::vector<std::string> arguments = {binary, "record", "--time", "1", "--keys", "a@0.5 ESC@3", "--wav", "out.wav"};
    arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
    return run_command(arguments, directory);
}

std::vector<uint8_t> wav_with_voice_here(const std::vector<uint8_t>& voice) {
    const TemporaryDirectory directory;
    directory.write_file("varkint.dat", voice);
    const CommandResult run = record_one_utterance(FACETALK_BUILT_BINARY, directory.path());
    if (run.status != 0) {
        throw std::runtime_error("the built program did not record: " + run.error);
    }
    return directory.read_file("out.wav");
}
