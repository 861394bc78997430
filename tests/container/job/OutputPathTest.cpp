// Output paths: merging, the renaming sequence, the name question, the names a
// container may store, and putting an output in place without replacing.
#include "container/job/internal/OutputPath.h"
#include "container/durable/PendingOutput.h"
#include "tests/common/TempDir.h"
#include "tests/container/job/ScriptedHost.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace tessaro::container;
using tessaro::test::ReadAll;
using tessaro::test::TempDir;
using tessaro::test::Umask;

namespace {

// These tests take an output path from its making to its use: merged from a source, a target and
// an extension, moved off names already taken, cut to the length limits, then created as a pending
// file and committed. The tables list an input beside the exact path or mode expected. Tests that
// touch the disk work in temporary directories of their own, so one test's files cannot make a
// name look taken in another. The pending output tests keep to one order: Create, write through
// TempPath, then Commit.
struct MergeCase
{
    const char* source;
    const char* target;
    const char* extension;
    const char* merged;
};

TEST(MergeOutputPath, FillsTheEmptyPartsOfTheTarget)
{
    // Only the parts the target lacks are filled in: "/out/given" keeps its name and gains ".QAV",
    // while "/out/given.bin" stays whole. Just the last extension of the source is replaced, so
    // "archive.tar.gz" gives "archive.tar.QAV", and the dot in "/x/y.z/data" belongs to the
    // directory. An extension passed without its dot gets one.
    const MergeCase cases[] = {
        {"/x/data.txt", "/out/", ".QAV", "/out/data.QAV"},
        {"/x/report.doc", "/x/", ".QAV", "/x/report.QAV"},
        {"/x/archive.tar.gz", "/out/", ".QAV", "/out/archive.tar.QAV"},
        {"/x/noext", "/out/", ".QAV", "/out/noext.QAV"},
        {"/x/data.QAV", "/out/", ".", "/out/data."},
        {"/x/data.txt", "/out/given.bin", ".QAV", "/out/given.bin"},
        {"/x/data.txt", "/out/given", ".QAV", "/out/given.QAV"},
        {"/x/data.txt", "", ".QAV", "/x/data.QAV"},
        {"data.txt", "", ".QAV", "data.QAV"}, // no directory: none is invented
        {"/x/y.z/data", "/out/", "QAV", "/out/data.QAV"},
        {"/x/日本語.txt", "/出力/", ".QAV", "/出力/日本語.QAV"},
    };
    for (const MergeCase& c : cases) {
        std::filesystem::path target = c.target;
        // The target is both input and result, so each case starts from a fresh copy.
        MergeOutputPath(c.source, target, c.extension);
        EXPECT_EQ(target.native(), c.merged) << c.source << " + " << c.target;
    }
}

TEST(SplitPath, PartsOfANativePath)
{
    // The directory keeps its closing slash and the extension its dot, so the parts join again
    // without loss.
    const PathParts p = SplitPath("/a.b/c/name.tar.gz");
    EXPECT_EQ(p.drive, "");
    EXPECT_EQ(p.directory, "/a.b/c/");
    EXPECT_EQ(p.name, "name.tar");
    EXPECT_EQ(p.extension, ".gz");
    EXPECT_EQ(JoinPath(p), "/a.b/c/name.tar.gz");
    // JoinPath adds the slash and the dot when the parts come without them.
    EXPECT_EQ(JoinPath({"", "/dir", "n", "e"}), "/dir/n.e");
}

class Collision : public ::testing::Test
{
protected:
    void Touch(const std::string& name) { std::ofstream(dir / name) << "x"; }

    // Answers the question from a script and records what was offered.
    OutputNameQuestion Scripted(std::vector<std::optional<std::string>> answers)
    {
        // The closure holds the fixture's pointer, so the question must not outlive the test. It
        // is mutable because the position in the script advances with each call.
        return [this, answers = std::move(answers),
                i = size_t(0)](const std::string& offered) mutable -> std::optional<std::string> {
            offered_.push_back(offered);
            // Once the script is used up the answer is empty, which means skip, so a question
            // asked too often ends instead of looping.
            return i < answers.size() ? answers[i++] : std::nullopt;
        };
    }

