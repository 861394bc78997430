#pragma once

#include "EventPass.h"

#include "container/registration/FileList.h"
#include "container/registration/Registration.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QWidget;

// Registration into the window's list in batches: files as rows, directories
// by a scan. A scan's status texts go to the status panel, its event passes
// are thinned out, and the paths it could not take are told once, when the
// outermost batch is done (a drop taken during an event pass of a scan opens
// a batch inside the running one).
namespace tessaro::ui {

class RegistrationBatch final : private container::RegistrationHost
{
public:
    // What the batch tells the window.
    struct Window
    {
        QWidget* owner = nullptr; // of the message box
        QLabel* status = nullptr;
        // A scan starts (true) or ends: the window locks or unlocks.
        std::function<void(bool scanning)> setScanning;
        // The outermost batch is done.
        std::function<void()> ended;
        // The links to directories the batch did not follow (a scan never
        // does): told without a box, since a folder scanned daily would
        // bring one daily. Empty when there were none.
        std::function<void(const QStringList& links)> linksNotFollowed;
    };

    RegistrationBatch(container::FileList& list, Window window);
    RegistrationBatch(const RegistrationBatch&) = delete;
    RegistrationBatch& operator=(const RegistrationBatch&) = delete;

    // Registers `paths` (as bytes) in one batch.
    void Register(const std::vector<std::string>& paths, bool withSubdirectories);
    // Whether a batch is under way.
    bool Active() const { return m_depth > 0; }

private:
    void SetStatusText(std::string_view text) override;
    void ProcessEvents() override;
    void SetScanning(bool scanning) override;
    void PassedOver(const container::PassedOverPath& passed) override;
    // Shows the status text a scan set last, if the panel does not show it.
    void ApplyStatusText();
    // Tells which paths stay out of the next run and why.
    void ReportPassedOver();

    container::FileList& m_list;
    Window m_window;
    int m_depth = 0;
    bool m_scanning = false;
    std::vector<container::PassedOverPath> m_passedOver;
    EventPassThrottle m_passes;                 // the event passes a scan asks for
    std::optional<std::string> m_pendingStatus; // set by a scan, not yet shown
};

} // namespace tessaro::ui
