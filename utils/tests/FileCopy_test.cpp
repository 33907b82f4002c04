/*
 * Tests the copy and move functions against scratch directories: single files, file sets chosen by
 * a pattern, whole directory trees, and sources that overlap their targets. Each call is reduced
 * to an Outcome, either the returned bool or the code it threw. That lets one table, kModeCases,
 * state for every overwrite mode and target state what the single-file calls, the copy set and the
 * move set give, while ExpectAfter checks the files left behind. Calls that could block, or that
 * need a lowered file size limit, run in a forked child whose exit code carries the result back.
 */
#include "utils/FileCopy.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "utils/FILE.h"
#include "utils/FileInfo.h"
#include "utils/VekPath.h"

namespace {

// Target absent; present holding "old"; or present, holding "old" and read-only.
enum class TargetState { Missing, Existing, ReadOnly };

// Gives the label that SCOPED_TRACE puts on failures.
const char* StateName(TargetState state) {
    switch (state) {
        case TargetState::Missing:
            return "missing target";
        case TargetState::Existing:
            return "existing target";
        default:
            return "read-only target";
    }
}

// How an operation ended: true/false, or the code of what it threw.
struct Outcome {
    // thrown is 0 when nothing was thrown, and a throw always leaves result false. Two outcomes
    // are equal only when both fields match.
    bool result = false;
    int thrown = 0;
    bool operator==(const Outcome& other) const { return result == other.result && thrown == other.thrown; }
};
// Lets gtest print both sides when an EXPECT_EQ on outcomes fails.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << (o.thrown ? "threw " + std::to_string(o.thrown) : (o.result ? "true" : "false"));
}
const Outcome kTrue{true, 0};
const Outcome kFalse{false, 0};
Outcome Threw(int code) {
    return Outcome{false, code};
}

// Only VekExceptBase is caught. Any other exception escapes and fails the test.
Outcome OutcomeOf(const std::function<bool()>& call) {
    try {
        return Outcome{call(), 0};
    } catch (const VekExceptBase& e) {
        return Outcome{false, e.GetCode()};
    }
}

// A source file "src/f.txt" with "new" and, by state, a target "dst/f.txt" with "old".
void Prepare(const ScratchDir& dir, TargetState state) {
    // The source is always there and dst always exists, so only the target file varies with the
    // state.
    dir.WriteFile("src/f.txt", "new");
    dir.MakeDir("dst");
    if (state == TargetState::Missing)
        return;
    dir.WriteFile("dst/f.txt", "old");
    if (state == TargetState::ReadOnly)
        dir.MakeReadOnly("dst/f.txt");
}

// MoveOneFile is also held to the single column.
struct ModeCase {
    int mode;
    TargetState state;
    Outcome single;   // CopyFileToDirectory and MoveFileToDirectory
    Outcome copySet;  // CopyFiles
    Outcome moveSet;  // MoveFiles
    bool replaced;    // the target holds the source's content afterwards
};

// Every overwrite mode against every target state.
const ModeCase kModeCases[] = {
    {RefuseExisting, TargetState::Missing, kTrue, kTrue, kTrue, true},
    {SkipExisting, TargetState::Missing, kTrue, kTrue, kTrue, true},
    {ReplaceExisting, TargetState::Missing, kTrue, kTrue, kTrue, true},
    {ReplaceReadOnly, TargetState::Missing, kTrue, kTrue, kTrue, true},
    {RefuseExisting, TargetState::Existing, kFalse, Threw(704), Threw(704), false},
    {SkipExisting, TargetState::Existing, kFalse, kTrue, kTrue, false},
    {ReplaceExisting, TargetState::Existing, kTrue, kTrue, kTrue, true},
    {ReplaceReadOnly, TargetState::Existing, kTrue, kTrue, kTrue, true},
    {RefuseExisting, TargetState::ReadOnly, kFalse, Threw(704), Threw(704), false},
    {SkipExisting, TargetState::ReadOnly, kFalse, kTrue, kTrue, false},
    {ReplaceExisting, TargetState::ReadOnly, Threw(708), kFalse, Threw(708), false},
    {ReplaceReadOnly, TargetState::ReadOnly, kTrue, kTrue, kTrue, true},
};

