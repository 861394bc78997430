// One system call failing at a time, in a real run of tessaro-cli (the fault
// shim fails one kind of call, or only its nth call): each fault has the
// outcome it must show, as a row of one table.
#include "ShimRun.h"
#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using tessaro::test::LinesOf;
using tessaro::test::NamesIn;
using tessaro::test::RandomBytes;
using tessaro::test::ReadAll;
using tessaro::test::RunCliWithShim;
using tessaro::test::TempDir;

namespace {

constexpr int kAll = 1 << 20;

struct FaultCase
{
    const char* name;
    const char* command; // "encrypt", or "decrypt" of containers made first
    int files;           // f0.txt, f1.txt, ...
    const char* remove;  // --remove
    const char* fail;    // TESSARO_SHIM_FAIL ("" for none)
    bool noUnnamed;      // outputs under hidden names (TESSARO_SHIM_NO_TMPFILE)
    const char* raceAt;  // TESSARO_SHIM_RACE_AT ("" for none)
    int status;          // the exit status
    int named;           // the outputs of the first `named` files have their names (kAll)
    int removed;         // the sources of the first `removed` files are gone; the rest are whole
    const char* message; // in standard error ("" for none)
    // The names given ahead and at the end are synced after the last of
    // them, before the run ends.
    bool namesSyncedLast = false;
    // One file after the other, where the nth call must be the nth file's.
    bool oneByOne = false;
    bool compress = false; // an archive in the container
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

const FaultCase kFaults[] = {
    // The sync of the first write-ahead batch fails, every later sync works:
    // the run fails, and neither that batch nor the rest gets a name.
    {"AheadBatchSyncFails", "encrypt", 300, "keep", "syncfs:EIO:1", false, "", 4, 0, 0,
     "Input/output error"},
    // Exactly one write-ahead batch: all its names are given ahead, and the
    // end of the run still syncs them.
    {"ExactlyOneAheadBatch", "encrypt", 256, "keep", "", true, "", 0, kAll, 0, "", true},
    {"MoreThanOneAheadBatch", "encrypt", 300, "keep", "", false, "", 0, kAll, 0, "", true},
    // syncfs fails where fsync would work: no fallback hides it.
    {"SyncfsFailsFsyncWorks", "encrypt", 3, "keep", "syncfs:EIO", false, "", 4, 0, 0,
     "Input/output error"},
    {"SyncfsNoSpace", "decrypt", 3, "keep", "syncfs:ENOSPC", false, "", 4, 0, 0,
     "No space left on device"},
    // The sync of the new names fails after the outputs were named.
    {"NameSyncFails", "encrypt", 3, "keep", "syncfs:EIO:2", false, "", 4, kAll, 0,
     "Input/output error"},
    // The output's directory cannot be synced, its own sync worked: the
    // source stays, and the run says why.
    {"DirectorySyncFailsDelete", "encrypt", 2, "delete", "fsync-dir:EIO", false, "", 11, kAll, 0,
     "削除していません。出力をﾃﾞｨｽｸに確定できませんでした (Input/output error)"},
    {"DirectorySyncFailsWipe", "encrypt", 2, "wipe", "fsync-dir:EIO", true, "", 11, kAll, 0,
     "削除していません。出力をﾃﾞｨｽｸに確定できませんでした (Input/output error)"},
    {"DirectorySyncFailsDecrypt", "decrypt", 2, "delete", "fsync-dir:EIO", false, "", 11, kAll, 0,
     "削除していません。出力をﾃﾞｨｽｸに確定できませんでした (Input/output error)"},
    // The sync of a name expanded from a decrypted archive fails (the
    // archive's own was the first): the archive, the data's last copy now
    // that its container is gone, stays.
    {"ExpandedNameSyncFails", "decrypt", 1, "delete", "fsync-dir:EIO:2", false, "", 9, 0, kAll,
     "Input/output error", false, true, true},
    // The output's own sync fails: nothing is named, nothing removed.
    {"FileSyncFailsDelete", "encrypt", 2, "delete", "fsync-file:EIO", false, "", 4, 0, 0,
     "Input/output error"},
    {"FileSyncFailsOnTheSecondDecrypt", "decrypt", 2, "delete", "fsync-file:EIO:2", false, "", 4, 1,
     1, "Input/output error", false, true},
    // Neither a no-replace rename nor hard links (exFAT, some network file
    // systems), and another program creates the output's name just before
    // it is given: nobody's file is replaced.
    {"NoRenameNoLinkRaceAtRename", "encrypt", 2, "keep", "renameat2:EINVAL,link:EPERM", true,
     "rename", 0, kAll, 0, ""},
    {"NoRenameNoLinkRaceAtRenameDelete", "encrypt", 2, "delete", "renameat2:EINVAL,link:EPERM",
     true, "rename", 0, kAll, kAll, ""},
    {"NoRenameNoLinkRaceBeforeTheName", "encrypt", 2, "keep", "renameat2:EINVAL,link:EPERM", true,
     "link", 4, 0, 0, "File exists"},
    {"NoRenameNoLinkRaceBeforeTheNameDelete", "decrypt", 2, "delete", "renameat2:EINVAL,link:EPERM",
     true, "link", 4, 0, 0, "File exists"},
    {"NoRenameNoLinkDecrypt", "decrypt", 2, "delete", "renameat2:EINVAL,link:EPERM", true, "", 0,
     kAll, kAll, ""},
    // A full disk, a failing device.
    {"WriteNoSpace", "encrypt", 2, "keep", "write:ENOSPC", false, "", 4, 0, 0,
     "No space left on device"},
    {"WriteFailsOnTheSecondFile", "decrypt", 2, "delete", "write:EIO:2", false, "", 4, 1, 1,
     "Input/output error", false, true},
};

class CliFault : public ::testing::TestWithParam<FaultCase>
{
};

std::string Stem(int i)
{
    return "f" + std::to_string(i);
}

std::vector<uint8_t> Content(int i)
{
    return RandomBytes(2000 + size_t(i) * 7, uint32_t(1000 + i));
}

TEST_P(CliFault, EndsAsItMust)
{
    const FaultCase& c = GetParam();
    TempDir dir, logs;
    const bool decrypt = std::string(c.command) == "decrypt";
    ASSERT_NO_FATAL_FAILURE(
        tessaro::test::WriteRunSources(dir, c.files, Content, decrypt, c.compress));
    const std::string sourceExt = decrypt ? ".QAV" : ".txt";
    const std::string outputExt = decrypt ? ".txt" : ".QAV";
    std::vector<std::vector<uint8_t>> sources;
    for (int i = 0; i < c.files; ++i) {
        sources.push_back(ReadAll(dir / (Stem(i) + sourceExt)));
    }

    const auto log = logs / "shim.log";
    tessaro::test::ShimSwitches switches = {{"TESSARO_SHIM_LOG", log.string()}};
    if (*c.fail != '\0') {
        switches.emplace_back("TESSARO_SHIM_FAIL", c.fail);
    }
    if (c.noUnnamed) {
        switches.emplace_back("TESSARO_SHIM_NO_TMPFILE", "1");
    }
    if (*c.raceAt != '\0') {
        switches.emplace_back("TESSARO_SHIM_RACE_AT", c.raceAt);
    }
    std::vector<std::string> args = {c.command, "--key-stdin", "--remove", c.remove};
    if (c.oneByOne) {
        args.insert(args.end(), {"--jobs", "1"});
    }
    if (c.compress) {
        args.push_back("--compress");
    }
    args.push_back(".");
    const auto o = RunCliWithShim(args, "k\n", dir.path(), switches);
    const auto lines = LinesOf(log);
    std::string all;
    for (const auto& line : lines) {
        all += line + "\n";
    }
    EXPECT_EQ(o.status, c.status) << o.err;
    if (*c.message != '\0') {
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
    if (*c.fail != '\0') {
        // The fault did come.
        EXPECT_NE(all.find("fail "), std::string::npos) << all;
    }

    // What another program created stays as it made it.
    std::set<std::string> raced;
    for (const auto& line : lines) {
        if (line.starts_with("raced ")) {
            const std::filesystem::path path = line.substr(6);
            raced.insert(path.filename().string());
            const auto left = ReadAll(path);
            EXPECT_TRUE(std::string(left.begin(), left.end()) == "someone else's file\n")
                << path << " was replaced";
        }
    }
    if (*c.raceAt != '\0' && c.status != 0) {
        EXPECT_FALSE(raced.empty()) << all;
    }

    // Every name in the directory is a source, an output, or another
    // program's file: nothing half done is left.
    const auto names = NamesIn(dir.path());
    for (const auto& name : names) {
        EXPECT_TRUE(raced.contains(name) || name.ends_with(sourceExt) ||
                    name.ends_with(outputExt) || (c.compress && name.ends_with(".LZH")))
            << name;
        EXPECT_EQ(name.find(".tessaro-"), std::string::npos) << name;
    }
    for (int i = 0; i < c.files; ++i) {
        SCOPED_TRACE(Stem(i));
        const auto source = dir / (Stem(i) + sourceExt);
        const auto output = dir / (Stem(i) + outputExt);
        const bool ours =
            std::filesystem::exists(output) && !raced.contains(output.filename().string());
        EXPECT_EQ(ours, i < c.named) << o.err;
        if (ours && decrypt) {
            EXPECT_TRUE(ReadAll(output) == Content(i));
        }
        if (c.compress && c.status != 0) {
            // The decrypted archive stays when its expansion failed.
            EXPECT_TRUE(std::filesystem::exists(dir / (Stem(i) + ".LZH")));
        }
        if (i < c.removed) {
            EXPECT_FALSE(std::filesystem::exists(source));
        } else {
            ASSERT_TRUE(std::filesystem::exists(source));
            EXPECT_TRUE(ReadAll(source) == sources[size_t(i)]);
        }
    }

    if (c.namesSyncedLast) {
        // The last name given comes before a sync of the file system.
        size_t lastName = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].starts_with("link ") || lines[i].starts_with("rename ")) {
                lastName = i;
            }
        }
        ASSERT_GT(lastName, 0u) << all;
        const bool syncedAfter =
            std::any_of(lines.begin() + long(lastName), lines.end(),
                        [](const auto& l) { return l.starts_with("syncfs "); });
        EXPECT_TRUE(syncedAfter) << all;
    }

    // A container that was made decrypts back to its source.
    if (!decrypt && c.status == 0) {
        for (int i = 0; i < c.files; ++i) {
            std::filesystem::remove(dir / (Stem(i) + ".txt"));
        }
        const auto back = RunCliWithShim({"decrypt", "--key-stdin", "--remove", "delete", "."},
                                         "k\n", dir.path(), {});
        EXPECT_EQ(back.status, 0) << back.err;
        for (int i = 0; i < c.files; ++i) {
            EXPECT_TRUE(ReadAll(dir / (Stem(i) + ".txt")) == Content(i)) << Stem(i);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, CliFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
