/*
 * Connects a run to the window: settings are gathered from the pages, while progress, status and
 * questions go out to the widgets. ProcessEvents lets clicks and repaints through during a run,
 * and a stop travels through m_stopping to the job's Cancel field. Reset has to come before each
 * run. The pointers in m_parts are used without a null check, so they must be set.
 */
#include "WindowJobHost.h"

#include "AlgorithmPage.h"
#include "CommandPanel.h"
#include "DlgSetting.h"
#include "EtcPage.h"
#include "FormSameFN.h"
#include "KeyPage.h"
#include "MessageBox.h"
#include "Text.h"

#include "base/SecretText.h"
#include "container/registration/FileList.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>

#include <utility>

namespace tessaro::ui {
namespace {

// A path as the file system spells it.
std::string PathText(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

QMessageBox::Icon BoxIcon(container::MessageIcon icon)
{
    switch (icon) {
    case container::MessageIcon::Information:
        return QMessageBox::Information;
    case container::MessageIcon::Exclamation:
        return QMessageBox::Warning;
    case container::MessageIcon::Stop:
        return QMessageBox::Critical;
    }
    return QMessageBox::Warning;
}

QMessageBox::StandardButtons BoxButtons(container::MessageButtons buttons)
{
    switch (buttons) {
    case container::MessageButtons::Ok:
        return QMessageBox::Ok;
    case container::MessageButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case container::MessageButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    }
    return QMessageBox::Ok;
}

} // namespace

container::JobSettings WindowJobHost::Settings() const
{
    container::JobSettings s;
    // Each cast names one base part of s by reference, so the assignment fills that part and
    // leaves the others alone.
    static_cast<container::AlgorithmSettings&>(s) = m_parts.algorithm->Values();
    {
        // The run's settings hold the only copy of the key text besides the
        // edit's (moved, not copied, out of the page's values); the run clears it.
        KeyValues key = m_parts.key->Values();
        static_cast<container::KeySettings&>(s) = std::move(key);
        // A moved-from string has an unspecified value, so the clearing does not rely on the move
        // having emptied it.
        base::ClearSecret(key.EditKeyText);
    }
    static_cast<container::CommandSettings&>(s) = m_parts.commands->Values();
    static_cast<container::OutputSettings&>(s) = m_parts.etc->Values();
    static_cast<container::OptionSettings&>(s) = m_parts.options->Values();
    return s;
}

container::FileList& WindowJobHost::List()
{
    return *m_parts.list;
}

void WindowJobHost::RowStarted(const container::FileRow&)
{
    // The first pass of each file comes at once, so its status text shows.
    m_passes.Reset();
}

void WindowJobHost::SetStatusText(std::string_view text)
{
    m_parts.status->setText(ToQString(text));
}

int WindowJobHost::ShowMessage(std::string_view text, std::string_view caption,
                               container::MessageIcon icon, container::MessageButtons buttons)
{
    const QMessageBox::StandardButton answer = MessageBox::Show(
        m_parts.window, ToQString(text), ToQString(caption), BoxIcon(icon), BoxButtons(buttons));
    switch (answer) {
    case QMessageBox::Ok:
        return container::mrOk;
    case QMessageBox::Yes:
        return container::mrYes;
    case QMessageBox::No:
        return container::mrNo;
    // Cancel and any other answer count as mrCancel, so nothing unexpected passes for consent.
    default:
        return container::mrCancel;
    }
}

std::optional<std::string> WindowJobHost::AskOutputName(const std::string& offered)
{
    if (m_stopping) {
        return std::nullopt; // the window is closing: no new output
    }
    // The name is decoded for the dialog and encoded again by PathText, so both directions use the
    // file system's coding. No answer gives nullopt, the same result as a stop.
    const std::optional<QString> name =
        m_parts.formSameFN->AskNewName(QFile::decodeName(QByteArray::fromStdString(offered)));
    if (!name) {
        return std::nullopt;
    }
    return PathText(*name);
}

void WindowJobHost::SetProgress(int position)
{
    // QProgressBar ignores a value outside its range.
    m_parts.commands->ProgressBar->setValue(position);
}

void WindowJobHost::ProcessEvents()
{
    if (m_passes.Due()) {
        QCoreApplication::processEvents();
        m_passes.Passed();
    }
    // Checked after the events, since one of them may have called StopRun, and outside the
    // throttle, so a stop is repeated on every call, even when no events were due.
    if (m_stopping && m_job) {
        m_job->Cancel = engine::CancelRequest::StopAll;
    }
}

void WindowJobHost::StopRun()
{
    // The flag is set even without a job, so a job that is set later in the same run is stopped
    // too.
    m_stopping = true;
    if (m_job) {
        m_job->Cancel = engine::CancelRequest::StopAll;
    }
}

void WindowJobHost::Reset()
{
    // A flag left from a stopped run would cancel the next one at its first ProcessEvents and make
    // AskOutputName refuse. Clearing m_job keeps StopRun from writing to the record of an earlier
    // run.
    m_stopping = false;
    m_job = nullptr;
    m_passes.Reset();
}

} // namespace tessaro::ui
