// A private directory for one test, removed with everything in it (read-only entries included) when
// the object goes. Paths are built with Path("a/b").
#pragma once

#include <string>

class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The directory, without trailing '/'.
    const std::string& Root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

    // Writes a file (creating its directories) with the given content.
    void WriteFile(const std::string& relative, const std::string& content) const;
    std::string ReadFile(const std::string& relative) const;
    void MakeDir(const std::string& relative) const;
    void MakeReadOnly(const std::string& relative) const;
    void Symlink(const std::string& target, const std::string& relative) const;
    // Sets the modification and access times (seconds since 1970, UTC).
    void SetTimes(const std::string& relative, long long seconds) const;
    bool Exists(const std::string& relative) const;

    // A small tree for listing and deleting:
    //   .hidden "h"   a "aa"   b.txt "bbbbb"   ro.txt "r" (read-only)   loop -> . (a link to the root)
    //   emptydir/   sub/c.txt "cc"   sub/d "d"   sub/deeper/e.txt "eee"
    void BuildSampleTree() const;

  private:
    std::string root_;
};
