// What the host hears of each row a run takes up: one outcome per row, told
// while the row is still listed, with the reason the run decided on; and the
// removals a listener of the list hears, in the order the run makes them.

#include "container/job/FileJob.h"
#include "container/job/JobHost.h"
#include "container/registration/FileList.h"
#include "tests/common/TempDir.h"
#include "tests/container/job/FileJobFixtures.h"
#include "tests/container/job/ScriptedHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace tessaro::container;
using tessaro::test::MakeContainer;
using tessaro::test::RandomBytes;
using tessaro::test::RunJob;
using tessaro::test::ScriptedHost;
using tessaro::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Three chunks: the stream lets events run once, after its second chunk.
constexpr size_t kThreeChunks = 50000;

// One entry of the table the parameterized test runs over: how to bring a single row to a certain
// end, and what the host and the caller must then be told.
struct OutcomeCase
{
    // Also becomes the last part of the test's name, so it must be unique in the table and free of
    // spaces and punctuation.
    const char* label;
    // Registers the one row and sets the host up; returns the path that the
    // reason names (the output of a processed row), or an empty path.
    std::function<fs::path(const TempDir&, ScriptedHost&)> setup;
    RowOutcome outcome;
    FileJobResult result; // what the run returns
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a case; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const OutcomeCase& c, std::ostream* os)
{
    *os << c.label;
}

// Registers a plain file as the one row. The empty path it returns suits outcomes whose reason
// names no file; setups that expect a path call this and return their own.
fs::path Plain(const TempDir& d, ScriptedHost& h, const std::string& name = "a.txt")
{
    // Long enough for an event pass in mid-stream, which the two cancelling cases depend on.
    const auto path = d.Write(name, RandomBytes(kThreeChunks, 5));
    h.Register(path);
    return {};
}

const OutcomeCase kOutcomes[] = {
    // A processed row names its output.
    {"Encrypted",
     [](const TempDir& d, ScriptedHost& h) {
         Plain(d, h);
         return d / "a.QAV";
     },
     RowOutcome::Encrypted, FileJobResult::Done},
    {"Decrypted",
     [](const TempDir& d, ScriptedHost& h) {
         // MakeContainer has removed its source, so "made.txt" is free and decryption meets no
         // question about the output name.
         h.Register(MakeContainer(d, "secret"));
         h.settings.RadioSelED = tessaro::container::ExecuteMode::Decrypt;
         return d / "made.txt";
     },
     RowOutcome::Decrypted, FileJobResult::Done},
    {"NotSelected",
     [](const TempDir& d, ScriptedHost& h) {
         // Nothing here selects the row, so a run limited to selected rows passes over it.
         h.settings.CBSelect = true;
         return Plain(d, h);
     },
     RowOutcome::NotSelected, FileJobResult::Done},
    {"ContainerExcludedFromEncryption",
     [](const TempDir& d, ScriptedHost& h) {
         h.Register(MakeContainer(d, "secret"));
         // The test body turns this filter off before it calls setup, so turning it on here holds
         // for the run.
         h.settings.CBDontQav = true;
         return fs::path();
     },
     RowOutcome::ContainerExcluded, FileJobResult::Done},
    {"NotAContainerForDecryption",
     [](const TempDir& d, ScriptedHost& h) {
         h.settings.RadioSelED = tessaro::container::ExecuteMode::Decrypt;
         h.settings.CBOnlyQav = true;
         return Plain(d, h);
     },
     RowOutcome::NotContainer, FileJobResult::Done},
    {"SkippedAtTheOutputNameQuestion",
     [](const TempDir& d, ScriptedHost& h) {
         // Takes the output name of a.txt before the run, which forces the question; the reason
         // then names the path that was in the way.
         d.Write("a.QAV", {1});
         Plain(d, h);
         return d / "a.QAV";
     },
     RowOutcome::NameSkipped, FileJobResult::Done},
    {"RenamedNameTooLong",
     [](const TempDir& d, ScriptedHost& h) {
         // "~0" behind a name of 255 bytes does not fit.
         const std::string stem(251, 'n');
         // 251 + 4 = 255 bytes, the longest name common file systems allow. As this name is taken,
         // CBAutoRen has to try a longer one, and 257 bytes cannot be created.
         d.Write(stem + ".QAV", {1});
         h.settings.CBAutoRen = true;
         Plain(d, h, stem + ".txt");
         return d / (stem + ".QAV");
     },
     RowOutcome::NameTooLong, FileJobResult::Done},
    {"ThisFileCancelled",
     [](const TempDir& d, ScriptedHost& h) {
         h.onEvents = [&h](int) {
             // Set from an event pass, when the row is under way and currentJob can be reached.
             // The run still returns Done, since giving up one file is not an error of the run.
             h.currentJob->Cancel = tessaro::engine::CancelRequest::SkipFile;
         };
         return Plain(d, h);
     },
     RowOutcome::FileCancelled, FileJobResult::Done},
    {"StopAll",
     [](const TempDir& d, ScriptedHost& h) {
         // With a single row the end looks the same as for SkipFile; only the outcome, Stopped
         // instead of FileCancelled, tells the two apart.
         h.onEvents = [&h](int) { h.currentJob->Cancel = tessaro::engine::CancelRequest::StopAll; };
         return Plain(d, h);
     },
     RowOutcome::Stopped, FileJobResult::Done},
    {"OtherHeaderVersionExplained",
     [](const TempDir& d, ScriptedHost& h) {
         h.Register(MakeContainer(d, "secret"));
         // Only the list's text is changed and the container on disk stays as made, so the row is
         // explained on the strength of its typeText.
         h.list.Row(0).typeText = "QAV02";
         h.settings.RadioSelED = tessaro::container::ExecuteMode::Automatic;
         return fs::path();
     },
     RowOutcome::Explained, FileJobResult::Done},
    {"FailedForAMissingOutputDirectory",
     [](const TempDir& d, ScriptedHost& h) {
         h.settings.RadioDirIn = true;
         // The directory is never created. The reason must name it and not the row's file, because
         // it is what failed.
         h.settings.EditOutDir = (d / "missing").native();
         Plain(d, h);
         return d / "missing";
     },
     RowOutcome::Failed, FileJobResult::BadOutputDir},
    {"FailedForAWrongKey",
     [](const TempDir& d, ScriptedHost& h) {
         // Made under another key than the one set below, so the container itself is what the
         // reason names.
         const auto container = MakeContainer(d, "right");
         h.Register(container);
         h.settings.RadioSelED = tessaro::container::ExecuteMode::Decrypt;
         h.settings.EditKeyText = "wrong";
         return container;
     },
     RowOutcome::Failed, FileJobResult::WrongKey},
};

