// The main page control's tabs: rows at a narrow width, one row where they
// fit, the current tab's row next to the page, and choosing a page by mouse,
// keyboard and code.
#include "ui/WrappingTabBar.h"
#include "ui/MainForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLayout>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

using tessaro::ui::TMainForm;
using tessaro::ui::WrappingTabBar;

namespace {

const QStringList kTabs = {"ﾌｧｲﾙ/ﾃﾞｨﾚｸﾄﾘ選択", "ﾌｧｲﾙ登録", "鍵管理", "ｱﾙｺﾞﾘｽﾞﾑ", "その他"};

// A page control with the window's five tabs and the bar over it.
struct Pages
{
    QWidget host;
    QTabWidget* pages = new QTabWidget(&host);
    WrappingTabBar* tabs = nullptr;

    explicit Pages(int width)
    {
        for (const QString& text : kTabs) {
            pages->addTab(new QWidget, text);
        }
        tabs = new WrappingTabBar(*pages, &host);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(tabs);
        layout->addWidget(pages, 1);
        host.resize(width, 300);
        host.show();
        layout->activate();
    }

    // The row nearest the page holds the current tab.
    bool CurrentRowIsLast() const
    {
        const QRect current = tabs->TabRect(pages->currentIndex());
        return current.bottom() == tabs->height() - 1;
    }
};

TEST(WrappingTabBar, NarrowWidthTakesRowsWithEveryTabWholeAndApart)
{
    Pages p(200);
    EXPECT_GT(p.tabs->RowCount(), 1);
    EXPECT_EQ(p.tabs->height(), p.tabs->heightForWidth(200));
    // The page starts under the last row.
    EXPECT_GE(p.pages->y(), p.tabs->geometry().bottom());
    for (int i = 0; i < kTabs.size(); ++i) {
        const QRect rect = p.tabs->TabRect(i);
        EXPECT_TRUE(p.tabs->rect().contains(rect)) << i;
        for (int j = i + 1; j < kTabs.size(); ++j) {
            EXPECT_FALSE(rect.intersects(p.tabs->TabRect(j))) << i << " and " << j;
        }
    }
    // A width that fits all tabs takes one row again.
    p.host.resize(p.tabs->sizeHint().width(), 300);
    p.host.layout()->activate();
    EXPECT_EQ(p.tabs->RowCount(), 1);
    EXPECT_EQ(p.tabs->height(), p.tabs->sizeHint().height());
}

TEST(WrappingTabBar, ClickingATabChoosesItsPage)
{
    Pages p(200);
    ASSERT_GT(p.tabs->RowCount(), 1);
    for (int i : {4, 0, 2, 1, 3}) {
        const QRect rect = p.tabs->TabRect(i);
        QTest::mouseClick(p.tabs, Qt::LeftButton, Qt::NoModifier, rect.center());
        EXPECT_EQ(p.pages->currentIndex(), i);
        EXPECT_TRUE(p.CurrentRowIsLast()) << i;
    }
    // Outside every tab nothing changes.
    const int before = p.pages->currentIndex();
    QTest::mouseClick(&p.host, Qt::LeftButton, Qt::NoModifier,
                      QPoint(p.host.width() / 2, p.host.height() - 5));
    EXPECT_EQ(p.pages->currentIndex(), before);
}

TEST(WrappingTabBar, PageChosenInCodeBringsItsRowNextToThePage)
{
    Pages p(200);
    ASSERT_GT(p.tabs->RowCount(), 1);
    for (int i = 0; i < kTabs.size(); ++i) {
        p.pages->setCurrentIndex(i);
        EXPECT_TRUE(p.CurrentRowIsLast()) << i;
        EXPECT_EQ(p.tabs->TabAt(p.tabs->TabRect(i).center()), i);
    }
}

TEST(WrappingTabBar, ArrowKeysStepAndCtrlTabReachesThePageControl)
{
    Pages p(200);
    p.pages->setCurrentIndex(0);
    QTest::keyClick(p.tabs, Qt::Key_Right);
    EXPECT_EQ(p.pages->currentIndex(), 1);
    QTest::keyClick(p.tabs, Qt::Key_Left);
    QTest::keyClick(p.tabs, Qt::Key_Left);
    EXPECT_EQ(p.pages->currentIndex(), 0);
    QTest::keyClick(p.tabs, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(p.pages->currentIndex(), 1);
    QTest::keyClick(p.tabs, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(p.pages->currentIndex(), 2);
    QTest::keyClick(p.tabs, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(p.pages->currentIndex(), 1);
    QTest::keyClick(p.tabs, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(p.pages->currentIndex(), 2);
    // A disabled page is stepped over.
    p.pages->setTabEnabled(3, false);
    QTest::keyClick(p.tabs, Qt::Key_Right);
    EXPECT_EQ(p.pages->currentIndex(), 4);
}

TEST(WrappingTabBar, WindowTabsFollowThePageControl)
{
    TMainForm w;
    w.show();
    QApplication::processEvents();
    w.layout()->activate();
    WrappingTabBar* tabs = w.MainTabs();
    ASSERT_NE(tabs, nullptr);
    EXPECT_FALSE(w.pctlMain()->tabBar()->isVisible());
    // At the first-start width the five tabs fit on one row when the font
    // lets them.
    EXPECT_EQ(tabs->RowCount() == 1, tabs->sizeHint().width() <= tabs->width())
        << tabs->sizeHint().width() << " in " << tabs->width();
    // At the smallest width every tab is still whole and chosen by a click.
    const QSize frame = w.frameGeometry().size() - w.size();
    w.resize(QSize(300, 300) - frame);
    QApplication::processEvents();
    w.layout()->activate();
    EXPECT_EQ(tabs->height(), tabs->heightForWidth(tabs->width()));
    for (int i = 0; i < w.pctlMain()->count(); ++i) {
        const QRect rect = tabs->TabRect(i);
        ASSERT_TRUE(tabs->rect().contains(rect)) << i;
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, rect.center());
        EXPECT_EQ(w.pctlMain()->currentIndex(), i);
    }
    // Tab goes from the tabs into the page on show, as from a tab bar.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    tabs->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tabs->hasFocus());
    QTest::keyClick(tabs, Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(w.pctlMain()->currentWidget()->isAncestorOf(QApplication::focusWidget()))
        << QApplication::focusWidget()->objectName().toStdString();
}

} // namespace