// The target exists afterwards when it was replaced or was there from the start. Missing-target
// rows all have replaced true, so in those rows the target is always new.
void ExpectAfter(const ScratchDir& dir, const ModeCase& c, bool moved) {
    // Example: ReplaceExisting on a read-only target is not replaced, so targetThere comes only
    // from the state and the content must stay "old".
    const bool targetThere = c.replaced || c.state != TargetState::Missing;
    ASSERT_EQ(dir.Exists("dst/f.txt"), targetThere);
    if (targetThere) {
        EXPECT_EQ(dir.ReadFile("dst/f.txt"), c.replaced ? "new" : "old");
    }
    // The source goes only with a move that happened.
    EXPECT_EQ(dir.Exists("src/f.txt"), !(moved && c.replaced));
    // When the source remains, it must be unchanged.
    if (dir.Exists("src/f.txt")) {
        EXPECT_EQ(dir.ReadFile("src/f.txt"), "new");
    }
}

TEST(OverwriteModes, SingleFileCopyAndMove) {
    for (const ModeCase& c : kModeCases) {
        for (bool move : {false, true}) {
            // Each row runs twice, as a copy and as a move, on a fresh directory.
            SCOPED_TRACE(std::string(move ? "move" : "copy") + ", mode " + std::to_string(c.mode) + ", " +
                         StateName(c.state));
            ScratchDir dir;
            Prepare(dir, c.state);
            Outcome outcome = OutcomeOf([&] {
                // An empty new extension keeps the source's name.
                return move ? MoveFileToDirectory(dir.Path("src/f.txt"), dir.Path("dst"), "", c.mode, false)
                            : CopyFileToDirectory(dir.Path("src/f.txt"), dir.Path("dst"), "", c.mode, false);
            });
            // From the table with a target present: RefuseExisting and SkipExisting give false;
            // ReplaceExisting on a read-only target throws 708; ReplaceReadOnly always replaces.
            EXPECT_EQ(outcome, c.single);
            ExpectAfter(dir, c, move);
        }
    }
}

TEST(OverwriteModes, FileSets) {
    for (const ModeCase& c : kModeCases) {
        for (bool move : {false, true}) {
            SCOPED_TRACE(std::string(move ? "move" : "copy") + " set, mode " + std::to_string(c.mode) + ", " +
                         StateName(c.state));
            ScratchDir dir;
            Prepare(dir, c.state);
            Outcome outcome = OutcomeOf([&] {
                // The trailing separator on "src/" makes the set take src's files, not src itself,
                // so f.txt lands directly in dst.
                return move ? MoveFiles(dir.Path("src/"), dir.Path("dst"), "*.*", "", c.mode, false)
                            : CopyFiles(dir.Path("src/"), dir.Path("dst"), "*.*", "", c.mode, false);
            });
            // Sets differ from single files. A skipped file still leaves the set true.
            // RefuseExisting throws 704 instead of returning false. On a read-only target,
            // ReplaceExisting makes the copy set return false while the move set throws 708.
            EXPECT_EQ(outcome, move ? c.moveSet : c.copySet);
            ExpectAfter(dir, c, move);
        }
    }
}

TEST(OverwriteModes, MoveOneFileWithoutChecks) {
    for (const ModeCase& c : kModeCases) {
        SCOPED_TRACE(std::string("mode ") + std::to_string(c.mode) + ", " + StateName(c.state));
        ScratchDir dir;
        Prepare(dir, c.state);
        Outcome outcome = OutcomeOf(
            [&] { return MoveOneFile(dir.Path("src/f.txt"), dir.Path("dst/f.txt"), c.mode, true); });
        EXPECT_EQ(outcome, c.single);
        ExpectAfter(dir, c, true);
    }
}

TEST(SelfCopy, AFileOntoItselfIsRefusedAndKept) {
    // Each mode that could overwrite must still refuse a file onto itself. Every call returns
    // false, the file keeps "data", and RefuseExisting is not needed to prove it.
    for (int mode : {SkipExisting, ReplaceExisting, ReplaceReadOnly}) {
        SCOPED_TRACE(mode);
        ScratchDir dir;
        dir.WriteFile("d/f.txt", "data");
        const std::string f = dir.Path("d/f.txt");
        EXPECT_EQ(OutcomeOf([&] { return CopyFileToDirectory(f, dir.Path("d"), "", mode, false); }), kFalse);
        EXPECT_EQ(OutcomeOf([&] { return MoveFileToDirectory(f, dir.Path("d/"), "", mode, false); }), kFalse);
        EXPECT_EQ(OutcomeOf([&] { return CopyFileAs(f, dir.Path("d"), "f.txt", mode, false); }), kFalse);
        EXPECT_EQ(OutcomeOf([&] { return MoveOneFile(f, f, mode, false); }), kFalse);
        // "d/./f.txt" spells the same file differently and is still recognised. With the last
        // argument true the refusal throws EINVAL.
        EXPECT_EQ(OutcomeOf([&] { return MoveOneFile(f, dir.Path("d/./f.txt"), mode, true); }),
                  Threw(EINVAL));
        EXPECT_EQ(OutcomeOf([&] { return CopyFiles(dir.Path("d"), dir.Path("d"), "*.*", "", mode, false); }),
                  kFalse);
        EXPECT_EQ(OutcomeOf([&] { return MoveFiles(dir.Path("d/"), dir.Path("d"), "*.*", "", mode, false); }),
                  kFalse);
        EXPECT_EQ(dir.ReadFile("d/f.txt"), "data");
    }
}