class Outcome : public ::testing::TestWithParam<OutcomeCase>
{
};

// Runs one case from setup to report: the host must hear of one start and one outcome, and the
// reason must agree with what the run returned, reported or showed.
TEST_P(Outcome, HostHearsTheRowOnceWhileItIsListed)
{
    const OutcomeCase& c = GetParam();
    TempDir dir;
    ScriptedHost host;
    // Both filters are off before setup runs, so a row is left out for its type only where the
    // case turns one on.
    host.settings.CBDontQav = false;
    host.settings.CBOnlyQav = false;
    const fs::path named = c.setup(dir, host);
    ASSERT_EQ(host.list.Count(), 1);
    // Copied before the run, because a processed row is gone from the list afterwards.
    const fs::path row = host.list.Row(0).file->Path;

    JobReport report;
    // Calls RunFileJob itself to get the report, whose cause is compared with the reason below.
    EXPECT_EQ(RunFileJob(host, report), c.result);

    EXPECT_EQ(host.started, std::vector<fs::path>{row});
    ASSERT_EQ(host.heard.size(), 1u);
    const ScriptedHost::Heard& heard = host.heard[0];
    EXPECT_EQ(heard.path, row);
    EXPECT_EQ(heard.outcome, c.outcome);
    // Shows that the outcome was told before the row was taken out of the list.
    EXPECT_TRUE(heard.listed);
    // Only a processed row goes.
    EXPECT_EQ(host.list.Count(), IsProcessed(c.outcome) ? 0 : 1);

    const RowReason& reason = heard.reason;
    // A failed row carries the run's own result and cause, for example WrongKey with the
    // container's path. For the other outcomes the code stays Done, even where the row was left
    // undone.
    if (c.outcome == RowOutcome::Failed) {
        EXPECT_EQ(reason.code, c.result);
        EXPECT_EQ(reason.cause.path, report.cause.path);
        EXPECT_EQ(reason.cause.error, report.cause.error);
        EXPECT_EQ(reason.cause.text, report.cause.text);
    } else {
        EXPECT_EQ(reason.code, FileJobResult::Done);
    }
    // Where setup returned an empty path, this also demands that the reason names no file.
    EXPECT_EQ(reason.cause.path, named);
    if (c.outcome == RowOutcome::Explained) {
        // The message the user was shown.
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(reason.caption, host.messages[0].caption);
        EXPECT_EQ(reason.text, host.messages[0].text);
    } else {
        EXPECT_TRUE(reason.caption.empty() && reason.text.empty()) << reason.caption;
    }
}

