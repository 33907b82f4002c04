#include "fuzz/FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <xercesc/util/PlatformUtils.hpp>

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
    SilenceStandardOutput();
    return directory;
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