TEST(SelfCopy, ATreeIntoItselfIsRefusedAndKept) {
    ScratchDir dir;
    dir.WriteFile("src/a.txt", "a");
    dir.WriteFile("src/sub/b.txt", "b");
    // Each call would place copies inside the source: src into src as src/src, src into src/sub as
    // src/sub/src, src's contents into src/sub, and src's contents onto src itself.
    const int refused = vek_code::NotAllowed;
    // src copied as dst/src/: refused when that lies inside src.
    EXPECT_EQ(
        OutcomeOf([&] { return CopyDirectoryTree(dir.Path("src"), dir.Path("src"), true, ReplaceReadOnly); }),
        Threw(refused));
    EXPECT_EQ(OutcomeOf([&] {
                  return MoveDirectoryTree(dir.Path("src"), dir.Path("src/sub"), true, ReplaceReadOnly);
              }),
              Threw(refused));
    EXPECT_EQ(OutcomeOf([&] {
                  return CopyFiles(dir.Path("src/"), dir.Path("src/sub"), "*.*", "", ReplaceReadOnly, true);
              }),
              Threw(refused));
    EXPECT_EQ(OutcomeOf([&] {
                  return MoveFiles(dir.Path("src/"), dir.Path("src/"), "*.*", "", ReplaceReadOnly, true);
              }),
              Threw(refused));
    // After the refusals both files are unchanged, and no nested src directory was made.
    EXPECT_EQ(dir.ReadFile("src/a.txt"), "a");
    EXPECT_EQ(dir.ReadFile("src/sub/b.txt"), "b");
    EXPECT_FALSE(dir.Exists("src/src"));
    EXPECT_FALSE(dir.Exists("src/sub/src"));
}

// A directory beside the source whose name begins with the source's name is not inside it.
TEST(SelfCopy, ADirectoryBesideTheSourceIsNotInsideIt) {
    // "src2" and "src3" begin with the text "src", but they are siblings of src, so both calls go
    // ahead.
    ScratchDir dir;
    dir.WriteFile("src/a.txt", "a");
    dir.WriteFile("src/sub/b.txt", "b");
    dir.MakeDir("src2");
    dir.MakeDir("src3");
    EXPECT_TRUE(CopyFiles(dir.Path("src/"), dir.Path("src2"), "*.*", "", RefuseExisting, true));
    EXPECT_EQ(dir.ReadFile("src2/sub/b.txt"), "b");
    // The tree move brings src's name along, giving src3/src, and removes the source.
    EXPECT_TRUE(MoveDirectoryTree(dir.Path("src"), dir.Path("src3"), true, RefuseExisting));
    EXPECT_EQ(dir.ReadFile("src3/src/sub/b.txt"), "b");
    EXPECT_FALSE(dir.Exists("src"));
}

