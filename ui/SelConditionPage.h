#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;

// The page "選択条件": the filters of the directory page's file list and the
// options of a registration from it.
namespace tessaro::ui {

class SelConditionPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SelConditionPage)
public:
    explicit SelConditionPage(QWidget* parent = nullptr);

    QCheckBox* cbSelAtrDir;
    QCheckBox* cbSelHidden;
    QCheckBox* cbSelSystem;
    QLineEdit* edtMask;
    QPushButton* bbMask;
    QCheckBox* cbFileSubDir;
    QCheckBox* cbPageControl;
    QPushButton* bbtnSelFile;
};

} // namespace tessaro::ui
