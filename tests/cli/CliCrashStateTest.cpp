// The crash-state check: real runs of tessaro-cli with the fault shim tracing
// every call a power cut depends on (files created, written and synced,
// names given and removed, directories and file systems synced). At every
// point of the trace where the power could fail, what the disk may hold is
// worked out (only what a sync made durable survives; data and names not yet
// synced may be lost or kept), and every file the user had must then be
// there in full, or its output must be complete under its name. No output may
// ever be found incomplete under its final name. This checks the order of
// every step of a run, not one outcome.
#include "ShimRun.h"
#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using tessaro::test::LinesOf;
using tessaro::test::RandomBytes;
using tessaro::test::ReadAll;
using tessaro::test::RunCliWithShim;
using tessaro::test::TempDir;
namespace fs = std::filesystem;

namespace {

// What the disk may hold after a power cut, worked out from a trace.
class CrashStates
{
public:
    struct UserFile
    {
        std::string source; // the file the user had
        // The names its data gets on its way, the last one the output's (a
        // decrypted archive, then the file expanded from it).
        std::vector<std::string> outputs;
        unsigned long inode;
    };

    CrashStates(std::vector<std::string> trace, std::vector<UserFile> files)
        : m_trace(std::move(trace)), m_files(std::move(files))
    {
    }

    // The first violations found (empty: none). `succeeded`: the run said
    // every file was done, so every output must be durable at its end.
    std::vector<std::string> Violations(bool succeeded)
    {
        Prepare();
        std::vector<std::string> found;
        const auto tell = [&](size_t point, const std::string& what) {
            if (found.size() < 8) {
                found.push_back("after " + std::to_string(point) + " calls (" +
                                (point == 0 ? std::string("none") : m_trace[point - 1]) +
                                "): " + what);
            }
        };
        // The names start as the user left them: durable.
        m_names.clear();
        for (size_t u = 0; u < m_files.size(); ++u) {
            Name& name = m_names[m_files[u].source];
            name.current = name.durable = m_sourceObject[u];
            name.possible = {name.current};
        }
        for (size_t point = 0; point <= m_events.size(); ++point) {
            if (point > 0) {
                Apply(m_events[point - 1]);
            }
            for (size_t u = 0; u < m_files.size(); ++u) {
                const UserFile& f = m_files[u];
                bool outputSafe = false; // one of them holds the data for certain
                for (const std::string& output : f.outputs) {
                    bool safe = true;
                    for (int object : Possible(output)) {
                        const bool ours = object >= 0 && m_objects[size_t(object)].ours;
                        const bool complete = ours && Complete(size_t(object), point);
                        if (ours && !complete) {
                            tell(point, output + " may hold an incomplete output");
                        }
                        safe = safe && complete;
                    }
                    outputSafe = outputSafe || safe;
                }
                const std::set<int> sources = Possible(f.source);
                const bool sourceSafe = sources == std::set<int>{m_sourceObject[u]} &&
                                        !Written(size_t(m_sourceObject[u]), point);
                if (!sourceSafe && !outputSafe) {
                    tell(point, f.source + " may be lost or damaged while " + f.outputs.back() +
                                    " is not complete and durable under its name");
                }
            }
        }
        if (succeeded) {
            for (const UserFile& f : m_files) {
                const int object = m_names[f.outputs.back()].durable;
                if (object < 0 || !m_objects[size_t(object)].ours ||
                    !Complete(size_t(object), m_events.size())) {
                    tell(m_events.size(),
                         "the run ended without " + f.outputs.back() + " durable under its name");
                }
            }
        }
        return found;
    }

private:
    struct Object
    {
        bool ours = false;                 // created by the run
        std::optional<size_t> lastWrite;   // over the whole trace
        std::optional<size_t> syncedAfter; // the first sync after its last write
        std::vector<size_t> writes;
    };
    struct Event
    {
        std::string kind;
        int object = -1;
        std::string path, to;
    };
    struct Name
    {
        int current = -1; // -1: no file
        int durable = -1;
        std::set<int> possible; // what a power cut may leave under it
    };

    int NewObject(bool ours)
    {
        m_objects.push_back({});
        m_objects.back().ours = ours;
        return int(m_objects.size() - 1);
    }

    // The object an inode number stands for now; a file the run did not
    // create is one that was there before.
    int ObjectOf(unsigned long inode)
    {
        const auto known = m_byInode.find(inode);
        if (known != m_byInode.end()) {
            return known->second;
        }
        return m_byInode[inode] = NewObject(false);
    }

