#pragma once

#include <QString>

#include <initializer_list>

class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QWidget;

// What the setting pages ("鍵管理", "ｱﾙｺﾞﾘｽﾞﾑ", "その他") and the other
// holders of settings share: one raised panel in a scrollable area, check
// boxes and radio groups named after their controls.
namespace tessaro::ui {

// Fills `page` with a scrollable area holding one raised panel, and returns
// the panel for the page's controls.
QWidget* AddRaisedPanel(QWidget* page);

// A check box named `name` showing `text`.
QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& text);

// The items of the radio group `box`, one radio button per text, added to
// `layout` and named after the box ("<box>_0", "<box>_1", ...); the group
// numbers them from 0.
QButtonGroup* MakeRadioItems(QGroupBox* box, QBoxLayout* layout,
                             std::initializer_list<QString> texts);

} // namespace tessaro::ui