TEST(CopyFiles, RecursiveRecreatesTheStructureAndKeepsModeAndTimes) {
    ScratchDir dir;
    dir.WriteFile("src/top.txt", "t");
    dir.WriteFile("src/a/x.txt", "x");
    dir.WriteFile("src/a/b/y.log", "y");
    ::chmod(dir.Path("src/a/x.txt").c_str(), 0640);
    dir.SetTimes("src/a/x.txt", 1000000000);
    dir.MakeDir("dst");

    // The last argument true recurses, recreating a and a/b under dst.
    EXPECT_TRUE(CopyFiles(dir.Path("src/"), dir.Path("dst"), "*.*", "", RefuseExisting, true));
    EXPECT_EQ(dir.ReadFile("dst/top.txt"), "t");
    EXPECT_EQ(dir.ReadFile("dst/a/x.txt"), "x");
    EXPECT_EQ(dir.ReadFile("dst/a/b/y.log"), "y");
    struct stat copy {};
    ASSERT_EQ(::stat(dir.Path("dst/a/x.txt").c_str(), &copy), 0);
    // 07777 drops the file-type bits, leaving the permission and special bits.
    EXPECT_EQ(copy.st_mode & 07777, 0640u);
    EXPECT_EQ(copy.st_mtime, 1000000000);

    // Without the trailing separator the source directory brings its own name.
    dir.MakeDir("dst2");
    // "*.txt" with new extension "bak" turns top.txt and x.txt into top.bak and x.bak. a/b holds
    // only y.log, which does not match, so no a/b directory is made at the target.
    EXPECT_TRUE(CopyFiles(dir.Path("src"), dir.Path("dst2/"), "*.txt", "bak", RefuseExisting, true));
    EXPECT_EQ(dir.ReadFile("dst2/src/a/x.bak"), "x");
    EXPECT_EQ(dir.ReadFile("dst2/src/top.bak"), "t");
    EXPECT_FALSE(dir.Exists("dst2/src/a/b"));
    // "*.none" matches nothing, and a set that copies nothing returns false.
    EXPECT_FALSE(CopyFiles(dir.Path("src"), dir.Path("dst2/"), "*.none", "", RefuseExisting, true));
}

TEST(CopyFiles, TheRefusalLooksAtTheRealTargets) {
    ScratchDir dir;
    dir.WriteFile("src/a/x.txt", "x");
    // dst/x.txt exists, but the real target is dst/a/x.txt, which does not, so RefuseExisting lets
    // the copy go ahead.
    dir.WriteFile("dst/x.txt", "unrelated");  // where a flat look-up would wrongly look
    EXPECT_TRUE(CopyFiles(dir.Path("src/"), dir.Path("dst"), "*.*", "", RefuseExisting, true));
    EXPECT_EQ(dir.ReadFile("dst/a/x.txt"), "x");
    EXPECT_EQ(dir.ReadFile("dst/x.txt"), "unrelated");

    // Second run: dst/a/x.txt now exists. The refusal throws AlreadyExists naming it, and y.txt is
    // not copied, so every target is checked before any file is copied.
    dir.WriteFile("src/a/y.txt", "y");
    try {
        CopyFiles(dir.Path("src/"), dir.Path("dst"), "*.*", "", RefuseExisting, true);
        FAIL() << "an existing target was not found";
    } catch (const VekFileExcept& e) {
        EXPECT_EQ(e.GetCode(), vek_file_code::AlreadyExists);
        EXPECT_EQ(e.GetArgs().At(0), dir.Path("dst/a/x.txt"));
    }
    EXPECT_FALSE(dir.Exists("dst/a/y.txt"));  // nothing was copied before the refusal
}

TEST(CopyFiles, ASetReportsAnyFailedFile) {
    ScratchDir dir;
    dir.WriteFile("src/a.txt", "a");
    dir.WriteFile("src/b.txt", "b");
    dir.WriteFile("dst/a.txt", "old");
    dir.MakeReadOnly("dst/a.txt");
    // a.txt cannot be replaced without force, b.txt is copied after it: still a failure.
    EXPECT_FALSE(CopyFiles(dir.Path("src"), dir.Path("dst"), "*.*", "", ReplaceExisting, false));
    EXPECT_EQ(dir.ReadFile("dst/a.txt"), "old");
    EXPECT_EQ(dir.ReadFile("dst/b.txt"), "b");
}