    TempDir dir;
    std::vector<std::string> offered_;
};

TEST_F(Collision, FreePathComesBackUnchangedWithoutAsking)
{
    std::filesystem::path path = dir / "a.QAV";
    // The scripted "other" would show up in the path if the question were asked after all.
    EXPECT_EQ(ResolveNameCollision(path, false, Scripted({"other"})), kNameFree);
    EXPECT_EQ(path, dir / "a.QAV");
    EXPECT_TRUE(offered_.empty());
}

TEST_F(Collision, AutomaticRenamingSequences)
{
    struct Case
    {
        std::vector<std::string> taken;
        std::string proposed;
        std::string result;
    };
    // The number replaces whatever follows the last "~" of the name, or is appended with a "~" if
    // there is none. With "a.QAV" and "a~0.QAV" taken the result is "a~1.QAV"; "x~y~z.QAV" becomes
    // "x~y~0.QAV". ".QAV" counts as an empty name with an extension, hence "~0.QAV".
    const Case cases[] = {
        {{"a.QAV"}, "a.QAV", "a~0.QAV"},
        {{"a.QAV", "a~0.QAV"}, "a.QAV", "a~1.QAV"},
        {{"a.QAV", "a~0.QAV", "a~1.QAV", "a~2.QAV"}, "a.QAV", "a~3.QAV"},
        {{"my~file.QAV"}, "my~file.QAV", "my~0.QAV"},
        {{"my~file.QAV", "my~0.QAV"}, "my~file.QAV", "my~1.QAV"},
        {{"x~y~z.QAV"}, "x~y~z.QAV", "x~y~0.QAV"},
        {{"noext"}, "noext", "noext~0"},
        {{".QAV"}, ".QAV", "~0.QAV"},
    };
    for (const Case& c : cases) {
        TempDir local;
        for (const auto& name : c.taken) {
            std::ofstream(local / name) << "x";
        }
        std::filesystem::path path = local / c.proposed;
        // No question is supplied here, so the free name has to come from the numbering alone.
        EXPECT_EQ(ResolveNameCollision(path, true, nullptr), kNameFree) << c.proposed;
        EXPECT_EQ(path, local / c.result) << c.proposed;
    }
}

TEST_F(Collision, DirectoriesAndDanglingLinksAreTaken)
{
    std::filesystem::create_directory(dir / "a.QAV");
    // A check that follows links would find nothing behind this one and call the name free; the
    // link itself must count.
    std::filesystem::create_symlink(dir / "nowhere", dir / "a~0.QAV");
    std::filesystem::path path = dir / "a.QAV";
    EXPECT_EQ(ResolveNameCollision(path, true, nullptr), kNameFree);
    EXPECT_EQ(path, dir / "a~1.QAV");
}

TEST_F(Collision, RenamingBeyondTheNameLimitGivesTooLong)
{
    // The name already fills the limit, so adding "~0" would pass it by two bytes. The path must
    // then come back unchanged.
    const std::string name(kMaxNameBytes, 'n');
    Touch(name);
    std::filesystem::path path = dir / name;
    EXPECT_EQ(ResolveNameCollision(path, true, nullptr), kNameTooLong);
    EXPECT_EQ(path, dir / name);
}

TEST_F(Collision, QuestionComesBackWhileTheAnswerIsTaken)
{
    Touch("a.QAV");
    Touch("b.QAV");
    std::filesystem::path path = dir / "a.QAV";
    // The first answer is taken too, so it becomes the next name offered; "c.QAV" is free and ends
    // the loop.
    EXPECT_EQ(ResolveNameCollision(path, false, Scripted({"b.QAV", "c.QAV"})), kNameFree);
    EXPECT_EQ(path, dir / "c.QAV");
    EXPECT_EQ(offered_, (std::vector<std::string>{"a.QAV", "b.QAV"}));
}

TEST_F(Collision, SkipLeavesThePathAndTooLongAnswerIsRefused)
{
    Touch("a.QAV");
    std::filesystem::path path = dir / "a.QAV";
    // An empty script answers with no name at once, which is a skip.
    EXPECT_EQ(ResolveNameCollision(path, false, Scripted({})), kNameSkipped);
    EXPECT_EQ(path, dir / "a.QAV");

    EXPECT_EQ(ResolveNameCollision(path, false, Scripted({std::string(300, 'x')})), kNameTooLong);
    EXPECT_EQ(path, dir / "a.QAV");
}

TEST(StoredName, OnlyTheLastComponentOfTheStoredNameCounts)
{
    // Slash, backslash and a drive colon all end a directory part, and a NUL ends the name. The
    // explicit length 12 keeps the bytes after the NUL in the input. Results such as "" and ".."
    // are passed on as they are, so a caller needs IsUsableName as well.
    const std::pair<std::string, std::string> cases[] = {
        {"report.doc", "report.doc"},
        {"../evil.txt", "evil.txt"},
        {"..\\..\\evil.txt", "evil.txt"},
        {"C:\\Windows\\evil.txt", "evil.txt"},
        {"C:evil.txt", "evil.txt"},
        {"/etc/passwd", "passwd"},
        {"dir/", ""},
        {"..", ".."},
        {".", "."},
        {"", ""},
        {std::string("ok.txt\0/../x", 12), "ok.txt"},
        // 0x5C as the second byte of a double-byte character is no separator.
        {"\x95\x5C.txt", "表.txt"},
        {"\x93\xFA\x96\x7B\\\x95\x5C.txt", "表.txt"},
    };
    for (const auto& [stored, name] : cases) {
        EXPECT_EQ(StoredNameToOutputName(stored), name) << stored;
    }
    EXPECT_FALSE(IsUsableName(""));
    EXPECT_FALSE(IsUsableName("."));
    EXPECT_FALSE(IsUsableName(".."));
    EXPECT_TRUE(IsUsableName("..."));
    EXPECT_TRUE(IsUsableName(".hidden"));
}

TEST(NameLimits, LongNamesAreShortenedWholeCharactersAndExtensionKept)
{
    std::string kanji;
    for (int i = 0; i < 100; ++i) {
        kanji += "語"; // 3 bytes each in UTF-8
    }
    const std::string fitted = FitNameToLimit(kanji + ".txt");
    EXPECT_LE(fitted.size(), kMaxNameBytes);
    // 255 bytes less 4 for ".txt" leave 251, which holds 83 whole characters of 3 bytes: 249
    // bytes, 253 with the extension.
    EXPECT_EQ(fitted, kanji.substr(0, 251 / 3 * 3) + ".txt");
    EXPECT_EQ(FitNameToLimit("short.txt"), "short.txt");
    // The 255 bytes bound one component; the whole path here is longer.
    EXPECT_TRUE(FitsFileSystemLimits("/x/" + std::string(255, 'a')));
    EXPECT_FALSE(FitsFileSystemLimits("/x/" + std::string(256, 'a')));
    EXPECT_FALSE(FitsFileSystemLimits("/" + std::string(4095, 'a')));
}

TEST(PendingOutputTest, CommittedOnlyWhenAskedAndNeverOverAnExistingFile)
{
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "without a name" : "under a hidden name");
        TempDir dir;
        {
            PendingOutput out(dir / "result.QAV");
            ASSERT_EQ(out.Create(0666, unnamed), 0);
            EXPECT_EQ(out.Unnamed(), unnamed);
            // TempPath must reach the file in both modes, even when the directory lists no entry
            // for it.
            EXPECT_TRUE(std::filesystem::exists(out.TempPath()));
            if (unnamed) {
                // Nothing in the directory names it: a kill leaves nothing.
                EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
            } else {
                EXPECT_EQ(out.TempPath().parent_path(), dir.path());
                EXPECT_TRUE(out.TempPath().filename().native().starts_with(".result.QAV.tessaro-"));
            }
            // Dropped without a commit: nothing stays.
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

        {
            PendingOutput out(dir / "result.QAV");
            ASSERT_EQ(out.Create(0666, unnamed), 0);
            // The temporary stream closes at the end of the statement, so the bytes have left its
            // buffer before Sync.
            std::ofstream(out.TempPath()) << "new";
            ASSERT_EQ(out.Sync(true), 0);
            ASSERT_EQ(out.Commit(), 0);
            // The directory is synced after Commit because only then does it hold the new entry.
            EXPECT_EQ(out.SyncDirectory(), 0);
        }
        EXPECT_EQ(tessaro::test::ListDir(dir.path()), std::set<std::string>{"result.QAV"});

        {
            // The name was taken meanwhile: the other file stays as it was.
            PendingOutput out(dir / "result.QAV");
            // Create succeeds although the final name is taken; the clash is reported by Commit,
            // and the destructor then drops the pending file.
            ASSERT_EQ(out.Create(0666, unnamed), 0);
            std::ofstream(out.TempPath()) << "newer";
            EXPECT_EQ(out.Commit(), EEXIST);
        }
        const auto bytes = ReadAll(dir / "result.QAV");
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new");
        EXPECT_EQ(tessaro::test::ListDir(dir.path()), std::set<std::string>{"result.QAV"});
    }
}

