#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QRadioButton;

// One value of the settings the window keeps between runs (ui/WindowSettings.h):
// its registry name and type, how the save takes it from the controls and how
// the load gives it back to them. Each page and dialog builds the rows of its
// own controls; a value is applied as the user's own change would be, so the
// handlers of a check box, radio button or list run.
namespace tessaro::ui {

class ModalDialog;

enum class RowType
{
    Integer,
    Bool,
    String,
};

using RowValue = std::variant<int32_t, bool, std::string>;

struct SettingRow
{
    std::string_view name;
    RowType type;
    std::function<RowValue()> current;
    std::function<void(const RowValue&)> apply;
};

using SettingRows = std::vector<SettingRow>;

SettingRow IntegerRow(std::string_view name, std::function<int32_t()> current,
                      std::function<void(int32_t)> apply);
// A check box or radio button: a radio button cleared on its own leaves its
// sibling alone.
SettingRow BoolRow(std::string_view name, QAbstractButton* button);
SettingRow StringRow(std::string_view name, std::function<QString()> current,
                     std::function<void(const QString&)> apply);
// The text of an edit.
SettingRow TextRow(std::string_view name, QLineEdit* edit);
// A dialog's outer left (`top` false) or top.
SettingRow DialogRow(std::string_view name, ModalDialog& dialog, bool top);
// The item index of a radio group, taken back as SelectRadioItem does.
SettingRow RadioGroupRow(std::string_view name, QButtonGroup* group);
// The chosen entry of a list, taken back as SelectComboItem does.
SettingRow ComboRow(std::string_view name, QComboBox* combo);

// A radio group's item as the old control took it: an index at or beyond the
// count selects the last item, -1 or below selects none.
void SelectRadioItem(QButtonGroup* group, int32_t index);
// A radio button set or cleared on its own: set, it clears its sibling and
// runs its handler; cleared, it leaves its sibling alone (so both may be off).
void SetRadioButton(QRadioButton* button, bool checked);
// A check box set or cleared, or a radio button as SetRadioButton does it.
void ShowChecked(QAbstractButton* button, bool checked);
// A list entry within the list; anything else selects none.
void SelectComboItem(QComboBox* combo, int32_t index);

// Appends `more` to `rows`.
void AppendRows(SettingRows& rows, SettingRows more);

} // namespace tessaro::ui
