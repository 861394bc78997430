#pragma once

#include "SettingRow.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The options of a page or dialog in one table: one row per option names its
// control, the field of the page's values that holds it, and the name it is
// kept under between runs. From the table a page takes its values back and
// shows them (in the table's order, as the user's own changes would), locks
// its controls during a scan or a run, and builds the rows of the settings
// kept between runs (ui/SettingRow.h). A row may also be a control that is
// only locked with the options (a group box, a label, a button), placed where
// the page locks it.
namespace tessaro::ui {

// Whether a page locks an option's control during a scan or a run.
enum class Lock : bool
{
    No,
    Yes,
};

// A file or directory path between an edit and a field holding its bytes as
// the file system takes them.
std::string PathBytes(const QLineEdit* edit);
void ShowPathBytes(QLineEdit* edit, const std::string& bytes);

// One row of the table of a page whose values are `Values`. A field may be
// one of a base of `Values` (the run's settings the page holds).
template <class Values> struct OptionRow
{
    // The value kept between runs; no name when the option is not kept.
    SettingRow stored;
    // Locked during a scan or a run; none when not.
    QWidget* locked = nullptr;
    // The control's state into its field.
    std::function<void(Values&)> take;
    // The field into the control, as the user's own change would be.
    std::function<void(const Values&)> show;

    // A check box or radio button and its field; a radio button cleared on
    // its own leaves its sibling alone.
    template <class Owner>
    static OptionRow Button(std::string_view name, QAbstractButton* button, bool Owner::*field,
                            Lock lock = Lock::Yes)
    {
        return {name.empty() ? SettingRow{} : BoolRow(name, button),
                lock == Lock::Yes ? button : nullptr,
                [button, field](Values& v) { v.*field = button->isChecked(); },
                [button, field](const Values& v) { ShowChecked(button, v.*field); }};
    }

    // A radio group (the items `items` of the group box `box`) and its
    // field, the index of the chosen item; the box is what the page locks.
    template <class Item, class Owner>
    static OptionRow Radio(std::string_view name, QGroupBox* box, QButtonGroup* items,
                           Item Owner::*field)
    {
        return {name.empty() ? SettingRow{} : RadioGroupRow(name, items), box,
                [items, field](Values& v) { v.*field = Item(items->checkedId()); },
                [items, field](const Values& v) { SelectRadioItem(items, int32_t(v.*field)); }};
    }

    // A list and its field, the index of the chosen entry.
    template <class Owner>
    static OptionRow Combo(std::string_view name, QComboBox* combo, int Owner::*field,
                           Lock lock = Lock::Yes)
    {
        return {name.empty() ? SettingRow{} : ComboRow(name, combo),
                lock == Lock::Yes ? combo : nullptr,
                [combo, field](Values& v) { v.*field = combo->currentIndex(); },
                [combo, field](const Values& v) { SelectComboItem(combo, v.*field); }};
    }

    // An edit holding a path and its field (PathBytes); kept between runs
    // as the edit's text.
    template <class Owner>
    static OptionRow Path(std::string_view name, QLineEdit* edit, std::string Owner::*field,
                          Lock lock = Lock::Yes)
    {
        return {name.empty() ? SettingRow{} : TextRow(name, edit),
                lock == Lock::Yes ? edit : nullptr,
                [edit, field](Values& v) { v.*field = PathBytes(edit); },
                [edit, field](const Values& v) { ShowPathBytes(edit, v.*field); }};
    }

    // An edit holding a text and its field, in UTF-8.
    template <class Owner>
    static OptionRow Text(std::string_view name, QLineEdit* edit, std::string Owner::*field,
                          Lock lock = Lock::Yes)
    {
        return {
            name.empty() ? SettingRow{} : TextRow(name, edit), lock == Lock::Yes ? edit : nullptr,
            [edit, field](Values& v) { v.*field = edit->text().toStdString(); },
            [edit, field](const Values& v) { edit->setText(QString::fromStdString(v.*field)); }};
    }

    // A control that holds no option and is locked with the options.
    static OptionRow Locked(QWidget* control) { return {SettingRow{}, control, {}, {}}; }
};

template <class Values> using OptionRows = std::vector<OptionRow<Values>>;

// The values the controls of `rows` show.
template <class Values> Values TakeValues(const OptionRows<Values>& rows)
{
    Values values;
    for (const OptionRow<Values>& row : rows) {
        if (row.take) {
            row.take(values);
        }
    }
    return values;
}

// Shows `values` in the controls of `rows`, in their order.
template <class Values> void ShowValues(const OptionRows<Values>& rows, const Values& values)
{
    for (const OptionRow<Values>& row : rows) {
        if (row.show) {
            row.show(values);
        }
    }
}

// Locks (or unlocks) the controls of `rows` that a scan or a run locks, in
// their order.
template <class Values> void LockControls(const OptionRows<Values>& rows, bool locked)
{
    for (const OptionRow<Values>& row : rows) {
        if (row.locked) {
            row.locked->setEnabled(!locked);
        }
    }
}

// The rows of `rows` kept between runs, in their order.
template <class Values> SettingRows StoredRows(const OptionRows<Values>& rows)
{
    SettingRows stored;
    for (const OptionRow<Values>& row : rows) {
        if (!row.stored.name.empty()) {
            stored.push_back(row.stored);
        }
    }
    return stored;
}

} // namespace tessaro::ui