    void Prepare()
    {
        m_objects.clear();
        m_byInode.clear();
        m_events.clear();
        m_sourceObject.clear();
        for (const UserFile& f : m_files) {
            m_sourceObject.push_back(ObjectOf(f.inode));
        }
        std::vector<size_t> syncfsAt;
        for (const std::string& line : m_trace) {
            std::istringstream in(line);
            Event e;
            in >> e.kind;
            unsigned long inode = 0;
            if (e.kind == "create" || e.kind == "tmpfile") {
                in >> inode >> e.path;
                e.object = NewObject(true);
                m_byInode[inode] = e.object;
            } else if (e.kind == "write" || e.kind == "sync") {
                in >> inode;
                e.object = ObjectOf(inode);
            } else if (e.kind == "link" || e.kind == "unlink") {
                in >> inode >> e.path;
                e.object = ObjectOf(inode);
            } else if (e.kind == "rename") {
                in >> inode >> e.path >> e.to;
                e.object = ObjectOf(inode);
            } else if (e.kind == "syncdir") {
                in >> e.path;
            }
            m_events.push_back(e);
        }
        for (size_t i = 0; i < m_events.size(); ++i) {
            const Event& e = m_events[i];
            if (e.kind == "write") {
                m_objects[size_t(e.object)].lastWrite = i;
                m_objects[size_t(e.object)].writes.push_back(i);
            }
        }
        for (size_t i = 0; i < m_events.size(); ++i) {
            const Event& e = m_events[i];
            for (size_t o = 0; o < m_objects.size(); ++o) {
                Object& object = m_objects[o];
                const bool syncs = e.kind == "syncfs" || (e.kind == "sync" && e.object == int(o));
                if (syncs && object.lastWrite && *object.lastWrite < i && !object.syncedAfter) {
                    object.syncedAfter = i;
                }
            }
        }
    }

    // The output's data is whole on the disk once the first `point` calls
    // are done: its last write came, and a sync after it.
    bool Complete(size_t object, size_t point) const
    {
        const Object& o = m_objects[object];
        return o.lastWrite && o.syncedAfter && *o.syncedAfter < point;
    }

    bool Written(size_t object, size_t point) const
    {
        const auto& writes = m_objects[object].writes;
        return !writes.empty() && writes.front() < point;
    }

    std::set<int> Possible(const std::string& path)
    {
        const auto name = m_names.find(path);
        return name == m_names.end() ? std::set<int>{-1} : name->second.possible;
    }

    void Bind(const std::string& path, int object)
    {
        auto [name, added] = m_names.try_emplace(path);
        if (added) {
            name->second.possible = {-1};
        }
        name->second.current = object;
        name->second.possible.insert(object);
    }

    void MakeDurable(const std::string& directory)
    {
        for (auto& [path, name] : m_names) {
            if (directory.empty() || fs::path(path).parent_path() == directory) {
                name.durable = name.current;
                name.possible = {name.current};
            }
        }
    }

    void Apply(const Event& e)
    {
        if (e.kind == "create") {
            Bind(e.path, e.object);
        } else if (e.kind == "link") {
            Bind(e.path, e.object);
        } else if (e.kind == "rename") {
            Bind(e.to, e.object);
            Bind(e.path, -1);
        } else if (e.kind == "unlink") {
            Bind(e.path, -1);
        } else if (e.kind == "syncdir") {
            MakeDurable(e.path);
        } else if (e.kind == "syncfs") {
            MakeDurable({});
        }
    }