// a.log and a.txt with the new extension bak would both become a.bak: refused in every mode before
// anything is copied or moved. Files of the same name in different subdirectories do not clash.
TEST(FileSets, TwoFilesForOneTargetAreRefusedFirst) {
    // The clash is found in every mode and for copy and move alike. The exception carries the
    // target and then both sources, a.log before a.txt.
    for (int mode : {RefuseExisting, SkipExisting, ReplaceExisting, ReplaceReadOnly}) {
        for (bool move : {false, true}) {
            SCOPED_TRACE(std::string(move ? "move" : "copy") + ", mode " + std::to_string(mode));
            ScratchDir dir;
            dir.WriteFile("src/a.log", "log");
            dir.WriteFile("src/a.txt", "txt");
            dir.MakeDir("dst");
            try {
                move ? MoveFiles(dir.Path("src"), dir.Path("dst"), "*.*", "bak", mode, false)
                     : CopyFiles(dir.Path("src"), dir.Path("dst"), "*.*", "bak", mode, false);
                ADD_FAILURE() << "the clash was not found";
            } catch (const VekFileExcept& e) {
                EXPECT_EQ(e.GetCode(), vek_file_code::AlreadyExists);
                const StrVector& args = e.GetArgs();
                ASSERT_EQ(args.size(), 3u);
                EXPECT_EQ(args[0], dir.Path("dst/a.bak"));
                EXPECT_EQ(args[1], dir.Path("src/a.log"));
                EXPECT_EQ(args[2], dir.Path("src/a.txt"));
            }
            EXPECT_EQ(dir.ReadFile("src/a.log"), "log");
            EXPECT_EQ(dir.ReadFile("src/a.txt"), "txt");
            EXPECT_FALSE(dir.Exists("dst/a.bak"));

            // x/a.log and y/a.txt both become a.bak, but under separate subdirectories, so there
            // is no clash.
            dir.WriteFile("deep/x/a.log", "x");
            dir.WriteFile("deep/y/a.txt", "y");
            EXPECT_TRUE(move ? MoveFiles(dir.Path("deep/"), dir.Path("dst"), "*.*", "bak", mode, true)
                             : CopyFiles(dir.Path("deep/"), dir.Path("dst"), "*.*", "bak", mode, true));
            EXPECT_EQ(dir.ReadFile("dst/x/a.bak"), "x");
            EXPECT_EQ(dir.ReadFile("dst/y/a.bak"), "y");
        }
    }
}

TEST(DirectoryTrees, CopyAndMoveBringTheSourceDirectoryAlong) {
    ScratchDir dir;
    dir.WriteFile("src/a.txt", "a");
    dir.WriteFile("src/sub/b.txt", "b");
    dir.MakeDir("dst");
    // CopyDirectoryTree puts the source directory itself under the target: dst/src.
    EXPECT_TRUE(CopyDirectoryTree(dir.Path("src"), dir.Path("dst"), true, RefuseExisting));
    EXPECT_EQ(dir.ReadFile("dst/src/a.txt"), "a");
    EXPECT_EQ(dir.ReadFile("dst/src/sub/b.txt"), "b");

    dir.MakeDir("moved");
    // Even with trailing separators on both paths, the tree move keeps src's name (moved/src), and
    // the source is removed afterwards.
    EXPECT_TRUE(MoveDirectoryTree(dir.Path("src/"), dir.Path("moved/"), true, RefuseExisting));
    EXPECT_EQ(dir.ReadFile("moved/src/sub/b.txt"), "b");
    EXPECT_FALSE(dir.Exists("src"));
}

TEST(DirectoryTrees, MoveDeletesOnlyWhatWasMoved) {
    ScratchDir dir;
    dir.WriteFile("src/a.txt", "a");
    dir.WriteFile("src/skip.txt", "source version");
    dir.WriteFile("src/sub/b.txt", "b");
    dir.WriteFile("dst/src/skip.txt", "target version");

    // Skipped existing target: the source's file stays, and with it the source directory.
    EXPECT_FALSE(MoveDirectoryTree(dir.Path("src"), dir.Path("dst"), true, SkipExisting));
    EXPECT_EQ(dir.ReadFile("src/skip.txt"), "source version");
    EXPECT_EQ(dir.ReadFile("dst/src/skip.txt"), "target version");
    EXPECT_EQ(dir.ReadFile("dst/src/a.txt"), "a");
    EXPECT_EQ(dir.ReadFile("dst/src/sub/b.txt"), "b");
    EXPECT_FALSE(dir.Exists("src/sub"));  // emptied, so removed

    // Without recursion the subdirectories are not moved, so they stay.
    dir.WriteFile("flat/top.txt", "t");
    dir.WriteFile("flat/inner/keep.txt", "k");
    // Without recursion only top.txt moves. flat/inner keeps its file, so flat stays and the call
    // returns false.
    EXPECT_FALSE(MoveDirectoryTree(dir.Path("flat"), dir.Path("dst"), false, RefuseExisting));
    EXPECT_EQ(dir.ReadFile("dst/flat/top.txt"), "t");
    EXPECT_EQ(dir.ReadFile("flat/inner/keep.txt"), "k");
}

