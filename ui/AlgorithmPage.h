#pragma once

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

class AlgorithmPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AlgorithmPage)
public:
    explicit AlgorithmPage(QWidget* parent = nullptr);

    // The rounds list follows FEAL: usable exactly when FEAL is ticked.
    void CBFealClick();
    // Back to the first-start algorithm settings; the page "その他" is not touched.
    void ButtonAlgIniClick();

    // The item index of `RadioChain` (0 ECB, 1 CBC; -1 when none).
    int ChainItem() const;
    void SetChainItem(int item);

    QGroupBox* GroupAlgorithm;
    QCheckBox* CBFeal;
    QCheckBox* CBDes;
    QCheckBox* CBIdea;
    QCheckBox* CBReserved;
    QGroupBox* GroupFeal;
    QLabel* LabelFeal;
    QComboBox* ComboBoxFeal;
    QGroupBox* RadioChain;
    QButtonGroup* radioChainItems;
    QPushButton* ButtonAlgIni;
};

} // namespace tessaro::ui
