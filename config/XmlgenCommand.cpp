/*
 * Builds and runs the gateway program's -xmlgen command. BuildXmlgenCommand takes the binary path
 * registered for the service and falls back to a file in a given directory. RunXmlgenCommand
 * spawns that program without a shell, with standard output and standard error on one pipe, reads
 * the pipe to end of file and only then waits for the exit. Reading first matters: a child that
 * fills the pipe would otherwise block while the parent waits for it. MakeXmlgenRunner joins both
 * and appends the name:value pairs.
 */
#include "config/XmlgenCommand.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/SysError.h"
#include "platform/scm/ScmManager.h"

extern char** environ;

namespace {

constexpr const char* kServiceName = "nolix";

// Any of the three failed steps gives the same empty path, which the caller takes as the sign to
// use the fallback directory.
std::string RegisteredProgramPath() {
    scm::ServiceManager manager;
    scm::ServiceHandle service;
    scm::ServiceConfig config;
    if (scm::ServiceManager::Open(scm::ManagerAccess::Read, manager) != 0 ||
        manager.OpenService(kServiceName, service) != 0 || service.QueryConfig(config) != 0)
        return std::string();
    return config.binaryPath;
}

// Owns the two ends of a pipe.
class Pipe {
  public:
    Pipe() {
        // On failure both ends are -1, so IsOpen is false and errno still holds pipe2's error for
        // the caller.
        if (pipe2(fds_, O_CLOEXEC) != 0)
            fds_[0] = fds_[1] = -1;
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool IsOpen() const { return fds_[0] >= 0; }
    int Read() const { return fds_[0]; }
    int Write() const { return fds_[1]; }
    void CloseRead() { CloseEnd(0); }
    void CloseWrite() { CloseEnd(1); }

  private:
    // Setting -1 makes a second close a no-op, so the destructor after CloseWrite closes nothing
    // twice.
    void CloseEnd(int end) {
        if (fds_[end] >= 0)
            close(fds_[end]);
        fds_[end] = -1;
    }
    int fds_[2];
};

std::string ReadToEnd(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        // End of file comes only once every write end is closed: the parent's and the child's.
        // EINTR retries, and any other error returns what was read so far.
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            return text;
    }
}

int WaitForExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child ended by a signal and a failed wait both give -1, which no real exit status (0 to
    // 255) can be.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Spawns the command with its output on `output`; 0 or the error number of the failed start.
int Spawn(const std::vector<std::string>& command, const Pipe& output, pid_t* pid) {
    std::vector<char*> argv;
    for (const std::string& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads standard input gets end of file at once instead of waiting for input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output.Write(), 1);
    posix_spawn_file_actions_adddup2(&actions, output.Write(), 2);
    // posix_spawn does no PATH search, so argv[0] must be a path; a relative one is taken from the
    // working directory.
    const int error = posix_spawn(pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

}  // namespace

std::vector<std::string> BuildXmlgenCommand(const std::string& fallbackDirectory) {
    std::string program = RegisteredProgramPath();
    // No separator is added: "/opt/gw/" gives "/opt/gw/nolix", so the directory must end in '/'.
    if (program.empty())
        program = fallbackDirectory + kServiceName;
    return {program, "-xmlgen"};
}

XmlgenOutcome RunXmlgenCommand(const std::vector<std::string>& command) {
    XmlgenOutcome outcome;
    Pipe output;
    pid_t pid = -1;
    const int error = output.IsOpen() ? Spawn(command, output, &pid) : errno;
    if (error != 0) {
        outcome.startError = "\n" + command.front() + "\n" + platform::SystemErrorText(error);
        return outcome;
    }
    // Without closing the parent's write end, ReadToEnd would never see end of file and would
    // block for good.
    output.CloseWrite();
    outcome.started = true;
    outcome.output = ReadToEnd(output.Read());
    outcome.exitCode = WaitForExit(pid);
    return outcome;
}

XmlgenRunner MakeXmlgenRunner(const std::string& fallbackDirectory) {
    // The directory is captured by value, and the service is looked up again on every run.
    return [fallbackDirectory](const std::vector<std::string>& pairs) {
        std::vector<std::string> command = BuildXmlgenCommand(fallbackDirectory);
        command.insert(command.end(), pairs.begin(), pairs.end());
        return RunXmlgenCommand(command);
    };
}
