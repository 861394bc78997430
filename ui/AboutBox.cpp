/*
 * Lays out a modal dialog with the program's icon, name, version and manual hint, closed by OK.
 * The constructor does all the work: it nests a raised frame in a sunken one, puts the labels in
 * the inner frame and the button on the dialog itself. Each rectangle goes through Scaled and
 * counts from the widget's own parent, which also deletes the widget.
 */
#include "AboutBox.h"

#include "AppIcon.h"
#include "Fonts.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace tessaro::ui {
namespace {

QLabel* Line(QWidget* parent, const char* name, const QString& text, const QFont& font)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    return label;
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : ModalDialog(QStringLiteral("TAboutBox"), QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"), QSize(298, 205),
                  Placement::ScreenCentre, parent)
{
    // The panel: a lowered outer and a raised inner bevel.
    auto* outer = new QFrame(this);
    outer->setObjectName(QStringLiteral("Panel1"));
    outer->setFrameShape(QFrame::Panel);
    outer->setFrameShadow(QFrame::Sunken);
    outer->setGeometry(Scaled(QRect(8, 8, 282, 153)));
    auto* panel = new QFrame(outer);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    // Inset by one unit on each side (282 - 2 = 280, 153 - 2 = 151), so the sunken edge stays
    // visible around it.
    panel->setGeometry(Scaled(QRect(1, 1, 280, 151)));

    ProgramIcon = new QLabel(panel);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    // The qualified name is needed because the member ProgramIcon hides the free function here.
    ProgramIcon->setPixmap(tessaro::ui::ProgramIcon().pixmap(32, 32));
    ProgramIcon->setGeometry(Scaled(QRect(14, 14, 32, 32)));

    const QFont title = WindowFont(16);
    ProductName = Line(panel, "ProductName", QStringLiteral("Tessaro"), title);
    ProductName->setGeometry(Scaled(QRect(62, 12, 204, 20)));
    Version = Line(panel, "Version", QStringLiteral("Version 0.90"), title);
    Version->setGeometry(Scaled(QRect(62, 34, 204, 20)));
    Copyright = Line(panel, "Copyright", QStringLiteral("Copyright (C) 2026 Tessaro developers"),
                     WindowFont());
    Copyright->setGeometry(Scaled(QRect(14, 72, 252, 16)));
    // What the program is, and where its manual is found once installed.
    Comments = Line(panel, "Comments", QStringLiteral("ファイルの暗号化と復号 (FEAL-N, DES, IDEA)"),
                    WindowFont());
    Comments->setGeometry(Scaled(QRect(14, 94, 252, 16)));
    WebPage = Line(panel, "WebPage", QStringLiteral("説明書: man tessaro-cli"), WindowFont(13));
    WebPage->setGeometry(Scaled(QRect(14, 118, 252, 18)));

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    // Centred, as (298 - 75) / 2 gives 111, and below the outer frame, which ends at 8 + 153 =
    // 161.
    OKButton->setGeometry(Scaled(QRect(111, 170, 75, 25)));
    SetModalResult(OKButton, mrOk);
}

} // namespace tessaro::ui
