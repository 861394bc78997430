#include "RegistrationBatch.h"

#include "MessageBox.h"
#include "Text.h"

#include <QCoreApplication>
#include <QLabel>
#include <QStringList>

namespace tessaro::ui {

RegistrationBatch::RegistrationBatch(container::FileList& list, Window window)
    : m_list(list), m_window(std::move(window))
{
}

void RegistrationBatch::Register(const std::vector<std::string>& paths, bool withSubdirectories)
{
    ++m_depth;
    for (const std::string& path : paths) {
        container::RegisterPath(m_list, path, withSubdirectories, *this);
    }
    --m_depth;
    if (m_depth > 0) {
        return;
    }
    ReportPassedOver();
    m_window.ended();
}

void RegistrationBatch::ReportPassedOver()
{
    // Nothing is left out without a word: the user learns which paths stay
    // out of the next run and why. Links to directories are left out by
    // design, and told in the window; the rest in a box.
    QStringList links;
    QStringList lines;
    for (const auto& passed : m_passedOver) {
        if (passed.reason == container::PassOverReason::LinkedDirectory) {
            links.append(ToQString(passed.path));
            continue;
        }
        lines.append(ToQString(passed.path) + QStringLiteral(": ") +
                     ToQString(container::PassOverText(passed)));
    }
    m_passedOver.clear();
    if (m_window.linksNotFollowed) {
        m_window.linksNotFollowed(links);
    }
    if (lines.isEmpty()) {
        return;
    }
    const QString text = QStringLiteral("登録できなかったﾌｧｲﾙがあります (%1件)\n%2")
                             .arg(lines.size())
                             .arg(lines.first());
    MessageBox::Show(m_window.owner, text, QStringLiteral("登録"), QMessageBox::Warning,
                     QMessageBox::Ok, lines.join(QLatin1Char('\n')));
}

void RegistrationBatch::SetStatusText(std::string_view text)
{
    // A scan sets a text for every file; the panel takes the latest one when
    // the scan lets the window paint, and the last one at its end.
    if (m_pendingStatus) {
        m_pendingStatus->assign(text);
    } else {
        m_pendingStatus.emplace(text);
    }
    if (!m_scanning || text.empty()) {
        ApplyStatusText();
    }
}

void RegistrationBatch::ApplyStatusText()
{
    if (m_pendingStatus) {
        m_window.status->setText(ToQString(*m_pendingStatus));
        m_pendingStatus.reset();
    }
}

void RegistrationBatch::ProcessEvents()
{
    // Taking every pass a scan offers would spend most of a large scan
    // repainting, and relaying out a list that grows by ten rows a time.
    if (!m_passes.Due()) {
        return;
    }
    // The rows found since the last pass join the list, in one notice, and
    // the status text shows where the scan is.
    m_list.FlushBatch();
    ApplyStatusText();
    QCoreApplication::processEvents();
    m_passes.Passed();
}

void RegistrationBatch::SetScanning(bool scanning)
{
    m_passes.Reset();
    ApplyStatusText();
    m_scanning = scanning;
    m_window.setScanning(scanning);
}

void RegistrationBatch::PassedOver(const container::PassedOverPath& passed)
{
    m_passedOver.push_back(passed);
}

} // namespace tessaro::ui
