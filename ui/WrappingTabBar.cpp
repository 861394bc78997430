#include "WrappingTabBar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace tessaro::ui {

namespace {

bool Shown(const QTabWidget& pages, int index)
{
    return pages.isTabVisible(index);
}

} // namespace

WrappingTabBar::WrappingTabBar(QTabWidget& pages, QWidget* parent) : QWidget(parent), m_pages(pages)
{
    m_pages.tabBar()->hide();
    setFocusPolicy(Qt::TabFocus);
    // The keyboard reaches the page control through these tabs: its own
    // tab bar is hidden, and a focus sent to a hidden bar would stay where
    // it was (Tab from the last control would never wrap round).
    m_pages.setFocusProxy(this);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&m_pages, &QTabWidget::currentChanged, this, [this] {
        // The current tab's row moves next to the page.
        update();
    });
}

QSize WrappingTabBar::TabSize(int index) const
{
    // As QTabBar measures a tab: the text with the style's spacing around it.
    QStyleOptionTab option;
    option.initFrom(this);
    option.shape = QTabBar::RoundedNorth;
    option.text = m_pages.tabText(index);
    const QFontMetrics metrics = fontMetrics();
    const int hspace = style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, this);
    const int vspace = style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, this);
    const QSize contents(metrics.size(Qt::TextShowMnemonic, option.text).width() + hspace,
                         metrics.height() + vspace);
    return style()->sizeFromContents(QStyle::CT_TabBarTab, &option, contents, this);
}

int WrappingTabBar::RowHeight() const
{
    int height = 0;
    for (int i = 0; i < m_pages.count(); ++i) {
        if (Shown(m_pages, i)) {
            height = std::max(height, TabSize(i).height());
        }
    }
    return height;
}

WrappingTabBar::Layout WrappingTabBar::LayOut(int width) const
{
    Layout layout;
    const int count = m_pages.count();
    layout.rects.resize(count);
    width = std::max(width, 1);
    // Rows in tab order, each as full as the width allows.
    QList<QList<int>> rows;
    int used = 0;
    for (int i = 0; i < count; ++i) {
        if (!Shown(m_pages, i)) {
            continue;
        }
        const int tabWidth = std::min(TabSize(i).width(), width);
        if (rows.isEmpty() || used + tabWidth > width) {
            rows.append(QList<int>());
            used = 0;
        }
        rows.last().append(i);
        used += tabWidth;
    }
    layout.rows = static_cast<int>(rows.size());
    if (rows.isEmpty()) {
        return layout;
    }
    // The row of the current tab goes last; the rows after it come first, so
    // the order goes round as on other multi-row tab controls.
    int currentRow = 0;
    for (int r = 0; r < rows.size(); ++r) {
        if (rows[r].contains(m_pages.currentIndex())) {
            currentRow = r;
        }
    }
    const int height = RowHeight();
    const bool several = rows.size() > 1;
    for (int r = 0; r < rows.size(); ++r) {
        const QList<int>& row = rows[r];
        const int place = static_cast<int>((r - currentRow - 1 + 2 * rows.size()) % rows.size());
        int natural = 0;
        for (int i : row) {
            natural += std::min(TabSize(i).width(), width);
        }
        // With several rows each row fills the width, so the rows line up.
        const int extra = several ? std::max(0, width - natural) : 0;
        int x = 0;
        for (int k = 0; k < row.size(); ++k) {
            const int i = row[k];
            int tabWidth = std::min(TabSize(i).width(), width);
            tabWidth += extra / static_cast<int>(row.size()) +
                        (k < extra % static_cast<int>(row.size()) ? 1 : 0);
            layout.rects[i] = QRect(x, place * height, tabWidth, height);
            x += tabWidth;
        }
    }
    return layout;
}

QRect WrappingTabBar::TabRect(int index) const
{
    const Layout layout = LayOut(width());
    return index >= 0 && index < layout.rects.size() ? layout.rects[index] : QRect();
}

int WrappingTabBar::RowCount() const
{
    return LayOut(width()).rows;
}

int WrappingTabBar::TabAt(const QPoint& pos) const
{
    const Layout layout = LayOut(width());
    for (int i = 0; i < layout.rects.size(); ++i) {
        if (layout.rects[i].contains(pos)) {
            return i;
        }
    }
    return -1;
}

QSize WrappingTabBar::sizeHint() const
{
    // All tabs on one row.
    int width = 0;
    for (int i = 0; i < m_pages.count(); ++i) {
        if (Shown(m_pages, i)) {
            width += TabSize(i).width();
        }
    }
    return {width, RowHeight()};
}

