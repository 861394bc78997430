// How the windows look under the user's theme and font: every colour of a
// text comes from the palette (a dark theme must not meet text forced
// black), and no control cuts its own text, at the window font and at a
// larger desktop font. With TESSARO_SHOTS set to a directory, every form is
// also saved there as a picture, for a person to look at.
#include "UiTestSupport.h"
#include "tests/common/TempDir.h"

#include "ui/AboutBox.h"
#include "ui/DlgSetting.h"
#include "ui/FileRegistrationPage.h"
#include "ui/FormCancel.h"
#include "ui/FormSameFN.h"
#include "ui/FormSelODir.h"
#include "ui/MainForm.h"
#include "ui/PassDlg.h"
#include "widgets/Fonts.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <cstdlib>
#include <functional>

using tessaro::test::Q;
using tessaro::test::TempDir;
using tessaro::ui::TMainForm;

namespace {

QPalette DarkPalette()
{
    QPalette p;
    const QColor window(0x35, 0x35, 0x35), base(0x2a, 0x2a, 0x2a), text(0xee, 0xee, 0xee);
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Window, window);
        p.setColor(g, QPalette::WindowText, text);
        p.setColor(g, QPalette::Base, base);
        p.setColor(g, QPalette::AlternateBase, window);
        p.setColor(g, QPalette::Text, text);
        p.setColor(g, QPalette::Button, window);
        p.setColor(g, QPalette::ButtonText, text);
        p.setColor(g, QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
        p.setColor(g, QPalette::HighlightedText, Qt::white);
        p.setColor(g, QPalette::ToolTipBase, window);
        p.setColor(g, QPalette::ToolTipText, text);
        p.setColor(g, QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    }
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Button, window);
    for (const QPalette::ColorRole r :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, r, QColor(0x80, 0x80, 0x80));
    }
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, QColor(0x80, 0x80, 0x80));
    return p;
}

// Puts the application under `palette` while it lives.
class UsePalette
{
public:
    explicit UsePalette(const QPalette& palette) : m_before(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~UsePalette() { QApplication::setPalette(m_before); }

private:
    QPalette m_before;
};

// A desktop font of `pixels` while it lives: the windows made meanwhile grow.
class UseDesktopFont
{
public:
    explicit UseDesktopFont(int pixels)
    {
        QFont desktop;
        desktop.setPixelSize(pixels);
        tessaro::widgets::FollowDesktopFont(desktop, 96);
        QApplication::setFont(tessaro::widgets::WindowFont());
    }
    ~UseDesktopFont()
    {
        QFont desktop;
        desktop.setPixelSize(12);
        tessaro::widgets::FollowDesktopFont(desktop, 96);
        QApplication::setFont(tessaro::widgets::WindowFont());
    }
};

// The window and its dialogs, each shown in turn; `look` sees each form.
void EveryForm(TMainForm& w, const std::function<void(QWidget& form, const QString& name)>& look)
{
    w.show();
    w.resize(w.size()); // laid out at its first-start size
    QApplication::processEvents();
    const char* pages[] = {"SheetDirSel", "SheetFileSelect", "SheetKey", "SheetAlgorithm",
                           "SheetEtc"};
    for (int i = 0; i < w.pctlMain()->count(); ++i) {
        w.pctlMain()->setCurrentIndex(i);
        QApplication::processEvents();
        look(w, QStringLiteral("main-%1").arg(QLatin1String(pages[i])));
    }
    w.pctlMain()->setCurrentIndex(1);
    QDialog* dialogs[] = {&w.PassDlg(),    &w.FormSameFN(), &w.AboutBox(),
                          &w.DlgSetting(), &w.FormCancel(), &w.FormSelODir()};
    for (QDialog* dialog : dialogs) {
        dialog->show();
        QApplication::processEvents();
        look(*dialog, dialog->objectName());
        dialog->hide();
    }
}

// Saves `form` as a picture when TESSARO_SHOTS names a directory.
void Shoot(QWidget& form, const QString& name, const QString& look)
{
    const char* dir = std::getenv("TESSARO_SHOTS");
    if (!dir || !*dir) {
        return;
    }
    QDir().mkpath(QString::fromLocal8Bit(dir));
    const QString file =
        QStringLiteral("%1/%2-%3.png").arg(QString::fromLocal8Bit(dir), look, name);
    EXPECT_TRUE(form.grab().save(file)) << file.toStdString();
}

// The text of a control without its access-key mark.
QString Plain(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("&(?=[^&])")));
}

