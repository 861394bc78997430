#pragma once

#include "ModalDialog.h"

class QLabel;
class QPushButton;

// The about box "ﾊﾞｰｼﾞｮﾝ情報": product, version and where it comes from.
namespace tessaro::ui {

class TAboutBox final : public ModalDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAboutBox)
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Copyright;
    QLabel* Comments;
    QLabel* WebPage;
    QPushButton* OKButton;
};

} // namespace tessaro::ui