// Empty directories belong to the tree: copied and moved like full ones. A move removes from the
// source only what exists at the target.
TEST(DirectoryTrees, EmptyDirectoriesGoAlong) {
    for (bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        ScratchDir dir;
        dir.WriteFile("src/a.txt", "a");
        dir.MakeDir("src/emptysub");
        dir.WriteFile("src/sub/b.txt", "b");
        dir.MakeDir("src/sub/empty/deeper");
        dir.MakeDir("dst");
        // Both empty subdirectories are recreated at the target. A move removes the whole source,
        // so src exists afterwards only for a copy.
        EXPECT_TRUE(move ? MoveDirectoryTree(dir.Path("src"), dir.Path("dst"), true, RefuseExisting)
                         : CopyDirectoryTree(dir.Path("src"), dir.Path("dst"), true, RefuseExisting));
        EXPECT_EQ(dir.ReadFile("dst/src/sub/b.txt"), "b");
        EXPECT_TRUE(IsDirectory(dir.Path("dst/src/emptysub"), false));
        EXPECT_TRUE(IsDirectory(dir.Path("dst/src/sub/empty/deeper"), false));
        EXPECT_EQ(dir.Exists("src"), !move);
    }

    // Without recursion no subdirectory is moved, so an empty one stays with its source directory.
    ScratchDir dir;
    dir.WriteFile("flat/top.txt", "t");
    dir.MakeDir("flat/emptysub");
    dir.MakeDir("dst");
    // Without recursion emptysub is not moved. flat therefore keeps a subdirectory and is not
    // removed, so the call returns false.
    EXPECT_FALSE(MoveDirectoryTree(dir.Path("flat"), dir.Path("dst"), false, RefuseExisting));
    EXPECT_EQ(dir.ReadFile("dst/flat/top.txt"), "t");
    EXPECT_TRUE(IsDirectory(dir.Path("flat/emptysub"), false));
    EXPECT_FALSE(dir.Exists("dst/flat/emptysub"));
}

// The directories below a root (links not followed), relative and sorted.
std::vector<std::string> DirectoriesBelow(const std::string& root) {
    std::vector<std::string> found;
    // The iterator does not descend through directory links. is_directory follows a link, so the
    // is_symlink test keeps the link itself out of the list.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_directory() && !entry.is_symlink())
            found.push_back(std::filesystem::relative(entry.path(), root).string());
    }
    // Sorted, so the comparison with a fixed list does not depend on the order of the walk.
    std::sort(found.begin(), found.end());
    return found;
}

// A target whose name lies beside the source but whose link leads inside it. The directories made
// at the target are the ones the source had when the call began: those made on the way are not
// walked again, else every new level would bring one more until the paths grew too long.
TEST(DirectoryTrees, ATargetLinkedIntoTheSourceGetsOnlyTheSourcesDirectories) {
    for (bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        ScratchDir dir;
        dir.WriteFile("src/a.txt", "a");
        dir.WriteFile("src/sub/b.txt", "b");
        // dst is a link to src/sub, so dst/src is src/sub/src, inside the source.
        dir.Symlink(dir.Path("src/sub"), "dst");
        const bool done = move ? MoveDirectoryTree(dir.Path("src"), dir.Path("dst"), true, ReplaceExisting)
                               : CopyDirectoryTree(dir.Path("src"), dir.Path("dst"), true, ReplaceExisting);
        // The moved files now lie inside the source, so the source tree cannot go.
        EXPECT_EQ(done, !move);
        // Walking the new directories again would copy src/sub/src into itself and produce
        // src/sub/src/sub/src. The ASSERT stops the test before the listing is compared.
        ASSERT_FALSE(dir.Exists("src/sub/src/sub/src")) << "a directory made on the way was walked again";
        // Exactly the two original directories plus their two copies under src/sub/src; the link
        // dst is excluded.
        EXPECT_EQ(DirectoriesBelow(dir.Root()),
                  (std::vector<std::string>{"src", "src/sub", "src/sub/src", "src/sub/src/sub"}));
        EXPECT_EQ(dir.ReadFile("src/sub/src/a.txt"), "a");
        EXPECT_EQ(dir.ReadFile("src/sub/src/sub/b.txt"), "b");
    }
}

