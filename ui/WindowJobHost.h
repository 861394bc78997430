#pragma once

#include "container/JobHost.h"
#include "platform/ProcessGuard.h"

#include <QElapsedTimer>

// The main window as the host of a run: the settings come from its controls
// and the option dialog, the rows from its registration list, the progress
// and the status text go to its command panel and status bar, messages and
// the output-name question to its boxes and dialogs.
namespace tessaro::ui {

class TMainForm;

class WindowJobHost final : public container::JobHost
{
public:
    explicit WindowJobHost(TMainForm& form) : m_form(form) {}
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
    // a second: the stream offers a pass every 40 KiB, far more often than
    // the window needs to stay painted and answer the hand.
    void ProcessEvents() override;

    // The record of the run in progress; null between runs.
    engine::CipherJob* CurrentJob() const { return m_job; }
    // Stops the whole run at its next look, and keeps it stopped: a new file
    // starts with its cancel field cleared, so every later pass says it again.
    void StopRun();
    // Called before a run starts.
    void Reset();

private:
    TMainForm& m_form;
    engine::CipherJob* m_job = nullptr;
    bool m_stopping = false;
    QElapsedTimer m_lastPass;
};

} // namespace tessaro::ui
