#include "SettingPages.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tessaro::ui {

QWidget* AddRaisedPanel(QWidget* page)
{
    auto* area = new QScrollArea(page);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* panel = new QFrame(area);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    area->setWidget(panel);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(area);
    return panel;
}

} // namespace tessaro::ui
