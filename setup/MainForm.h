#pragma once

#include "platform/ProgramKeys.h"
#include "settings/SecretStore.h"

#include <QTimer>
#include <QWidget>

#include <filesystem>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

// The window of the set-up program: a choice of two actions on the registry
// of the current user, and two buttons. Install removes what an earlier
// version left under its older maker key; uninstall removes the program key
// of this version, and the saved key text from the secret store with it.
namespace tessaro::setup {

using platform::kEarlierMakerKey;
using platform::kEarlierProgramKey;
using platform::kProgramKey;

// Said after an uninstall that removed the settings but could not reach the
// secret store (the detailed text says what may remain and how to remove it).
inline const QString kSettingsDeletedText = QStringLiteral(
    "Tessaroに関するレジストリ情報は削除しました．\n"
    "保存されている鍵(ﾃｷｽﾄ)は，鍵の保存先に届かなかったため残っているかもしれません．");

class TMainForm final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMainForm)

public:
    explicit TMainForm(std::filesystem::path registryFile,
                       settings::SecretStore secrets = settings::SecretStore(),
                       QWidget* parent = nullptr);

    QLabel* Label1;
    QGroupBox* rgSelAct;
    QRadioButton* rgSelActItems[2];
    QPushButton* btnAct;
    QPushButton* btnCancel;

    void rgSelActClick();
    void btnActClick();
    void btnCancelClick();

    // The outer size at the window font, frame included.
    static constexpr QSize kOuterSize{363, 254};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Sizes the client area so that the outer frame has kOuterSize, once the
    // window system's frame is known; false until then.
    bool FitOuterSize();

    void Install();
    void Uninstall();

    std::filesystem::path m_registryFile;
    settings::SecretStore m_secrets;
    QButtonGroup* m_items;
    bool m_shownOnce = false;
    QTimer m_frameTimer;
    int m_framedChecks = 0;
};

} // namespace tessaro::setup