// Runs call in a child process that an alarm ends after 20 seconds, so that a call that blocks fails
// the test instead of hanging it. Gives the child's exit code, or -1 when the child did not exit.
int InGuardedChild(const std::function<int()>& call) {
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // SIGALRM's default action ends the child, so a blocked call shows up as not exited and
        // gives -1. _exit skips the exit handlers and the test framework's teardown in the child.
        alarm(20);
        _exit(call());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An outcome as an exit code: 0 false, 1 true, 2 threw 712, 3 threw anything else.
int ExitCodeOf(const Outcome& outcome) {
    // Reports NotFile (712) separately from any other thrown code.
    if (outcome.thrown)
        return outcome.thrown == vek_file_code::NotFile ? 2 : 3;
    return outcome.result ? 1 : 0;
}

// A FIFO is listed like a file, but opening it waits for a writer. Copies take regular files only:
// a set copies the rest and reports false, a single copy throws 712; nothing blocks.
TEST(Checks, AFifoIsNeitherCopiedNorWaitedFor) {
    ScratchDir dir;
    dir.WriteFile("src/a.txt", "a");
    ASSERT_EQ(::mkfifo(dir.Path("src/pipe").c_str(), 0600), 0);
    dir.MakeDir("dst");
    dir.MakeDir("trees");
    // Exit code 0 means false: a.txt is copied, the FIFO is left out, and the set reports false.
    EXPECT_EQ(InGuardedChild([&] {
                  return ExitCodeOf(OutcomeOf([&] {
                      return CopyFiles(dir.Path("src"), dir.Path("dst"), "*.*", "", ReplaceExisting, false);
                  }));
              }),
              0);
    EXPECT_EQ(dir.ReadFile("dst/a.txt"), "a");
    EXPECT_FALSE(dir.Exists("dst/pipe"));
    // A single copy of the FIFO throws NotFile, which arrives as exit code 2.
    EXPECT_EQ(InGuardedChild([&] {
                  return ExitCodeOf(OutcomeOf([&] {
                      return CopyFileToDirectory(dir.Path("src/pipe"), dir.Path("dst"), "", ReplaceExisting,
                                                 false);
                  }));
              }),
              2);
    // The tree copy with mode 0 also skips the FIFO and returns false, yet copies a.txt.
    EXPECT_EQ(InGuardedChild([&] {
                  return ExitCodeOf(OutcomeOf(
                      [&] { return CopyDirectoryTree(dir.Path("src"), dir.Path("trees"), true, 0); }));
              }),
              0);
    EXPECT_EQ(dir.ReadFile("trees/src/a.txt"), "a");
    // A move renames the FIFO itself and reads nothing from it.
    EXPECT_TRUE(MoveFileToDirectory(dir.Path("src/pipe"), dir.Path("dst"), "", 0, true));
    // The FIFO now lies in dst under its own name.
    EXPECT_TRUE(dir.Exists("dst/pipe"));
}

// '*' and '?' are name characters: "f?.txt" is a new name, not the existing f1.txt.
TEST(Checks, WildcardCharactersAreNames) {
    ScratchDir dir;
    dir.WriteFile("src/f.txt", "new");
    dir.WriteFile("dst/f1.txt", "other");
    // The name "f?.txt" is used as given. The existing f1.txt is not treated as a match and is not
    // touched.
    EXPECT_TRUE(CopyFileAs(dir.Path("src/f.txt"), dir.Path("dst"), "f?.txt", ReplaceExisting, true));
    EXPECT_EQ(dir.ReadFile("dst/f?.txt"), "new");
    EXPECT_EQ(dir.ReadFile("dst/f1.txt"), "other");
    // The new extension "*" replaces ".txt" literally, giving f1.*.
    EXPECT_TRUE(MoveFileToDirectory(dir.Path("dst/f1.txt"), dir.Path("src"), "*", RefuseExisting, true));
    EXPECT_EQ(dir.ReadFile("src/f1.*"), "other");
    EXPECT_EQ(dir.ReadFile("src/f.txt"), "new");
}

TEST(Checks, WrongKindsAndMissingTargetsAreRefusedFirst) {
    ScratchDir dir;
    dir.WriteFile("src/f.txt", "f");
    dir.MakeDir("dst");
    // A directory where a file is expected gives NotFile; a file where a directory is expected
    // gives NotDirectory.
    EXPECT_EQ(OutcomeOf([&] { return CopyFileToDirectory(dir.Path("src"), dir.Path("dst"), "", 3, true); }),
              Threw(vek_file_code::NotFile));
    EXPECT_EQ(OutcomeOf([&] { return CopyDirectoryTree(dir.Path("src/f.txt"), dir.Path("dst"), true, 3); }),
              Threw(vek_file_code::NotDirectory));
    // A missing target directory gives NotWritable, for trees, sets and MoveFileWithCheck alike.
    EXPECT_EQ(OutcomeOf([&] { return CopyDirectoryTree(dir.Path("src"), dir.Path("nodir"), true, 3); }),
              Threw(vek_file_code::NotWritable));
    EXPECT_EQ(OutcomeOf([&] { return CopyFiles(dir.Path("src"), dir.Path("nodir"), "*.*", "", 3, false); }),
              Threw(vek_file_code::NotWritable));
    // A missing source file gives NotFound.
    EXPECT_EQ(
        OutcomeOf([&] { return CopyFileToDirectory(dir.Path("src/none"), dir.Path("dst"), "", 3, true); }),
        Threw(vek_file_code::NotFound));
    EXPECT_EQ(
        OutcomeOf([&] { return MoveFileWithCheck(dir.Path("src/f.txt"), dir.Path("nodir/f.txt"), 3, true); }),
        Threw(vek_file_code::NotWritable));
    // The failed move made no target directory and left the source in place.
    EXPECT_FALSE(dir.Exists("nodir"));
    EXPECT_EQ(dir.ReadFile("src/f.txt"), "f");

    // The new extension "bak" gives f.bak. CopyFileAs with "other" uses that name as it stands,
    // with no extension.
    EXPECT_TRUE(CopyFileToDirectory(dir.Path("src/f.txt"), dir.Path("dst"), "bak", 0, true));
    EXPECT_EQ(dir.ReadFile("dst/f.bak"), "f");
    EXPECT_TRUE(CopyFileAs(dir.Path("src/f.txt"), dir.Path("dst"), "other", 0, true));
    EXPECT_EQ(dir.ReadFile("dst/other"), "f");
    // MoveFileWithCheck renames within dst, so the old name disappears.
    EXPECT_TRUE(MoveFileWithCheck(dir.Path("dst/other"), dir.Path("dst/renamed"), 0, true));
    EXPECT_FALSE(dir.Exists("dst/other"));
}

TEST(Checks, AFailedCopyLeavesNoPartialTarget) {
    ScratchDir dir;
    dir.WriteFile("src/big.txt", std::string(100, 'b'));
    dir.MakeDir("dst");
    // In a child, because the file size limit belongs to the whole process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A 50-byte limit against a 100-byte source makes the copy fail partway. The call must
        // return false and remove the partial target, which the parent then confirms is absent.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{50, 50};
        setrlimit(RLIMIT_FSIZE, &limit);
        bool copied = CopyFileToDirectory(dir.Path("src/big.txt"), dir.Path("dst"), "", 0, false);
        _exit(copied ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(dir.Exists("dst/big.txt"));
    EXPECT_EQ(dir.ReadFile("src/big.txt"), std::string(100, 'b'));
}

TEST(TargetLookups, AnyOrEvery) {
    ScratchDir dir;
    dir.WriteFile("dst/a.bak", "x");
    // The source paths need not exist. Only their names, with the new extension, are looked up in
    // dst, where a.bak exists and b.bak does not.
    const std::deque<std::string> paths{"/src/a.txt", "/src/b.txt"};
    std::string first;
    // With any-mode (false), the first found target is stored. With every-mode (true), the missing
    // b.bak makes the result false.
    EXPECT_TRUE(TargetsExist(paths, dir.Path("dst"), "bak", false, &first));
    EXPECT_EQ(first, dir.Path("dst/a.bak"));
    EXPECT_FALSE(TargetsExist(paths, dir.Path("dst"), "bak", true, nullptr));
    // An empty extension keeps the names a.txt and b.txt, which are absent from dst.
    EXPECT_FALSE(TargetsExist(paths, dir.Path("dst"), "", false, nullptr));
    // An empty list in every-mode returns true, since no target is missing.
    EXPECT_TRUE(TargetsExist({}, dir.Path("dst"), "", true, nullptr));
    dir.WriteFile("dst/b.bak", "x");
    // Once b.bak exists, every-mode succeeds, and the trailing separator on the directory makes no
    // difference.
    EXPECT_TRUE(TargetsExist(paths, dir.Path("dst/"), "bak", true, nullptr));

    std::deque<FileInfo> list(1);
    list[0].path = "/elsewhere/b.txt";
    // FindExistingTarget works on FileInfo paths and takes the extension with its dot, ".bak",
    // which gives the same dst/b.bak.
    EXPECT_TRUE(FindExistingTarget(list, dir.Path("dst"), ".bak", false, &first));
    EXPECT_EQ(first, dir.Path("dst/b.bak"));
}

}  // namespace
