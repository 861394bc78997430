#pragma once

#include <QList>
#include <QRect>
#include <QWidget>

class QTabWidget;

// The tabs of a page control laid out in rows: as many tabs in a row as fit
// the width, the row of the current tab placed last, next to the page. The
// page control's own tab bar is hidden; this bar follows its current page
// both ways and is painted with the style's tabs.
namespace tessaro::ui {

class WrappingTabBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WrappingTabBar)
public:
    // Hides the tab bar of `pages` and takes its place.
    explicit WrappingTabBar(QTabWidget& pages, QWidget* parent = nullptr);

    // Where tab `index` lies at the current width; empty for a hidden tab.
    QRect TabRect(int index) const;
    // The number of rows the tabs take at the current width.
    int RowCount() const;
    // The tab under `pos`, or -1.
    int TabAt(const QPoint& pos) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Layout
    {
        QList<QRect> rects; // one per tab; empty for a hidden tab
        int rows = 0;
    };

    // The natural size of tab `index`, as the style draws it.
    QSize TabSize(int index) const;
    int RowHeight() const;
    Layout LayOut(int width) const;
    void Step(int direction);

    QTabWidget& m_pages;
    int m_hovered = -1;
};

} // namespace tessaro::ui
