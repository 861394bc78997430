/*
 * Refuses input that would make a key text unfit, and sets up the masked edit that uses this
 * check.
 */
#include "KeyTextValidator.h"

#include "Fonts.h"
#include "Text.h"

#include "base/SecretText.h"
#include "container/job/JobSettings.h"

#include <QLineEdit>

namespace tessaro::ui {
QValidator::State KeyTextValidator::validate(QString& input, int&) const
{
    std::string utf8 = ToUtf8(input);
    const bool fits = container::KeyTextFits(utf8);
    base::ClearSecret(utf8);
    // Never Intermediate, so QLineEdit undoes an unfit change at once.
    return fits ? Acceptable : Invalid;
}

void MakeKeyTextEdit(QLineEdit* edit)
{
    edit->setValidator(new KeyTextValidator(edit));
    edit->setEchoMode(QLineEdit::Password);
    // Every character shown as "*"; the colours are the theme's.
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    edit->setFont(FixedFont());
    // Counts UTF-16 units, not bytes, so double-byte text within this limit can still fail the
    // validator.
    edit->setMaxLength(int(container::kKeyTextBytes));
}

} // namespace tessaro::ui
