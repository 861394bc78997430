#include "SettingPages.h"

namespace tessaro::ui {

SettingPage::SettingPage(const QString& objectName, QWidget* parent) : QWidget(parent)
{
    setObjectName(objectName);
}

} // namespace tessaro::ui
