/*
 * Builds widgets that setting pages have in common. Parents own what is made here, so callers hold
 * plain pointers and delete nothing.
 */
#include "SettingPages.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QRadioButton>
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
    // The layout is installed on `page` itself, so `page` must not have one yet; the returned
    // panel comes without a layout.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(area);
    return panel;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& text)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QButtonGroup* MakeRadioItems(QGroupBox* box, QBoxLayout* layout,
                             std::initializer_list<QString> texts)
{
    auto* group = new QButtonGroup(box);
    int id = 0;
    for (const QString& text : texts) {
        auto* item = new QRadioButton(text, box);
        item->setObjectName(box->objectName() + QStringLiteral("_%1").arg(id));
        // The explicit id makes checkedId() equal the position in `texts`; ids that QButtonGroup
        // assigns itself are negative.
        group->addButton(item, id++);
        layout->addWidget(item);
    }
    return group;
}

} // namespace tessaro::ui
