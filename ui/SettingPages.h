#pragma once

class QWidget;

// The setting pages ("鍵管理", "ｱﾙｺﾞﾘｽﾞﾑ", "その他") hold their controls on
// one raised panel in a scrollable area.
namespace tessaro::ui {

// Fills `page` with a scrollable area holding one raised panel, and returns
// the panel for the page's controls.
QWidget* AddRaisedPanel(QWidget* page);

} // namespace tessaro::ui
