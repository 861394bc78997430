#include "WindowJobHost.h"

#include "AlgorithmPage.h"
#include "CommandPanel.h"
#include "DlgSetting.h"
#include "EtcPage.h"
#include "FormSameFN.h"
#include "KeyPage.h"
#include "MainForm.h"
#include "MessageBox.h"
#include "Text.h"

#include "container/FileList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>

#include <cstring>

namespace tessaro::ui {
namespace {

constexpr qint64 kEventPassInterval = 30; // milliseconds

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
    const AlgorithmPage& algorithm = m_form.AlgorithmPageWidget();
    s.CBFeal = algorithm.CBFeal->isChecked();
    s.CBDes = algorithm.CBDes->isChecked();
    s.CBIdea = algorithm.CBIdea->isChecked();
    s.ComboBoxFeal = algorithm.ComboBoxFeal->currentIndex();
    s.RadioChain = container::ChainChoice(algorithm.ChainItem());

    const KeyPage& key = m_form.KeyPageWidget();
    s.RadioKeyInput = engine::KeyInputMethod(key.KeyInputMethod());
    {
        // The edit keeps the key; the converted bytes are wiped here, so the
        // run's settings hold the only other copy, which the run clears.
        QByteArray bytes = key.EditKeyText->text().toUtf8();
        s.EditKeyText.assign(bytes.constData(), size_t(bytes.size()));
        std::memset(bytes.data(), 0, size_t(bytes.size()));
    }
    s.EditKeyFile = PathText(key.EditKeyFile->text());

    CommandPanel& commands = m_form.Commands();
    s.RadioSelED = container::ExecuteMode(commands.ExecuteMode());
    s.cbComp = commands.cbComp->isChecked();

    const EtcPage& etc = m_form.EtcPageWidget();
    s.CBNoHeader = etc.CBNoHeader->isChecked();
    s.CBCryptFN = etc.CBCryptFN->isChecked();
    s.CBTimeStamp = etc.CBTimeStamp->isChecked();
    s.RadioDirIn = etc.RadioDirIn->isChecked();
    s.EditOutDir = PathText(etc.EditOutDir->text());
    s.RadioDelete = container::RemovalChoice(etc.DeleteItem());

    TDlgSetting& options = m_form.DlgSetting();
    s.CBSelect = options.CBSelect->isChecked();
    s.CBDontQav = options.CBDontQav->isChecked();
    s.CBOnlyQav = options.CBOnlyQav->isChecked();
    s.CBAutoRen = options.CBAutoRen->isChecked();
    return s;
}

container::FileList& WindowJobHost::List()
{
    return m_form.List();
}

void WindowJobHost::RowStarted(const container::FileRow&)
{
    // The first pass of each file comes at once, so its status text shows.
    m_lastPass.invalidate();
}

void WindowJobHost::SetStatusText(std::string_view text)
{
    m_form.StatusPanel(1)->setText(ToQString(text));
}

int WindowJobHost::ShowMessage(std::string_view text, std::string_view caption,
                               container::MessageIcon icon, container::MessageButtons buttons)
{
    const QMessageBox::StandardButton answer = MessageBox::Show(
        &m_form, ToQString(text), ToQString(caption), BoxIcon(icon), BoxButtons(buttons));
    switch (answer) {
    case QMessageBox::Ok:
        return container::mrOk;
    case QMessageBox::Yes:
        return container::mrYes;
    case QMessageBox::No:
        return container::mrNo;
    default:
        return container::mrCancel;
    }
}

std::optional<std::string> WindowJobHost::AskOutputName(const std::string& offered)
{
    if (m_stopping) {
        return std::nullopt; // the window is closing: no new output
    }
    const std::optional<QString> name =
        m_form.FormSameFN().AskNewName(QFile::decodeName(QByteArray::fromStdString(offered)));
    if (!name) {
        return std::nullopt;
    }
    return PathText(*name);
}

void WindowJobHost::SetProgress(int position)
{
    m_form.Commands().ProgressBar->setValue(position);
}

void WindowJobHost::ProcessEvents()
{
    if (!m_lastPass.isValid() || m_lastPass.elapsed() >= kEventPassInterval) {
        QCoreApplication::processEvents();
        m_lastPass.restart();
    }
    if (m_stopping && m_job) {
        m_job->Cancel = engine::CancelRequest::StopAll;
    }
}

void WindowJobHost::StopRun()
{
    m_stopping = true;
    if (m_job) {
        m_job->Cancel = engine::CancelRequest::StopAll;
    }
}

void WindowJobHost::Reset()
{
    m_stopping = false;
    m_job = nullptr;
    m_lastPass.invalidate();
}

} // namespace tessaro::ui