    std::vector<std::string> m_trace;
    std::vector<UserFile> m_files;
    std::vector<Object> m_objects;
    std::map<unsigned long, int> m_byInode;
    std::vector<Event> m_events;
    std::vector<int> m_sourceObject;
    std::map<std::string, Name> m_names;
};

struct RunCase
{
    const char* name;
    const char* command; // "decrypt": of containers made first
    int files;
    const char* remove;
    bool noUnnamed; // outputs under hidden names
    bool compress = false;
};

void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

const RunCase kRuns[] = {
    {"EncryptKeep", "encrypt", 5, "keep", false},
    {"EncryptKeepOverTwoAheadBatches", "encrypt", 300, "keep", false},
    {"EncryptKeepHiddenNames", "encrypt", 300, "keep", true},
    {"EncryptDelete", "encrypt", 5, "delete", false},
    {"EncryptDeleteHiddenNames", "encrypt", 5, "delete", true},
    {"EncryptWipe", "encrypt", 5, "wipe", false},
    {"EncryptDeleteMany", "encrypt", 300, "delete", false},
    {"DecryptDelete", "decrypt", 5, "delete", false},
    {"DecryptDeleteHiddenNames", "decrypt", 5, "delete", true},
    {"DecryptKeepOverTwoAheadBatches", "decrypt", 300, "keep", false},
    // The archiver's files in between: an archive of the source is what the
    // container holds, and a decrypted archive is expanded into the output.
    {"EncryptCompressedWipe", "encrypt", 3, "wipe", false, true},
    {"DecryptCompressedDelete", "decrypt", 3, "delete", false, true},
};

class CliCrashState : public ::testing::TestWithParam<RunCase>
{
};

std::vector<uint8_t> Content(int i)
{
    return RandomBytes(1500 + size_t(i) * 13, uint32_t(7000 + i));
}

TEST_P(CliCrashState, EveryFileSurvivesAPowerCutAtAnyPoint)
{
    const RunCase& c = GetParam();
    TempDir dir, logs;
    const bool decrypt = std::string(c.command) == "decrypt";
    ASSERT_NO_FATAL_FAILURE(
        tessaro::test::WriteRunSources(dir, c.files, Content, decrypt, c.compress));
    std::vector<std::string> options = {"--key-stdin", "--remove", c.remove};
    if (c.compress) {
        options.push_back("--compress");
    }
    const std::string from = decrypt ? ".QAV" : ".txt";
    const std::string to = decrypt ? ".txt" : ".QAV";
    std::vector<CrashStates::UserFile> files;
    for (int i = 0; i < c.files; ++i) {
        const fs::path source = dir / ("f" + std::to_string(i) + from);
        struct stat st = {};
        ASSERT_EQ(::stat(source.c_str(), &st), 0);
        std::vector<std::string> outputs;
        if (decrypt && c.compress) {
            outputs.push_back((dir / ("f" + std::to_string(i) + ".LZH")).string());
        }
        outputs.push_back((dir / ("f" + std::to_string(i) + to)).string());
        files.push_back({source.string(), outputs, (unsigned long)st.st_ino});
    }

    const fs::path trace = logs / "trace";
    tessaro::test::ShimSwitches switches = {{"TESSARO_SHIM_TRACE", trace.string()}};
    if (c.noUnnamed) {
        switches.emplace_back("TESSARO_SHIM_NO_TMPFILE", "1");
    }
    std::vector<std::string> args = {c.command};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(".");
    const auto o = RunCliWithShim(args, "k\n", dir.path(), switches);
    ASSERT_EQ(o.status, 0) << o.err;
    const auto lines = LinesOf(trace);
    ASSERT_FALSE(lines.empty());
    CrashStates states(lines, files);
    const auto violations = states.Violations(true);
    std::string told;
    for (const auto& v : violations) {
        told += v + "\n";
    }
    EXPECT_TRUE(violations.empty()) << told;

    // What the run left is what the user asked for, and decrypts back.
    for (int i = 0; i < c.files; ++i) {
        if (decrypt) {
            EXPECT_TRUE(ReadAll(files[size_t(i)].outputs.back()) == Content(i))
                << files[size_t(i)].outputs.back();
        } else {
            ASSERT_TRUE(fs::exists(files[size_t(i)].outputs.back()));
            fs::remove(files[size_t(i)].source);
        }
    }
    if (!decrypt) {
        std::vector<std::string> decryptBack = {"decrypt", "--key-stdin", "--remove", "delete"};
        if (c.compress) {
            decryptBack.push_back("--compress");
        }
        decryptBack.push_back(".");
        const auto back = RunCliWithShim(decryptBack, "k\n", dir.path(), {});
        ASSERT_EQ(back.status, 0) << back.err;
        for (int i = 0; i < c.files; ++i) {
            EXPECT_TRUE(ReadAll(files[size_t(i)].source) == Content(i)) << files[size_t(i)].source;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, CliCrashState, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// The check itself on small traces: a sync moved after the name, or a
// removal before the sync of the name, is a violation; the right order is
// not.
TEST(CrashStateCheck, FindsASyncAfterTheNameAndARemovalBeforeTheSync)
{
    const std::vector<CrashStates::UserFile> files = {{"/d/a.txt", {"/d/a.QAV"}, 100}};
    const std::vector<std::string> right = {"tmpfile 200 /d", "write 200",
                                            "sync 200",       "link 200 /d/a.QAV",
                                            "syncdir /d",     "unlink 100 /d/a.txt"};
    EXPECT_TRUE(CrashStates(right, files).Violations(true).empty());
    const std::vector<std::string> syncAfterName = {"tmpfile 200 /d",    "write 200",
                                                    "link 200 /d/a.QAV", "sync 200",
                                                    "syncdir /d",        "unlink 100 /d/a.txt"};
    EXPECT_FALSE(CrashStates(syncAfterName, files).Violations(true).empty());
    const std::vector<std::string> removalBeforeSync = {
        "tmpfile 200 /d",    "write 200",           "sync 200",
        "link 200 /d/a.QAV", "unlink 100 /d/a.txt", "syncdir /d"};
    EXPECT_FALSE(CrashStates(removalBeforeSync, files).Violations(true).empty());
    const std::vector<std::string> wipeBeforeSync = {
        "tmpfile 200 /d", "write 200", "link 200 /d/a.QAV",
        "write 100",      "syncfs",    "unlink 100 /d/a.txt"};
    EXPECT_FALSE(CrashStates(wipeBeforeSync, files).Violations(true).empty());
    // A run that says it is done with the new name not yet synced.
    const std::vector<std::string> nameNotSynced = {"tmpfile 200 /d", "write 200", "syncfs",
                                                    "link 200 /d/a.QAV"};
    EXPECT_FALSE(CrashStates(nameNotSynced, files).Violations(true).empty());
    EXPECT_TRUE(CrashStates(nameNotSynced, files).Violations(false).empty());
}

} // namespace
