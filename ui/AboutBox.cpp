#include "AboutBox.h"

#include "Fonts.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>

namespace tessaro::ui {
namespace {

// The program's picture at 32 x 32: a padlock over a sheet of paper, drawn
// here so that it needs no image file.
QPixmap ProgramPicture()
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // The sheet, its corner folded.
    QPainterPath sheet;
    sheet.moveTo(5.5, 2.5);
    sheet.lineTo(19.5, 2.5);
    sheet.lineTo(25.5, 8.5);
    sheet.lineTo(25.5, 29.5);
    sheet.lineTo(5.5, 29.5);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(80, 80, 80), 1));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    p.drawLine(QPointF(19.5, 2.5), QPointF(19.5, 8.5));
    p.drawLine(QPointF(19.5, 8.5), QPointF(25.5, 8.5));
    p.setPen(QPen(QColor(170, 170, 170), 1));
    for (int y = 8; y <= 14; y += 3) {
        p.drawLine(QPointF(8.5, y + 0.5), QPointF(17.5, y + 0.5));
    }
    // The padlock: shackle and body.
    p.setPen(QPen(QColor(90, 90, 100), 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(14, 12, 12, 12), 0, 180 * 16);
    p.drawLine(QPointF(14, 18), QPointF(14, 21));
    p.drawLine(QPointF(26, 18), QPointF(26, 21));
    p.setPen(QPen(QColor(120, 80, 0), 1));
    p.setBrush(QColor(230, 170, 30));
    p.drawRoundedRect(QRectF(11.5, 19.5, 17, 11), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 60, 0));
    p.drawEllipse(QPointF(20, 24), 1.8, 1.8);
    p.drawRect(QRectF(19.3, 24, 1.4, 4));
    return picture;
}

QLabel* Line(QWidget* parent, const char* name, const QString& text, const QFont& font, bool black)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    if (black) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
    }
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
    outer->setGeometry(8, 8, 282, 153);
    auto* panel = new QFrame(outer);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setGeometry(1, 1, 280, 151);

    ProgramIcon = new QLabel(panel);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setPixmap(ProgramPicture());
    ProgramIcon->setGeometry(14, 14, 32, 32);

    const QFont title = WindowFont(16);
    ProductName = Line(panel, "ProductName", QStringLiteral("Tessaro"), title, true);
    ProductName->setGeometry(62, 12, 204, 20);
    Version = Line(panel, "Version", QStringLiteral("Version 0.90"), title, true);
    Version->setGeometry(62, 34, 204, 20);
    Copyright = Line(panel, "Copyright", QStringLiteral("Copyright (C) 2026 Tessaro developers"),
                     WindowFont(), false);
    Copyright->setGeometry(14, 72, 252, 16);
    Comments = Line(panel, "Comments", QStringLiteral("(Tessaro project)"), WindowFont(), false);
    Comments->setGeometry(14, 94, 252, 16);
    WebPage = Line(panel, "WebPage", QStringLiteral("README.md"), WindowFont(13), false);
    WebPage->setGeometry(14, 118, 252, 18);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    OKButton->setGeometry(111, 170, 75, 25);
    SetModalResult(OKButton, mrOk);
}

} // namespace tessaro::ui
