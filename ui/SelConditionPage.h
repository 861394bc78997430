#pragma once

#include "OptionRow.h"

#include <QWidget>

#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;

// The page "選択条件": the filters of the directory page's file list and the
// options of a registration from it.
namespace tessaro::ui {

// What the page holds; no run reads it.
struct ConditionValues
{
    bool cbSelAtrDir = false;
    bool cbSelHidden = true;
    bool cbSelSystem = false;
    std::string edtMask = "*.*";
    bool cbFileSubDir = true;
    bool cbPageControl = true;
};

class SelConditionPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SelConditionPage)
public:
    explicit SelConditionPage(QWidget* parent = nullptr);

    ConditionValues Values() const;
    // Shows `values` as the user's own changes would (the handlers run).
    void SetValues(const ConditionValues& values);
    // Locks the page's controls during a scan or a run.
    void SetLocked(bool locked);
    // The page's rows of the settings kept between runs (the mask is not
    // kept).
    SettingRows Rows();

    QCheckBox* cbSelAtrDir;
    QCheckBox* cbSelHidden;
    QCheckBox* cbSelSystem;
    QLineEdit* edtMask;
    QPushButton* bbMask;
    QCheckBox* cbFileSubDir;
    QCheckBox* cbPageControl;
    QPushButton* bbtnSelFile;

private:
    // The page's options, in the order they are shown, locked and stored.
    OptionRows<ConditionValues> m_options;
};

} // namespace tessaro::ui