QSize WrappingTabBar::minimumSizeHint() const
{
    // The tabs give way down to the widest one, each then on a row of its own.
    int width = 0;
    for (int i = 0; i < m_pages.count(); ++i) {
        if (Shown(m_pages, i)) {
            width = std::max(width, TabSize(i).width());
        }
    }
    return {width, RowHeight()};
}

bool WrappingTabBar::hasHeightForWidth() const
{
    return true;
}

int WrappingTabBar::heightForWidth(int width) const
{
    return LayOut(width).rows * RowHeight();
}

bool WrappingTabBar::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
        updateGeometry();
        update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void WrappingTabBar::paintEvent(QPaintEvent*)
{
    const Layout layout = LayOut(width());
    QStylePainter painter(this);
    const int current = m_pages.currentIndex();
    // The current tab last, so its raised edges lie over its neighbours'.
    QList<int> order;
    for (int i = 0; i < layout.rects.size(); ++i) {
        if (i != current) {
            order.append(i);
        }
    }
    if (current >= 0) {
        order.append(current);
    }
    for (int i : order) {
        const QRect rect = layout.rects[i];
        if (rect.isEmpty()) {
            continue;
        }
        QStyleOptionTab option;
        option.initFrom(this);
        option.shape = QTabBar::RoundedNorth;
        option.rect = rect;
        option.row = rect.y() / std::max(1, RowHeight());
        option.text = fontMetrics().elidedText(
            m_pages.tabText(i), Qt::ElideRight,
            rect.width() - style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, this),
            Qt::TextShowMnemonic);
        option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
        if (!m_pages.isTabEnabled(i)) {
            option.state &= ~QStyle::State_Enabled;
        }
        if (i == current) {
            option.state |= QStyle::State_Selected;
            if (hasFocus()) {
                // The style marks the focus on the tab, as on a tab bar.
                option.state |= QStyle::State_HasFocus;
            }
        }
        if (i == m_hovered && isEnabled() && m_pages.isTabEnabled(i)) {
            option.state |= QStyle::State_MouseOver;
        }
        // Where the tab stands in its row, for the style's rounded ends.
        const bool first = rect.left() == 0;
        const bool last = rect.right() == width() - 1 || [&] {
            for (int j = 0; j < layout.rects.size(); ++j) {
                if (layout.rects[j].top() == rect.top() && layout.rects[j].left() > rect.left()) {
                    return false;
                }
            }
            return true;
        }();
        option.position = first && last ? QStyleOptionTab::OnlyOneTab
                          : first       ? QStyleOptionTab::Beginning
                          : last        ? QStyleOptionTab::End
                                        : QStyleOptionTab::Middle;
        if (current >= 0 && layout.rects[current].top() == rect.top()) {
            if (layout.rects[current].right() + 1 == rect.left()) {
                option.selectedPosition = QStyleOptionTab::PreviousIsSelected;
            } else if (rect.right() + 1 == layout.rects[current].left()) {
                option.selectedPosition = QStyleOptionTab::NextIsSelected;
            }
        }
        painter.drawControl(QStyle::CE_TabBarTab, option);
    }
}

void WrappingTabBar::mousePressEvent(QMouseEvent* event)
{
    // A tab is chosen on the press, as on a tab bar.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int index = TabAt(event->position().toPoint());
    if (index >= 0 && m_pages.isTabEnabled(index)) {
        m_pages.setCurrentIndex(index);
    }
}

void WrappingTabBar::mouseMoveEvent(QMouseEvent* event)
{
    const int index = TabAt(event->position().toPoint());
    if (index != m_hovered) {
        m_hovered = index;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void WrappingTabBar::leaveEvent(QEvent* event)
{
    m_hovered = -1;
    update();
    QWidget::leaveEvent(event);
}

void WrappingTabBar::Step(int direction)
{
    for (int i = m_pages.currentIndex() + direction; i >= 0 && i < m_pages.count();
         i += direction) {
        if (Shown(m_pages, i) && m_pages.isTabEnabled(i)) {
            m_pages.setCurrentIndex(i);
            return;
        }
    }
}

void WrappingTabBar::keyPressEvent(QKeyEvent* event)
{
    const bool control = event->modifiers() & Qt::ControlModifier;
    if (control && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
        // Ctrl+Tab and Ctrl+Shift+Tab are the page control's own.
        QCoreApplication::sendEvent(&m_pages, event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
        Step(-1);
        break;
    case Qt::Key_Right:
        Step(1);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (!control) {
            event->ignore();
            break;
        }
        Step(event->key() == Qt::Key_PageUp ? -1 : 1);
        break;
    default:
        event->ignore();
        break;
    }
}

} // namespace tessaro::ui
