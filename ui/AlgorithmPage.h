#pragma once

#include "OptionRow.h"

#include "container/job/JobSettings.h"

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

// The page "ｱﾙｺﾞﾘｽﾞﾑ": the ciphers of the cascade, the FEAL rounds and the
// chaining mode.
namespace tessaro::ui {

// What the page holds: the run's algorithm settings and the box "Reserved",
// which no run reads.
struct AlgorithmValues : container::AlgorithmSettings
{
    bool CBReserved = false;
};

class AlgorithmPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AlgorithmPage)
public:
    explicit AlgorithmPage(QWidget* parent = nullptr);

    AlgorithmValues Values() const;
    // Shows `values` as the user's own changes would (the handlers run). A
    // chain item outside the group selects none.
    void SetValues(const AlgorithmValues& values);
    // Locks the page's controls during a scan or a run.
    void SetLocked(bool locked);
    // The page's rows of the settings kept between runs.
    SettingRows Rows();

    // The rounds list follows FEAL: usable exactly when FEAL is ticked.
    void CBFealClick();
    // Back to the first-start algorithm settings; the page "その他" is not touched.
    void ButtonAlgIniClick();

    // The chosen item of `RadioChain`.
    container::ChainChoice ChainItem() const;
    void SetChainItem(container::ChainChoice item);

    QCheckBox* CBFeal;
    QCheckBox* CBDes;
    QCheckBox* CBIdea;
    QCheckBox* CBReserved;
    QComboBox* ComboBoxFeal;

private:
    QGroupBox* GroupAlgorithm;
    QGroupBox* GroupFeal;
    QLabel* LabelFeal;
    QGroupBox* RadioChain;
    QButtonGroup* radioChainItems;
    QPushButton* ButtonAlgIni;
    // The page's options, in the order they are shown, locked and stored.
    OptionRows<AlgorithmValues> m_options;
};

} // namespace tessaro::ui
