#pragma once

#include <QWidget>

// The pages "鍵管理", "ｱﾙｺﾞﾘｽﾞﾑ" and "その他" of the main page control. They
// hold the key, the ciphers and the output settings; their controls come
// with the Execute command.
namespace tessaro::ui {

class SettingPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingPage)
public:
    SettingPage(const QString& objectName, QWidget* parent = nullptr);
};

} // namespace tessaro::ui
