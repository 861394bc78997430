#pragma once

#include "FileJob.h"
#include "JobSettings.h"
#include "ModalResult.h"
#include "engine/CipherJob.h"
#include "engine/StreamProcessor.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessaro::container {

class FileList;
struct FileRow;

enum class MessageIcon
{
    Information,
    Exclamation,
    Stop,
};

enum class MessageButtons
{
    Ok,
    OkCancel,
    YesNo,
};

// How a run left a row, as its host hears it (JobHost::RowDone).
enum class RowOutcome
{
    // Processed: the output is in place; the row is removed right after.
    Encrypted,
    Decrypted,

    // Passed over: the row stays listed and the run goes on.
    NotSelected,       // only selected rows are processed, and this one is not
    ContainerExcluded, // a container, and containers are not encrypted again
    NotContainer,      // not a container, and only containers are decrypted
    NameSkipped,       // "skip" at the output-name question
    NameTooLong,       // the output path does not fit the file system's limits
    FileCancelled,     // the cancel command's "this file"
    Explained,         // the user was shown why, or declined to go on

    // The run ends at this row; the row stays listed.
    Failed,  // the run's result code and its cause say why
    Stopped, // the cancel command's "stop all"
};

// True for the outcomes of a row the run has processed and removes.
constexpr bool IsProcessed(RowOutcome outcome)
{
    return outcome == RowOutcome::Encrypted || outcome == RowOutcome::Decrypted;
}

// Why a row ended as it did, where its outcome needs more than its name.
struct RowReason
{
    // Failed: the result code the run ends with and its cause, as the run's
    // JobReport gets them.
    FileJobResult code = FileJobResult::Done;
    // Failed: the cause of the failure. NameSkipped and NameTooLong: the
    // output path last tried (path only). Encrypted and Decrypted: the
    // output's path (path only).
    JobCause cause;
    // Explained: the message shown for the row (or the question declined).
    std::string caption;
    std::string text;
};

// Everything a run needs from the window that starts it: the progress bar and
// the event pump (from StreamHost), the settings, the registration list, the
// status panel, message boxes and the output-name question. The main window
// implements it; so do the command-line front end and the tests.
class JobHost : public engine::StreamHost
{
public:
    // The current state of the setting controls, asked once when a run
    // starts (the controls are locked until it ends).
    virtual JobSettings Settings() const = 0;

    // The registration list the run works through from the first row to the
    // last. The run removes each processed row through it, so a listener of
    // the list hears every removal.
    virtual FileList& List() = 0;

    // The run takes up `row`; what follows (progress, messages, the
    // outcome) concerns it until RowDone.
    virtual void RowStarted(const FileRow& /*row*/) {}

    // How the run left `row`, told once per row the run took up, while the
    // row is still listed (a processed row is removed right after).
    virtual void RowDone(const FileRow& /*row*/, RowOutcome /*outcome*/,
                         const RowReason& /*reason*/)
    {
    }

    // The output `output` of a processed row has its final name now (also
    // each file a decrypted archive expanded into); before this, nothing
    // under that name is the row's. Told on the run's thread,
    // once per output, before RowDone of its row or, for outputs that are
    // made durable together, after it; an output that never gets its name
    // (the run failed before, the program was killed) is never told.
    virtual void OutputNamed(const std::filesystem::path& /*output*/) {}

    // Where the output of the row of the file `source` goes when the run writes into the chosen
    // output directory `chosen` (which exists): `chosen` itself, unless the
    // host keeps each file's place in a tree below it. Nothing, with `why`
    // set, passes the row over after the user was shown why.
    virtual std::optional<std::filesystem::path>
    OutputDirectoryFor(const std::filesystem::path& /*source*/, const std::filesystem::path& chosen,
                       std::string& /*why*/)
    {
        return chosen;
    }

    // Status bar panel 1; an empty text empties it.
    virtual void SetStatusText(std::string_view text) = 0;

    // Shows a modal message box and returns the button pressed (ModalResult).
    virtual int ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon,
                            MessageButtons buttons) = 0;

    // Tells the user something that needs no answer and does not stop the
    // row (a name that will come back changed, why a key file cannot be
    // used). A window shows it as a message box unless it has a quieter
    // place; a command line prints it as a line.
    virtual void ShowNotice(std::string_view text, std::string_view caption)
    {
        ShowMessage(text, caption, MessageIcon::Information, MessageButtons::Ok);
    }

    // The output file name dialog: offers `offered` (a name without directory)
    // for editing and returns the new name after "change", nothing after
    // "skip".
    virtual std::optional<std::string> AskOutputName(const std::string& offered) = 0;

    // Progress of a run that works on several rows at once: the bytes of all
    // its rows done so far, of `total`. A run that takes one row at a time
    // tells SetProgress instead.
    virtual void SetRunProgress(uint64_t /*done*/, uint64_t /*total*/) {}

    // The record of the run in progress, through which the cancel command
    // writes `Cancel`; null when no run is in progress.
    virtual void SetCurrentJob(engine::CipherJob* job) = 0;
};

} // namespace tessaro::container
