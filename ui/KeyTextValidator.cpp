#include "KeyTextValidator.h"

#include "Fonts.h"
#include "Text.h"

#include "container/QavHeader.h"
#include "platform/Cp932.h"
#include "platform/SecretText.h"

#include <QLineEdit>

namespace tessaro::ui {
namespace {

} // namespace

QValidator::State KeyTextValidator::validate(QString& input, int&) const
{
    std::string utf8 = ToUtf8(input);
    bool lossless = true;
    std::string cp932 = platform::Utf8ToCp932(utf8, &lossless);
    const bool fits = lossless && cp932.size() <= container::kKeyTextBytes;
    platform::ClearSecret(utf8);
    platform::ClearSecret(cp932);
    return fits ? Acceptable : Invalid;
}

void MakeKeyTextEdit(QLineEdit* edit)
{
    edit->setValidator(new KeyTextValidator(edit));
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42; color: black;"));
    edit->setFont(FixedFont());
    edit->setMaxLength(int(container::kKeyTextBytes));
}

} // namespace tessaro::ui