// Every control on show in `form` whose own text does not fit it.
std::vector<std::string> CutTexts(QWidget& form)
{
    std::vector<std::string> cut;
    const auto tell = [&](QWidget* w, const QString& text, int need, int have) {
        cut.push_back(w->metaObject()->className() + std::string(" ") +
                      w->objectName().toStdString() + " \"" + text.toStdString() + "\" needs " +
                      std::to_string(need) + ", has " + std::to_string(have));
    };
    for (QWidget* w : form.findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != &form) {
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty() || label->wordWrap() || !label->pixmap().isNull()) {
                continue;
            }
            const QSize need = label->minimumSizeHint();
            if (need.width() > label->width() || need.height() > label->height()) {
                tell(label, label->text(),
                     need.height() > label->height() ? need.height() : need.width(),
                     need.height() > label->height() ? label->height() : label->width());
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().isEmpty()) {
                continue;
            }
            const QFontMetrics metrics(button->font());
            const QString text = Plain(button->text());
            int need = metrics.horizontalAdvance(text);
            if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
                need = button->sizeHint().width();
            } else {
                need +=
                    2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
            }
            if (need > button->width()) {
                tell(button, text, need, button->width());
            } else if (metrics.height() > button->height()) {
                tell(button, text, metrics.height(), button->height());
            }
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            const int need = QFontMetrics(group->font()).horizontalAdvance(group->title()) + 16;
            if (!group->title().isEmpty() && need > group->width()) {
                tell(group, group->title(), need, group->width());
            }
        }
    }
    return cut;
}

struct LookCase
{
    const char* name;
    int fontPixels;
    bool dark;
};

class EveryFormLooks : public ::testing::TestWithParam<LookCase>
{
};

TEST_P(EveryFormLooks, NoTextIsCutAndEveryFormIsShown)
{
    const LookCase& c = GetParam();
    const UseDesktopFont font(c.fontPixels);
    const UsePalette palette(c.dark ? DarkPalette() : QApplication::style()->standardPalette());
    TempDir dir;
    TMainForm w;
    w.RegisterPaths({Q(dir.Write("report-2026.txt", {1, 2, 3}))}, true);
    const qreal scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
    const QString look = QStringLiteral("%1-x%2").arg(QLatin1String(c.name)).arg(scale);
    EveryForm(w, [&](QWidget& form, const QString& name) {
        for (const std::string& cut : CutTexts(form)) {
            ADD_FAILURE() << name.toStdString() << ": " << cut;
        }
        Shoot(form, name, look);
    });
}

INSTANTIATE_TEST_SUITE_P(Looks, EveryFormLooks,
                         ::testing::Values(LookCase{"light12", 12, false},
                                           LookCase{"dark12", 12, true},
                                           LookCase{"light14", 14, false},
                                           LookCase{"dark14", 14, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Under a dark theme every text colour of every control is the theme's: none
// is set apart from the palette. The few colours the window derives (the
// comment memo's face, the list's selection without the focus) follow a
// change of theme.
TEST(ThemeColours, EveryTextColourIsThePalettes)
{
    const UsePalette palette(DarkPalette());
    TMainForm w;
    EveryForm(w, [&](QWidget& form, const QString& name) {
        for (QWidget* widget : form.findChildren<QWidget*>()) {
            if (widget->window() != &form) {
                continue;
            }
            const QPalette theme = QApplication::palette(widget);
            for (const QPalette::ColorGroup g :
                 {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                for (const QPalette::ColorRole r :
                     {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
                    EXPECT_EQ(widget->palette().color(g, r), theme.color(g, r))
                        << name.toStdString() << ": " << widget->metaObject()->className() << " "
                        << widget->objectName().toStdString() << " role " << int(r) << " group "
                        << int(g);
                }
            }
            EXPECT_FALSE(widget->styleSheet().contains(QStringLiteral("color")))
                << widget->objectName().toStdString() << ": " << widget->styleSheet().toStdString();
        }
    });

    auto* comment = w.findChild<QLineEdit*>(QStringLiteral("mmComment"));
    ASSERT_NE(comment, nullptr);
    QTreeView* list = w.RegistrationPage().ListV();
    for (const QPalette& theme : {QApplication::style()->standardPalette(), DarkPalette()}) {
        QApplication::setPalette(theme);
        QApplication::processEvents();
        EXPECT_EQ(comment->palette().color(QPalette::Active, QPalette::Base),
                  theme.color(QPalette::Active, QPalette::Button));
        EXPECT_EQ(list->palette().color(QPalette::Inactive, QPalette::Highlight),
                  theme.color(QPalette::Active, QPalette::Highlight));
        EXPECT_EQ(list->palette().color(QPalette::Active, QPalette::Text),
                  theme.color(QPalette::Active, QPalette::Text));
    }
}

// A box with a short text and a long caption is wide enough for its title
// bar to show the caption whole (a bold title, the icon and the buttons).
TEST(MessageBoxes, AreWideEnoughForTheirCaption)
{
    const QString caption = QStringLiteral("ﾌｧｲﾙ書き込みエラー (一時ﾌｧｲﾙ)");
    int width = 0;
    int needed = 0;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QFont title = box->font();
        title.setBold(true);
        needed = QFontMetrics(title).horizontalAdvance(caption) + 100;
        width = box->frameGeometry().width();
        box->accept();
    });
    tessaro::ui::MessageBox::Show(nullptr, QStringLiteral("OK?"), caption, QMessageBox::Warning,
                                  QMessageBox::Ok);
    EXPECT_GE(width, needed);
}

} // namespace
