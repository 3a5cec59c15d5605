// The Debian package: its name, metadata and contents, the dependencies dpkg-shlibdeps found, and,
// where this machine allows it without changing anything else, installed with apt, run from
// /usr/bin and purged again.
#include "tests/install/install_fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string PACKAGE_FILE = std::string("facetalk_") + FACETALK_VERSION + "_amd64.deb";
// The libraries the program links, by their Debian 12 package names.
const std::vector<std::string> LIBRARY_PACKAGES = {"libsdl2-2.0-0", "libsndfile1", "libsoxr0", "libpng16-16",
                                                   "libgif7",       "libstdc++6",  "libc6"};

// The package CPack makes from this build, made once into a directory of the tests' own.
const std::filesystem::path& built_package() {
    static const std::unique_ptr<TemporaryDirectory> directory = [] {
        auto made = std::make_unique<TemporaryDirectory>();
        const CommandResult pack =
            run_command({FACETALK_CPACK, "--config", (BUILD_DIRECTORY / "CPackConfig.cmake").string(), "-B",
                         made->path().string()});
        if (pack.status != 0) {
            throw std::runtime_error("cpack failed: " + pack.output + pack.error);
        }
        return made;
    }();
    static const std::filesystem::path package = directory->path() / PACKAGE_FILE;
    return package;
}

std::string control_field(const std::string& field) {
    const CommandResult shown = run_command({"dpkg-deb", "--field", built_package().string(), field});
    EXPECT_EQ(shown.status, 0) << shown.error;
    std::string value = shown.output;
    while (!value.empty() && value.back() == '\n') {
        value.pop_back();
    }
    return value;
}

// The names in a Depends field, without versions.
std::vector<std::string> package_names(const std::string& depends) {
    std::vector<std::string> names;
    std::istringstream entries(depends);
    std::string entry;
    while (std::getline(entries, entry, ',')) {
        std::istringstream words(entry);
        std::string name;
        words >> name;
        names.push_back(name);
    }
    return names;
}

TEST(DebianPackage, IsNamedByVersionAndArchitectureAndDependsOnTheLibrariesItLinks) {
    ASSERT_TRUE(std::filesystem::is_regular_file(built_package())) << "cpack made no " << PACKAGE_FILE;
    EXPECT_EQ(control_field("Package"), "facetalk");
    EXPECT_EQ(control_field("Version"), FACETALK_VERSION);
    EXPECT_EQ(control_field("Architecture"), "amd64");
    EXPECT_NE(control_field("Maintainer"), "");
    EXPECT_NE(control_field("Description"), "");
    const std::vector<std::string> depends = package_names(control_field("Depends"));
    for (const std::string& library : LIBRARY_PACKAGES) {
        EXPECT_NE(std::find(depends.begin(), depends.end(), library), depends.end())
            << library << " is missing from Depends: " << control_field("Depends");
    }
    // Each dependency is a package Debian has, so that apt can fetch it on a fresh machine.
    for (const std::string& name : depends) {
        const CommandResult known = run_command({"apt-cache", "show", "--no-all-versions", name});
        EXPECT_EQ(known.status, 0) << name << " is not a package apt knows";
    }
}

TEST(DebianPackage, HoldsTheInstalledTreeUnderUsr) {
    const CommandResult listing = run_command({"dpkg-deb", "--contents", built_package().string()});
    ASSERT_EQ(listing.status, 0) << listing.error;
    std::vector<std::string> files;
    std::istringstream lines(listing.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '-') {
            files.push_back(line.substr(line.find("./usr/") + 6));
        }
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, files_under(installed_prefix()));
}

// Held for the whole system test, so that two test runs on one machine never install, run and
// remove the package at the same time.
class MachineWideLock {
public:
    MachineWideLock()
        : descriptor_(::open("/run/lock/facetalk-package-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        const auto deadline = std::chrono::steady_clock::now() + 5min;
        while (descriptor_ >= 0 && ::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::close(descriptor_);
                descriptor_ = -1;
            }
            std::this_thread::sleep_for(200ms);
        }
    }
    ~MachineWideLock() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    bool held() const { return descriptor_ >= 0; }

private:
    int descriptor_;
};