// Names each test after its label, as in
// "Rows/Outcome.HostHearsTheRowOnceWhileItIsListed/StopAll".
INSTANTIATE_TEST_SUITE_P(Rows, Outcome, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.label); });

// Records what a listener of the list hears, with how many outcomes the host
// had heard by then.
class RemovalLog final : public FileListListener
{
public:
    // Keeps a reference, so the host must outlive the log.
    explicit RemovalLog(const ScriptedHost& host) : m_host(host) {}
    // Recorded so that an unexpected addition during the run would upset the comparison of events.
    void RowsAboutToBeAdded(int, int) override { events.push_back("add"); }
    void RowsAdded(int, int) override { events.push_back("added"); }
    void RowsAboutToBeRemoved(int first, int last) override
    {
        events.push_back(Describe("remove", first, last));
    }
    void RowsRemoved(int first, int last) override
    {
        events.push_back(Describe("removed", first, last));
    }
    void RowsChanged(int first, int last) override
    {
        events.push_back(Describe("changed", first, last));
    }

    std::vector<std::string> events;

private:
    // Reads the number of outcomes at the moment of the call, which puts removals and outcomes in
    // one order: "remove 1-1 after 3" means three outcomes were heard before row 1 went.
    std::string Describe(const char* what, int first, int last) const
    {
        return std::string(what) + " " + std::to_string(first) + "-" + std::to_string(last) +
               " after " + std::to_string(m_host.heard.size());
    }
    const ScriptedHost& m_host;
};

TEST(OutcomeOrder, ListenerHearsEachRemovalAfterTheRowsOutcome)
{
    TempDir dir;
    ScriptedHost host;
    // Makes the run pass over the container in second place, so that a row stays behind and the
    // indices of later removals depend on it.
    host.settings.CBDontQav = true;
    const auto container = MakeContainer(dir, "secret");
    host.Register(dir.Write("a.txt", RandomBytes(100, 1)));
    host.Register(container);
    host.Register(dir.Write("c.txt", RandomBytes(100, 3)));
    host.Register(dir.Write("d.txt", RandomBytes(100, 4)));
    RemovalLog log(host);
    // Attached only after the rows are registered, so their additions are not in the log.
    host.list.SetListener(&log);

    EXPECT_EQ(RunJob(host), FileJobResult::Done);
    // The log is destroyed before the host, so the list must let go of it first.
    host.list.SetListener(nullptr);

    // a.txt goes from the top; the container stays at the top, so c.txt and
    // then d.txt go from the second place.
    EXPECT_EQ(log.events, (std::vector<std::string>{
                              "remove 0-0 after 1",
                              "removed 0-0 after 1",
                              "remove 1-1 after 3",
                              "removed 1-1 after 3",
                              "remove 1-1 after 4",
                              "removed 1-1 after 4",
                          }));
    // The count jumps from 1 to 3 between the first two removals because the container's outcome
    // is heard without a removal. This check also guards the indexing below.
    ASSERT_EQ(host.heard.size(), 4u);
    const std::vector<RowOutcome> outcomes = {host.heard[0].outcome, host.heard[1].outcome,
                                              host.heard[2].outcome, host.heard[3].outcome};
    EXPECT_EQ(outcomes,
              (std::vector<RowOutcome>{RowOutcome::Encrypted, RowOutcome::ContainerExcluded,
                                       RowOutcome::Encrypted, RowOutcome::Encrypted}));
    EXPECT_EQ(host.heard[1].path, container);
    ASSERT_EQ(host.list.Count(), 1);
    EXPECT_EQ(host.list.Row(0).file->Path, container);
}

} // namespace
