#include "fuzz/FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLNetAccessor.hpp>

#include "gateway/Log.h"
#include "gateway/ServiceSettings.h"

namespace fuzz_support {

namespace {

std::string MakeScratchDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/nolix-fuzz.XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    return pattern + "/";
}

const std::string& ScratchDirectory() {
    static const std::string directory = MakeScratchDirectory();
    return directory;
}

void RemoveScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(ScratchDirectory(), ignored);
}

// Registered after the directory's text exists, so it runs before that text is destroyed at exit.
void RemoveScratchDirectoryAtExit() {
    static const bool registered = std::atexit(RemoveScratchDirectory) == 0;
    (void)registered;
}

// The parameter file is read from wherever its schema location points. An input may name any URL; the
// parser finds no network accessor then and refuses it, as it refuses a file that is not there, so no
// run of a target sends anything beyond this machine.
void KeepXercesOffTheNetwork() {
    static std::unique_ptr<xercesc::XMLNetAccessor> parked;
    if (!parked) {
        parked.reset(xercesc::XMLPlatformUtils::fgNetAccessor);
        xercesc::XMLPlatformUtils::fgNetAccessor = nullptr;
    }
}

void SilenceStandardOutput() {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
}

}  // namespace

const std::string& UseScratchProgramDirectory() {
    const std::string& directory = ScratchDirectory();
    RemoveScratchDirectoryAtExit();
    std::filesystem::copy_file(NOLIX_SCHEMA_FILE, directory + "vkgateway.xsd",
                               std::filesystem::copy_options::overwrite_existing);
    GlobalServerSettings().baseDirectory = directory;
    xercesc::XMLPlatformUtils::Initialize();
    KeepXercesOffTheNetwork();
    SilenceStandardOutput();
    return directory;
}

void ResetSettings() {
    ResetGlobalSettings();
    GlobalServerSettings().baseDirectory = ScratchDirectory();
}

void WriteScratchFile(const std::string& name, std::string_view bytes) {
    std::FILE* file = std::fopen((ScratchDirectory() + name).c_str(), "wb");
    FUZZ_CHECK(file != nullptr, "cannot write " + name + " in the scratch directory");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void RemoveScratchFile(const std::string& name) {
    std::remove((ScratchDirectory() + name).c_str());
}

void ClearLog() {
    truncate(LogFilePath().c_str(), 0);
}

std::vector<std::string> SplitAtNul(std::string_view bytes) {
    std::vector<std::string> pieces;
    for (;;) {
        const size_t nul = bytes.find('\0');
        pieces.emplace_back(bytes.substr(0, nul));
        if (nul == std::string_view::npos)
            return pieces;
        bytes.remove_prefix(nul + 1);
    }
}

void Fail(const char* file, int line, const std::string& what) {
    std::fprintf(stderr, "\n%s:%d: property broken: %s\n", file, line, what.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace fuzz_support
