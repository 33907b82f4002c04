// The -xmlgen writer and the gateway's reader together: what the writer reports as written, the
// gateway must be able to read, with the values that were asked for.
//
// Input: name:value pairs separated by NUL bytes, as the writer gets them on its command line; a
// pair "--next-run" ends the first run of the writer, and the pairs after it go to a second run that
// updates the file of the first. Every input starts without nolix.xml. The schema's place is the
// target's: each run gets xpath: of the scratch directory first, and pairs naming another xpath are
// left out, since a location the reader cannot reach is no fault of what the writer writes.
//
// Properties checked beyond the sanitizers: a run that exits with 0 leaves a file that ReadParamFile
// takes, and every value that run gave last reads back as it was given (a number as its value, the
// mail exchange lookup as on or off), while "--" for the mail, auth or gsm element leaves none; whatever
// its outcome, a run leaves no file open (its lock on the parameter file and its temporary file are let
// go on every path).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "gateway/ParamFile.h"
#include "gateway/ParamFileWriter.h"
#include "gateway/ServiceSettings.h"

namespace {

constexpr std::string_view kNextRun = "--next-run";

// The values a run gave last, by name ("--" deletes).
class GivenTexts {
  public:
    void Note(const std::string& pair) {
        const size_t colon = pair.find(':');
        if (colon != std::string::npos && colon + 1 < pair.size())
            last_[pair.substr(0, colon)] = pair.substr(colon + 1);
    }
    const std::string* Of(const std::string& name) const {
        auto found = last_.find(name);
        return found == last_.end() || found->second == "--" ? nullptr : &found->second;
    }
    bool Deletes(const std::string& name) const {
        auto found = last_.find(name);
        return found != last_.end() && found->second == "--";
    }

  private:
    std::map<std::string, std::string> last_;
};

size_t OpenFileCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

int RunWriter(const std::vector<std::string>& pairs) {
    std::vector<std::string> arguments = {"nolix", "-xmlgen",
                                          "xpath:" + GlobalServerSettings().baseDirectory};
    arguments.insert(arguments.end(), pairs.begin(), pairs.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return GenerateParamFile(static_cast<int>(arguments.size()), argv.data());
}

void CheckReadBack(const std::string& what, const std::string& read, const std::string* given) {
    if (given)
        FUZZ_CHECK(read == *given, what + " written as \"" + *given + "\" reads back as \"" + read + "\"");
}

// A number the writer took (it refuses any other) reads back as its value; leading zeros go.
void CheckReadBack(const std::string& what, long long read, const std::string* given) {
    if (given)
        FUZZ_CHECK(read == std::stoll(*given),
                   what + " written as \"" + *given + "\" reads back as " + std::to_string(read));
}

// "true" and "1" in any letter case turn the lookup on, anything else off.
std::string MxLookupText(const std::string* given) {
    if (!given)
        return std::string();
    std::string lower;
    for (const char c : *given)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower == "true" || lower == "1" ? "on" : "off";
}

// The writer said it wrote the file: the gateway reads it, with every value as given.
void CheckWrittenFile(const GivenTexts& given) {
    fuzz_support::ResetSettings();
    try {
        ReadParamFile();
    } catch (...) {
        fuzz_support::Fail(__FILE__, __LINE__, "-xmlgen exited with 0, but the gateway cannot read its file");
    }
    const ServerSettings& server = GlobalServerSettings();
    CheckReadBack("port", server.listenPort, given.Of("port"));
    CheckReadBack("time", server.sessionTimeoutMs, given.Of("time"));
    CheckReadBack("log", server.logLevel, given.Of("log"));
    const SmtpSettings& smtp = GlobalSmtpSettings();
    FUZZ_CHECK(!(given.Deletes("smhost") && smtp.mailSupport), "smhost:-- left a mail element");
    FUZZ_CHECK(!((given.Deletes("sausr") || given.Deletes("satype")) && smtp.authentication),
               "sausr:-- or satype:-- left an auth element");
    CheckReadBack("smhost", smtp.server, given.Of("smhost"));
    CheckReadBack("smport", smtp.port, given.Of("smport"));
    if (const std::string lookup = MxLookupText(given.Of("smmxl")); !lookup.empty())
        CheckReadBack("smmxl", smtp.mxLookup ? "on" : "off", &lookup);
    CheckReadBack("sausr", smtp.user, given.Of("sausr"));
    CheckReadBack("sapsw", smtp.password, given.Of("sapsw"));
    CheckReadBack("satype", smtp.authType, given.Of("satype"));
    FUZZ_CHECK(!(given.Deletes("gsm") && server.gsmName != "UNKNOWN"), "gsm:-- left a gsm element");
    CheckReadBack("gsm", server.gsmName, given.Of("gsm"));
    CheckReadBack("gsmtm", server.smsSendTimeoutSeconds, given.Of("gsmtm"));
    CheckReadBack("pin", server.pin, given.Of("pin"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::UseScratchProgramDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::RemoveScratchFile(kParamFileName);
    std::vector<std::string> run;
    GivenTexts given;
    auto finishRun = [&] {
        fuzz_support::ResetSettings();
        const size_t openBefore = OpenFileCount();
        const int exitCode = RunWriter(run);
        FUZZ_CHECK(OpenFileCount() == openBefore, "-xmlgen left a file open");
        if (exitCode == kXmlGenWritten)
            CheckWrittenFile(given);
        run.clear();
        given = GivenTexts();
    };
    for (std::string& pair :
         fuzz_support::SplitAtNul(std::string_view(reinterpret_cast<const char*>(data), size))) {
        if (pair == kNextRun) {
            finishRun();
        } else if (!pair.starts_with("xpath:")) {
            given.Note(pair);
            run.push_back(std::move(pair));
        }
    }
    finishRun();
    fuzz_support::ClearLog();
    return 0;
}
