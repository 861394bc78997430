#pragma once

#include "EventPass.h"

#include "container/job/JobHost.h"
#include "platform/ProcessGuard.h"

class QLabel;
class QWidget;

// The main window as the host of a run: the settings come from its pages
// and the option dialog, the rows from its registration list, the progress
// and the status text go to its command panel and status bar, messages and
// the output-name question to its boxes and dialogs.
namespace tessaro::ui {

class AlgorithmPage;
class CommandPanel;
class EtcPage;
class KeyPage;
class TDlgSetting;
class TFormSameFN;

// The parts of the window a run uses.
struct JobHostParts
{
    QWidget* window = nullptr; // the owner of the message boxes
    container::FileList* list = nullptr;
    QLabel* status = nullptr;
    TFormSameFN* formSameFN = nullptr;
    CommandPanel* commands = nullptr;
    AlgorithmPage* algorithm = nullptr;
    KeyPage* key = nullptr;
    EtcPage* etc = nullptr;
    TDlgSetting* options = nullptr;
};

class WindowJobHost final : public container::JobHost
{
public:
    explicit WindowJobHost(const JobHostParts& parts) : m_parts(parts) {}
    WindowJobHost(const WindowJobHost&) = delete;
    WindowJobHost& operator=(const WindowJobHost&) = delete;

    container::JobSettings Settings() const override;
    container::FileList& List() override;
    void RowStarted(const container::FileRow& row) override;
    void SetStatusText(std::string_view text) override;
    int ShowMessage(std::string_view text, std::string_view caption, container::MessageIcon icon,
                    container::MessageButtons buttons) override;
    std::optional<std::string> AskOutputName(const std::string& offered) override;
    // The job holds the key material of the run: its pages are kept out of
    // swap where the system allows (best effort).
    void SetCurrentJob(engine::CipherJob* job) override
    {
        m_job = job;
        if (job) {
            platform::LockPages(job->Key.data(), job->Key.size());
        }
    }
    void SetProgress(int position) override;
    // Lets pending window events run, at most once every few hundredths of
    // a second (EventPassThrottle).
    void ProcessEvents() override;

    // The record of the run in progress; null between runs.
    engine::CipherJob* CurrentJob() const { return m_job; }
    // Stops the whole run at its next look, and keeps it stopped: a new file
    // starts with its cancel field cleared, so every later pass says it again.
    void StopRun();
    // Called before a run starts.
    void Reset();

private:
    JobHostParts m_parts;
    engine::CipherJob* m_job = nullptr;
    bool m_stopping = false;
    EventPassThrottle m_passes;
};

} // namespace tessaro::ui
