// Test helpers for the gateway program run as a process: a private program directory holding a copy
// of nolix (the program directory is where the program lies), running it with captured output, and
// reading back the parameter file and the log. Header-only.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "gateway/XmlErrorHandler.h"

extern char** environ;

namespace shell_test {

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A temporary program directory with a copy of nolix and the schema; removed at the end.
class ProgramDirectory {
  public:
    ProgramDirectory() {
        char pattern[] = "/tmp/nlxXXXXXX";
        path_ = std::string(mkdtemp(pattern)) + "/";
        const std::string program = std::string(NOLIX_BIN_DIR) + "/nolix";
        if (std::filesystem::exists(program)) {
            std::filesystem::copy_file(program, Program());
        }
        const std::string schema = std::string(NOLIX_BIN_DIR) + "/vkgateway.xsd";
        if (std::filesystem::exists(schema)) {
            std::filesystem::copy_file(schema, path_ + "vkgateway.xsd");
        }
    }
    ~ProgramDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ProgramDirectory(const ProgramDirectory&) = delete;
    ProgramDirectory& operator=(const ProgramDirectory&) = delete;

    // Ends in '/'.
    const std::string& Path() const { return path_; }
    std::string Program() const { return path_ + "nolix"; }
    std::string ParamFile() const { return path_ + "nolix.xml"; }
    std::string Log() const { return ReadWholeFile(path_ + "nolix.log"); }
    void ClearLog() const { std::filesystem::remove(path_ + "nolix.log"); }

  private:
    std::string path_;
};

struct RunResult {
    int exitCode = -1;
    std::string output;
};

// A started program whose standard output the test reads.
class RunningProgram {
  public:
    // ownProcessGroup: the program leads a process group of its own, as a shell starts a job.
    RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                   bool ownProcessGroup = false) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // The program must get the default signal state whatever the test program has changed, or was
        // started with: a test run in the background of a shell has SIGINT and SIGQUIT ignored, and a
        // program keeps a signal ignored that it was started with ignored.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
            sigaddset(&ending, signalNumber);
        }
        posix_spawnattr_setsigdefault(&attributes, &ending);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                  (ownProcessGroup ? POSIX_SPAWN_SETPGROUP : 0));
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (std::string& a : argv) {
            pointers.push_back(a.data());
        }
        pointers.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, &attributes, pointers.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(pipeFds[1]);
        output_ = pipeFds[0];
    }
    ~RunningProgram() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (output_ >= 0) {
            close(output_);
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t Pid() const { return pid_; }

    // Reads output until it holds `text` or the program closes its output. True when found.
    bool ReadUntil(const std::string& text, int timeoutMs = 30000) {
        while (output.find(text) == std::string::npos) {
            pollfd waiter{output_, POLLIN, 0};
            if (poll(&waiter, 1, timeoutMs) <= 0) {
                return false;
            }
            char buffer[4096];
            const ssize_t n = read(output_, buffer, sizeof buffer);
            if (n <= 0) {
                return false;
            }
            output.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

    // Reads the rest of the output and waits for the end; the exit code (-1 when killed by a signal, which
    // goes to endingSignal).
    int Wait() {
        char buffer[4096];
        ssize_t n;
        while (output_ >= 0 && (n = read(output_, buffer, sizeof buffer)) > 0) {
            output.append(buffer, static_cast<size_t>(n));
        }
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) {
            return -1;
        }
        pid_ = -1;
        endingSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string output;
    int endingSignal = 0;

  private:
    pid_t pid_ = -1;
    int output_ = -1;
};

inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
    RunningProgram running(program, arguments);
    RunResult result;
    result.exitCode = running.Wait();
    result.output = running.output;
    return result;
}

// The processes running the program file at `program` (the private copy of a ProgramDirectory is
// run by the test's own processes only).
inline std::vector<pid_t> ProcessesRunning(const std::string& program) {
    std::vector<pid_t> found;
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        return found;
    }
    while (const dirent* entry = readdir(processes)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        char target[4096];
        const ssize_t n = readlink(("/proc/" + name + "/exe").c_str(), target, sizeof target);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == program) {
            found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    closedir(processes);
    return found;
}

// Kills a process that the test did not start itself (a detached server) when it goes out of scope.
class KillAtEnd {
  public:
    explicit KillAtEnd(pid_t pid) : pid_(pid) {}
    ~KillAtEnd() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
        }
    }
    KillAtEnd(const KillAtEnd&) = delete;
    KillAtEnd& operator=(const KillAtEnd&) = delete;
    void Release() { pid_ = -1; }

  private:
    pid_t pid_;
};

// element name -> attribute name -> value, for the root and every element below it (the first of
// each name). Read without validation: the test checks what was written, not what a schema allows.
using ElementAttributes = std::map<std::string, std::map<std::string, std::string>>;

inline ElementAttributes ReadElementAttributes(const std::string& path) {
    ElementAttributes result;
    xercesc::XercesDOMParser parser;
    parser.setDoNamespaces(true);
    parser.setValidationScheme(xercesc::XercesDOMParser::Val_Never);
    parser.setLoadSchema(false);
    parser.parse(path.c_str());
    xercesc::DOMDocument* document = parser.getDocument();
    if (document == nullptr || document->getDocumentElement() == nullptr) {
        return result;
    }
    std::vector<xercesc::DOMElement*> pending{document->getDocumentElement()};
    while (!pending.empty()) {
        xercesc::DOMElement* element = pending.back();
        pending.pop_back();
        const std::string name = XmlToUtf8(element->getTagName());
        if (result.count(name) == 0) {
            auto& attributes = result[name];
            xercesc::DOMNamedNodeMap* map = element->getAttributes();
            for (XMLSize_t i = 0; i < map->getLength(); ++i) {
                attributes[XmlToUtf8(map->item(i)->getNodeName())] = XmlToUtf8(map->item(i)->getNodeValue());
            }
        }
        for (xercesc::DOMElement* child = element->getLastElementChild(); child != nullptr;
             child = child->getPreviousElementSibling()) {
            pending.push_back(child);
        }
    }
    return result;
}

// The child element names of the root, in document order.
inline std::vector<std::string> RootChildren(const std::string& path) {
    std::vector<std::string> names;
    xercesc::XercesDOMParser parser;
    parser.setValidationScheme(xercesc::XercesDOMParser::Val_Never);
    parser.setLoadSchema(false);
    parser.parse(path.c_str());
    xercesc::DOMDocument* document = parser.getDocument();
    if (document == nullptr || document->getDocumentElement() == nullptr) {
        return names;
    }
    for (xercesc::DOMElement* child = document->getDocumentElement()->getFirstElementChild();
         child != nullptr; child = child->getNextElementSibling()) {
        names.push_back(XmlToUtf8(child->getTagName()));
    }
    return names;
}

}  // namespace shell_test