const std::vector<std::string> APT_WAITS_FOR_ITS_LOCK = {"-o", "DPkg::Lock::Timeout=300", "-q", "-y"};

std::vector<std::string> apt_get(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), APT_WAITS_FOR_ITS_LOCK.begin(), APT_WAITS_FOR_ITS_LOCK.end());
    arguments.insert(arguments.begin(), "apt-get");
    return arguments;
}

bool facetalk_package_installed() {
    const CommandResult query = run_command({"dpkg-query", "--show", "--showformat=${Status}", "facetalk"});
    return query.status == 0 && query.output.find("installed") != std::string::npos &&
           query.output.find("not-installed") == std::string::npos;
}

// Why the package must not be installed here, or nothing when it may: only as root, only where
// it is not installed already and nothing is at /usr/bin/facetalk, and only when apt would
// install it alone, so that purging it leaves the machine as it was.
std::optional<std::string> why_not_installable(const std::filesystem::path& package) {
    if (::geteuid() != 0) {
        return "not root";
    }
    if (std::getenv("FACETALK_NO_SYSTEM_INSTALL") != nullptr) {
        return "FACETALK_NO_SYSTEM_INSTALL is set";
    }
    if (facetalk_package_installed() || std::filesystem::exists("/usr/bin/facetalk")) {
        return "facetalk is installed on this machine already";
    }
    const CommandResult simulation = run_command(apt_get({"install", "--simulate", "--no-download", package.string()}));
    if (simulation.status != 0) {
        return "apt cannot install it here: " + simulation.error;
    }
    std::istringstream lines(simulation.output);
    std::string line;
    int installed_count = 0;
    bool only_facetalk = true;
    while (std::getline(lines, line)) {
        if (line.rfind("Inst ", 0) == 0 || line.rfind("Remv ", 0) == 0) {
            ++installed_count;
            only_facetalk = only_facetalk && line.rfind("Inst facetalk ", 0) == 0;
        }
    }
    if (installed_count != 1 || !only_facetalk) {
        return "apt would change other packages too:\n" + simulation.output;
    }
    return std::nullopt;
}

// Purges the package at the end of the test, however it ends.
struct PurgeAtEnd {
    ~PurgeAtEnd() { run_command(apt_get({"purge", "facetalk"})); }
};

TEST(DebianPackage, InstallsWithAptRunsFromUsrBinAndPurgesCleanly) {
    const std::filesystem::path package = built_package();
    const MachineWideLock lock;
    if (!lock.held()) {
        GTEST_SKIP() << "another test run holds the package test's lock";
    }
    if (const auto why = why_not_installable(package)) {
        GTEST_SKIP() << "not installing the package on this machine: " << *why;
    }
    {
        const PurgeAtEnd purge;
        const CommandResult install = run_command(apt_get({"install", package.string()}));
        ASSERT_EQ(install.status, 0) << install.output << install.error;
        ASSERT_TRUE(facetalk_package_installed());

        const TemporaryDirectory work;
        const CommandResult run = record_one_utterance("/usr/bin/facetalk", work.path());
        EXPECT_EQ(run.status, 0) << run.error;
        EXPECT_EQ(work.read_file("out.wav"), wav_with_voice_here(file_bytes(SHIPPED_VOICE)))
            << "/usr/bin/facetalk did not speak with the installed voice";
        const CommandResult manual = run_command({"man", "-w", "facetalk"});
        EXPECT_EQ(manual.output, "/usr/share/man/man1/facetalk.1\n") << manual.error;
    }
    EXPECT_FALSE(facetalk_package_installed()) << "the package is still installed";
    EXPECT_FALSE(std::filesystem::exists("/usr/bin/facetalk"));
    EXPECT_FALSE(std::filesystem::exists("/usr/share/facetalk"));
}

}  // namespace
