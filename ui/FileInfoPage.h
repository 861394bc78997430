#pragma once

#include "container/registration/FileInfo.h"

#include <QWidget>

class QGridLayout;
class QFrame;
class QHBoxLayout;
class QLineEdit;
class QPlainTextEdit;

// The page "ﾌｧｲﾙ情報": what the container header of one registered file
// says. A read-only view, rebuilt from the texts the core describes.
namespace tessaro::ui {

class FileInfoPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileInfoPage)
public:
    explicit FileInfoPage(QWidget* parent = nullptr);

    // Shows `texts` (all but the path, which lives under the list).
    void Show(const container::FileInfoTexts& texts);

    // The field named `objectName` (tests, accessibility).
    QString FieldText(const QString& objectName) const;

private:
    QLineEdit* AddField(const char* objectName, const QString& accessibleName, bool centred,
                        bool fixedPitch = false);
    // The parts of the page's layout, from the top down.
    QGridLayout* TimesLayout(QLineEdit* ownerName);
    QHBoxLayout* BoxesLayout(QLineEdit* fOwnerName, QLineEdit* fComment);
    QFrame* CipherBox();

    QLineEdit* m_fileName;
    QLineEdit* m_fileSize;
    QPlainTextEdit* m_timeStamp;
    QLineEdit* m_attrib;
    QLineEdit* m_ver;
    QLineEdit* m_keyCheck;
    QLineEdit* m_fFileName;
    QLineEdit* m_feal;
    QLineEdit* m_des;
    QLineEdit* m_idea;
    QLineEdit* m_multi2;
    QLineEdit* m_chain;
};

} // namespace tessaro::ui