// The committed file has the bits asked for that the umask leaves, never
// more; while it is written its owner can always open it again.
TEST(PendingOutputTest, CommittedFileTakesTheModeAskedForUnderTheUmask)
{
    struct Case
    {
        mode_t asked, umask, committed;
    };
    // The result is the mode asked for, without execute and set-id bits, less the umask: 0664
    // under 022 gives 0644, 0755 gives 0644, and 04666 under 0 gives 0666.
    const Case cases[] = {
        {0600, 022, 0600}, {0644, 022, 0644}, {0664, 022, 0644}, {0644, 077, 0600},
        {0444, 022, 0444}, {0400, 022, 0400}, {0755, 022, 0644}, {04666, 0, 0666},
    };
    for (const bool unnamed : {true, false}) {
        for (const Case& c : cases) {
            // The modes print in decimal: 0644 shows as 420.
            SCOPED_TRACE(std::to_string(c.asked) + " umask " + std::to_string(c.umask) +
                         (unnamed ? " unnamed" : " named"));
            TempDir dir;
            // Declared before the output, the mask outlives it and covers both Create and Commit.
            const Umask mask(c.umask);
            PendingOutput out(dir / "f");
            ASSERT_EQ(out.Create(c.asked, unnamed), 0);
            // This opens the file for writing by path, so the read-only modes 0444 and 0400 may
            // take effect only at Commit.
            std::ofstream(out.TempPath()) << "data";
            ASSERT_EQ(out.Commit(), 0);
            struct stat st;
            ASSERT_EQ(::stat((dir / "f").c_str(), &st), 0);
            // The mask 07777 includes the set-id and sticky bits, so one left over would be seen.
            EXPECT_EQ(st.st_mode & 07777, c.committed);
            const auto bytes = ReadAll(dir / "f");
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "data");
        }
    }
}

TEST(PendingOutputTest, TempNameFitsBesideALongFinalName)
{
    TempDir dir;
    // The final name has 254 bytes; a hidden name built from all of it would pass the limit, so it
    // has to be shortened while Commit still uses the full name.
    const std::string name = std::string(250, 'a') + ".QAV";
    PendingOutput out(dir / name);
    ASSERT_EQ(out.Create(0666, false), 0);
    EXPECT_LE(out.TempPath().filename().native().size(), kMaxNameBytes);
    ASSERT_EQ(out.Commit(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / name));
}

TEST(PendingOutputTest, MissingDirectoryFailsToCreate)
{
    TempDir dir;
    for (const bool unnamed : {true, false}) {
        PendingOutput out(dir / "missing" / "x.QAV");
        // Create makes no missing directories and hands back the system's error number.
        EXPECT_EQ(out.Create(0666, unnamed), ENOENT);
    }
}

} // namespace
