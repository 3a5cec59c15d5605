/*
 * Starts a child process with redirected descriptors and a changed environment, then polls for its
 * exit. The constructor turns a ProcessSetup into spawn actions, an argument list and an
 * environment, and throws if the spawn fails. From then on reaped_ records whether the exit status
 * has been collected, which decides whether the destructor still has to kill and reap. run_to_end
 * joins these steps for a command that needs no attention while it runs.
 */
#include "testing/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Old entries of a name go before the new one is added, so a later change to the same name wins.
// Matching includes the equals sign: a change to HOME leaves HOMEDIR=x alone.
std::vector<std::string> changed_environment(const std::vector<std::string>& changes) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.emplace_back(*variable);
    }
    for (const std::string& change : changes) {
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(environment, [&name](const std::string& entry) { return entry.rfind(name + "=", 0) == 0; });
        if (change.find('=') != std::string::npos) {
            environment.push_back(change);
        }
    }
    return environment;
}

// The pointers lead into `strings`, which must stay alive and unchanged while they are used. The
// closing null is how exec finds the end of the list.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::string read_text(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

Process::Process(const ProcessSetup& setup, int extra_descriptor) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, setup.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, setup.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Actions run in the order they were added, so these closes undo the redirections above for
    // the listed descriptors.
    for (const int descriptor : setup.closed_descriptors) {
        posix_spawn_file_actions_addclose(&actions, descriptor);
    }
    if (extra_descriptor >= 0) {
        posix_spawn_file_actions_adddup2(&actions, extra_descriptor, 3);
    }
    // Coming after the opens, the change of directory leaves relative output paths to be resolved
    // against the parent's directory.
    posix_spawn_file_actions_addchdir_np(&actions, setup.directory.c_str());
    std::vector<std::string> arguments = setup.arguments;
    std::vector<std::string> environment = changed_environment(setup.environment_changes);
    const int error = posix_spawnp(&pid_, arguments.at(0).c_str(), &actions, nullptr, pointers_to(arguments).data(),
                                   pointers_to(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number instead of setting errno. After this throw the
    // destructor does not run, so pid_ is not used without a child.
    if (error != 0) {
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(error));
    }
}

Process::~Process() {
    // A reaped pid may already belong to another process, so it must not be signalled here.
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::optional<int> Process::wait_for_exit(std::chrono::milliseconds longest) {
    const auto deadline = std::chrono::steady_clock::now() + longest;
    for (;;) {
        int status = 0;
        // The child is polled before the deadline is checked, so even a zero wait collects one
        // that has already ended. The status is handed out once, by the call that reaps.
        if (!reaped_ && waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            // A child killed by SIGKILL, signal 9, reports 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
}

void Process::send_signal(int signal_number) const { kill(pid_, signal_number); }

std::optional<int> run_to_end(const ProcessSetup& setup, std::chrono::milliseconds longest) {
    Process process(setup);
    // If the time runs out, the destructor of `process` kills the child on return.
    return process.wait_for_exit(longest);
}
