/*
 * Turns controls and dialogs into SettingRow values, each a pair of closures that read the current
 * value and apply a stored one. IntegerRow and StringRow wrap typed functions into the RowValue
 * variant, and the rows for edits, dialogs, radio groups and lists are built on them. The Select
 * and Show functions below do the applying. The closures hold bare pointers, so a row must not be
 * used after its control is gone.
 */
#include "SettingRow.h"

#include "ModalDialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <iterator>

namespace tessaro::ui {

SettingRow IntegerRow(std::string_view name, std::function<int32_t()> current,
                      std::function<void(int32_t)> apply)
{
    // std::get throws std::bad_variant_access when the variant holds another type, so the caller
    // must pass a value that matches the row's RowType.
    return {name, RowType::Integer, [current = std::move(current)] { return RowValue(current()); },
            [apply = std::move(apply)](const RowValue& v) { apply(std::get<int32_t>(v)); }};
}

SettingRow BoolRow(std::string_view name, QAbstractButton* button)
{
    return {name, RowType::Bool, [button] { return RowValue(button->isChecked()); },
            [button](const RowValue& v) { ShowChecked(button, std::get<bool>(v)); }};
}

SettingRow StringRow(std::string_view name, std::function<QString()> current,
                     std::function<void(const QString&)> apply)
{
    return {name, RowType::String,
            [current = std::move(current)] { return RowValue(current().toStdString()); },
            [apply = std::move(apply)](const RowValue& v) {
                apply(QString::fromStdString(std::get<std::string>(v)));
            }};
}

SettingRow TextRow(std::string_view name, QLineEdit* edit)
{
    return StringRow(
        name, [edit] { return edit->text(); }, [edit](const QString& v) { edit->setText(v); });
}

SettingRow DialogRow(std::string_view name, ModalDialog& dialog, bool top)
{
    // The closures copy this pointer; capturing the reference by value would try to copy the
    // dialog itself.
    ModalDialog* d = &dialog;
    return IntegerRow(
        name, [d, top] { return top ? d->Top() : d->Left(); },
        [d, top](int32_t v) { top ? d->SetTop(v) : d->SetLeft(v); });
}

SettingRow RadioGroupRow(std::string_view name, QButtonGroup* group)
{
    // checkedId() is -1 when no item is chosen, and SelectRadioItem takes -1 back as no choice.
    return IntegerRow(
        name, [group] { return group->checkedId(); },
        [group](int32_t v) { SelectRadioItem(group, v); });
}

SettingRow ComboRow(std::string_view name, QComboBox* combo)
{
    return IntegerRow(
        name, [combo] { return combo->currentIndex(); },
        [combo](int32_t v) { SelectComboItem(combo, v); });
}

// Relies on the ids running from 0 without gaps, as MakeRadioItems assigns them. With three items,
// an index of 7 becomes 2.
void SelectRadioItem(QButtonGroup* group, int32_t index)
{
    const QList<QAbstractButton*> buttons = group->buttons();
    if (buttons.isEmpty()) {
        return;
    }
    if (index >= int32_t(buttons.size())) {
        index = int32_t(buttons.size()) - 1;
    }
    if (index >= 0) {
        group->button(index)->setChecked(true); // toggled: the handlers run
        return;
    }
    if (QAbstractButton* checked = group->checkedButton()) {
        // An exclusive group does not let its checked button be cleared, so exclusivity is lifted
        // for that one call.
        group->setExclusive(false);
        checked->setChecked(false);
        group->setExclusive(true);
    }
}

void SetRadioButton(QRadioButton* button, bool checked)
{
    // Only clearing a button that is checked needs the detour below; auto-exclusive siblings would
    // otherwise keep it checked.
    if (checked || !button->isChecked()) {
        button->setChecked(checked);
        return;
    }
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(true);
}

void ShowChecked(QAbstractButton* button, bool checked)
{
    if (auto* radio = qobject_cast<QRadioButton*>(button)) {
        SetRadioButton(radio, checked);
    } else {
        button->setChecked(checked); // toggled: the handler runs
    }
}

void SelectComboItem(QComboBox* combo, int32_t index)
{
    // With four entries, 0 to 3 are taken, while 4 or -5 becomes -1, the same value ComboRow reads
    // when nothing is chosen.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? int(index) : -1);
}

void AppendRows(SettingRows& rows, SettingRows more)
{
    // `more` is the function's own copy, so its rows can be moved out, closures included.
    rows.insert(rows.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
}

} // namespace tessaro::ui
