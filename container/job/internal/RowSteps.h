#pragma once

// The steps of one row of a file job, from the choice of its direction to the
// commit of its output: the first ones, which talk to the user and name the
// output (RowSteps.cpp), the stream (RowStream.cpp), and the check and commit
// of the output (RowCommit.cpp).

#include "RowEnd.h"
#include "RowWork.h"
#include "RunContext.h"
#include "container/registration/FileList.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessaro::container::filejob {

// What the steps of a row ask of the rows under way beside it, in a run on
// several workers. A run of one row after the other has none.
class RowsBeside
{
public:
    // When a row under way before this one is to get `path`, completes the
    // rows up to it: as in a run of one row after the other, what it leaves
    // decides. True when the run has ended with one of them (this row is
    // never heard of).
    virtual bool FinishHolderOf(const std::filesystem::path& path) = 0;
    // The row whose first steps are running gets `path` for its output.
    virtual void Hold(const std::filesystem::path& path) = 0;

protected:
    ~RowsBeside() = default;
};

class RowSteps final
{
public:
    explicit RowSteps(RunContext& run) : m_run(run) {}
    RowSteps(const RowSteps&) = delete;
    RowSteps& operator=(const RowSteps&) = delete;

    // The rows under way beside the current one, or none.
    void SetRowsBeside(RowsBeside* beside) { m_beside = beside; }

    // One row, step by step, on the run's own thread; each step either ends
    // the row or lets the next one go on.
    RowEnd ProcessRow(int row);
    // The steps of a row up to its output, which talk to the user and name
    // the output; a row they end gets no work.
    std::optional<RowEnd> Front(FileRow& row, std::unique_ptr<RowWork>& work);
    // The pending output, the stream and the read-back, on a worker or here.
    std::optional<RowEnd> Middle(RowWork& w, RowRunner& runner);
    // How the row ends after its middle: a message held back, or the commit.
    RowEnd Back(RowWork& w, const std::optional<RowEnd>& middleEnd);

private:
    // Encrypt or decrypt, or pass the row over by the selection, the header
    // version and the rules for containers.
    std::optional<RowEnd> ChooseMode(FileRow& row, std::unique_ptr<RowWork>& work);
    // The source's own directory, or the chosen one when it exists.
    std::optional<RowEnd> ChooseOutputDirectory(RowWork& w);
    // Opens the source and, when compressing, makes its archive.
    std::optional<RowEnd> OpenInput(RowWork& w);
    // The output path; on decryption with header the header is checked first.
    std::optional<RowEnd> ChooseOutputPath(RowWork& w);
    // On encryption, the header that goes in front of the payload.
    std::optional<RowEnd> PrepareHeader(RowWork& w);
    // Creates the pending output, with the header on encryption.
    std::optional<RowEnd> CreateOutput(RowWork& w);
    // Runs the stream through the ciphers.
    std::optional<RowEnd> RunCipherJob(RowWork& w, RowRunner& runner);
    // Syncs the output and, before a source is removed, reads it back.
    std::optional<RowEnd> CheckOutput(RowWork& w, RowRunner& runner);
    // Puts the output in place, removes the row and the source as chosen and
    // expands a decrypted archive.
    RowEnd CommitOutput(RowWork& w);
    // The commit of an output that joins the durable group.
    RowEnd CommitToGroup(RowWork& w, RowOutcome done);
    // Removes the source of a committed row as chosen, or tells the user why
    // it stays; the row's end when a stopped wipe ends it.
    std::optional<RowEnd> RemoveChosenSource(RowWork& w, int directorySync, RowOutcome done);
    // Expands the decrypted archive of a committed row into its directory.
    RowEnd ExpandDecryptedArchive(RowWork& w, RowOutcome done);
    // Shows the user why the row is passed over.
    RowEnd PassOverWithMessage(std::string_view text, std::string_view caption);
    // Whether `path` is taken for an output: something is there, an output of
    // the durable group gets it, or a row under way does.
    bool NameTaken(const std::filesystem::path& path);
    // Tells the user that a processed file's source stays, and why.
    void ReportSourceKept(const std::filesystem::path& source, const std::filesystem::path& output,
                          Direction direction, const std::string& why);

    RunContext& m_run;
    RowsBeside* m_beside = nullptr;
};

} // namespace tessaro::container::filejob
