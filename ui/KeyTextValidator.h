#pragma once

#include <QValidator>

class QLineEdit;

// What the key text edits accept: at most 32 bytes in code page 932 (a
// double-byte character counts 2), and only characters code page 932 can
// hold, since the key material is made from those bytes.
namespace tessaro::ui {

class KeyTextValidator final : public QValidator
{
    Q_OBJECT
public:
    explicit KeyTextValidator(QObject* parent = nullptr) : QValidator(parent) {}
    State validate(QString& input, int& position) const override;
};

// Makes `edit` a key text edit: the validator, "*" for every character, the
// fixed-pitch font in black.
void MakeKeyTextEdit(QLineEdit* edit);

} // namespace tessaro::ui
