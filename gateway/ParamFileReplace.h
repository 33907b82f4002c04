// How the -xmlgen writer replaces the parameter file safely: writers take turns under a lock, and the
// new file is written to a temporary file, read back as the service reads it at its start, and only then
// renamed over nolix.xml, so that the file is either the old one or the whole new one, never a part, and
// never one the service would refuse.
//
//     const param_writer::ParamFileLock turn(path);            // waits for the writers before
//     param_writer::RemoveStaleTemporaryFiles(directory);      // what killed runs left
//     ... read the existing file, build the new text ...
//     param_writer::ReplaceFile(path, bytes);                  // write, read back, rename
//
// The temporary file ("nolix.xml." and six characters) is readable by its owner only (it holds the SMTP
// password). SIGTERM, SIGINT, SIGHUP or SIGQUIT (unless the run was started with it ignored) while it
// exists removes it and then ends the process by that signal. From the rename on, these signals stay
// blocked in the calling thread until the process ends: the save has happened, and the run ends with its
// exit code. Failures throw NolixExcept: ErrTimeout for a lock
// held too long, ErrXmlParse for a file that could not be written or does not read back.
#pragma once

#include <string>

namespace param_writer {

// The lock that writers take in turn, "nolix.xml.lock" beside the parameter file. It is held from before
// the existing file is read until the new one has been renamed into place, so a writer that starts while
// another one writes reads that one's result, and no change is lost to a rename made from an older file.
// The file itself stays empty and is left in place; a lock file whose name was removed while a writer
// waited for it locks nothing, so the writer takes the one the name now gives. A writer waits as long as
// the lock changes hands within ParamFileLockWait() (a queue of writers that each finish in time), as the
// system's lock list shows its holders; one holder that keeps it longer than that (a writer stopped with
// SIGSTOP, a process that took the lock and never lets go) ends the wait with the lock file's name. Where
// the holders cannot be seen, the wait is at most ParamFileLockWait() in all.
class ParamFileLock {
  public:
    // Waits for the lock; throws NolixExcept ErrTimeout naming the lock file when it stays held (the
    // reason is logged), ErrXmlParse when the lock file cannot be opened or locked.
    explicit ParamFileLock(const std::string& paramFilePath);
    ~ParamFileLock();
    ParamFileLock(const ParamFileLock&) = delete;
    ParamFileLock& operator=(const ParamFileLock&) = delete;

  private:
    [[noreturn]] void ThrowLockHeld(const std::string& paramFilePath) const;
    void Release();

    std::string path_;
    int fd_ = -1;
};

// Removes the temporary files that killed runs left beside nolix.xml in `directory` (ending in '/');
// those of a run still writing are locked and stay.
void RemoveStaleTemporaryFiles(const std::string& directory);

// The first report of an error text ("\tError: ... row: 3 col: 9\n"), without its tab and line break.
std::string FirstReport(const std::string& reports);

// Writes the bytes to a temporary file beside `path`, reads it back as the service will, and renames
// it over `path`, so a reader sees the old file or the whole new one, and never a file it refuses.
void ReplaceFile(const std::string& path, const std::string& bytes);

}  // namespace param_writer
