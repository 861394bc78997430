/*
 * Builds a page of read-only fields and fills them from one set of header texts. The constructor
 * creates the fields, lets three helpers arrange them in grids and framed boxes, stacks the
 * results and shows the cleared texts. Later calls of Show rewrite the same widgets in place, and
 * FieldText reads one back by its object name. Fields that stay empty and disabled are mostly
 * locals, handed to the helper that places them.
 */
#include "FileInfoPage.h"

#include "AppHints.h"
#include "Fonts.h"
#include "Text.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tessaro::ui {
namespace {

// A framed box: a thin sunken frame, no room for a title.
QFrame* Box(QWidget* parent)
{
    auto* box = new QFrame(parent);
    box->setFrameShape(QFrame::StyledPanel);
    box->setFrameShadow(QFrame::Sunken);
    return box;
}

// The label starts without a parent: it gets one, and with it an owner, once its layout belongs to
// a widget. `buddy` may be null, for a caption with no field of its own.
QLabel* Label(const QString& text, QWidget* buddy, bool enabled = true)
{
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    label->setEnabled(enabled);
    return label;
}

} // namespace

// Makes a field as a child of the page, without placing it. The object name is the key FieldText
// searches by, so it has to be unique on the page and plain Latin-1.
QLineEdit* FileInfoPage::AddField(const char* objectName, const QString& accessibleName,
                                  bool centred, bool fixedPitch)
{
    auto* field = new QLineEdit(this);
    field->setObjectName(QString::fromLatin1(objectName));
    field->setAccessibleName(accessibleName);
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);
    if (centred) {
        field->setAlignment(Qt::AlignCenter);
    }
    // The font has to be set before the height below, which is measured from it.
    if (fixedPitch) {
        field->setFont(FixedFont());
    }
    // One line of text in a thin frame: the page holds many rows in its
    // fixed band, and fields of the style's own height would leave the
    // labels beside them too little room for their text.
    field->setFixedHeight(QFontMetrics(field->font()).height() + 4);
    return field;
}

FileInfoPage::FileInfoPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tsQavInfo"));
    // The members are filled before any layout helper runs, since the helpers use them as buddies
    // and as cell contents.
    m_fileName = AddField("MemoFileName", QStringLiteral("元ﾌｧｲﾙのﾌｧｲﾙ名"), false);
    SetHint(m_fileName, QStringLiteral("元ﾌｧｲﾙのﾌｧｲﾙ名"), false);
    m_fileSize = AddField("MemoFileSize", QStringLiteral("ﾌｧｲﾙｻｲｽﾞ"), true, true);
    m_timeStamp = new QPlainTextEdit(this);
    m_timeStamp->setObjectName(QStringLiteral("MemoTimeStamp"));
    m_timeStamp->setAccessibleName(QStringLiteral("変更日時"));
    m_timeStamp->setReadOnly(true);
    m_timeStamp->setFocusPolicy(Qt::NoFocus);
    m_timeStamp->setFont(FixedFont());
    m_timeStamp->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_timeStamp->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Two lines of text and 8 pixels for the frame and margins: a line spacing of 14 gives 2 * 14
    // + 8 = 36.
    m_timeStamp->setFixedHeight(2 * QFontMetrics(FixedFont()).lineSpacing() + 8);
    m_attrib = AddField("MemoAttrib", QStringLiteral("属性"), true);
    m_attrib->setEnabled(false);
    // Kept only as a local: nothing writes to this field after it is built, so only its place in
    // the layout matters.
    auto* ownerName = AddField("EditOwnerName", QStringLiteral("ｵｰﾅｰ名"), false);
    ownerName->setEnabled(false);
    m_ver = AddField("MemoVer", QStringLiteral("ﾍｯﾀﾞ形式"), true);
    m_keyCheck = AddField("MemoKeyCheck", QStringLiteral("鍵検査"), true);
    m_fFileName = AddField("MemoFFileName", QStringLiteral("ﾌｧｲﾙ名"), true);
    auto* fOwnerName = AddField("MemoFOwernerName", QStringLiteral("ｵｰﾅ名"), true);
    fOwnerName->setEnabled(false);
    auto* fComment = AddField("MemoFComment", QStringLiteral("ｺﾒﾝﾄ"), true);
    fComment->setEnabled(false);
    m_feal = AddField("MemoFeal", QStringLiteral("FEAL 段数"), true);
    m_des = AddField("MemoDes", QStringLiteral("DES 段数"), true);
    m_idea = AddField("MemoIdea", QStringLiteral("IDEA 段数"), true);
    m_multi2 = AddField("MemoMulti2", QStringLiteral("Resv 段数"), true);
    // Disabled like the unused fields, yet it is a member, because Show still writes its text.
    m_multi2->setEnabled(false);
    m_chain = AddField("MemoChain", QStringLiteral("連鎖"), true);

    QGridLayout* times = TimesLayout(ownerName);
    QHBoxLayout* boxes = BoxesLayout(fOwnerName, fComment);
    QFrame* cipherBox = CipherBox();

    // Giving the page to the outer layout installs it there. The inner layouts added below then
    // belong to it, and their parentless labels become children of the page.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(2);
    layout->addWidget(m_fileName);
    layout->addLayout(times);
    layout->addLayout(boxes);
    layout->addWidget(cipherBox);
    // The stretch takes up spare height, so the rows stay together at the top when the page grows.
    layout->addStretch(1);

    Show(container::ClearedFileInfo());
}

// Grid of three columns: captions, fields, and the attributes box. The returned layout has no
// owner until the constructor adds it to the page's layout.
QGridLayout* FileInfoPage::TimesLayout(QLineEdit* ownerName)
{
    // Sizes and times, with the attributes box at the right of the time.
    auto* times = new QGridLayout;
    times->setHorizontalSpacing(4);
    times->setVerticalSpacing(1);
    times->addWidget(Label(QStringLiteral("ﾌｧｲﾙｻｲｽﾞ"), m_fileSize), 0, 0);
    times->addWidget(m_fileSize, 0, 1);
    times->addWidget(Label(QStringLiteral("変更日時"), m_timeStamp), 1, 0, Qt::AlignTop);
    // Spans rows 1 to 3, so the one field stands beside the three date captions.
    times->addWidget(m_timeStamp, 1, 1, 3, 1, Qt::AlignTop);
    // No buddy: this time and the next have captions of their own but share the field above.
    times->addWidget(Label(QStringLiteral("作成日時"), nullptr, false), 2, 0);
    times->addWidget(Label(QStringLiteral("ｱｸｾｽ日時"), nullptr, false), 3, 0);
    auto* attribBox = Box(this);
    auto* attribLayout = new QVBoxLayout(attribBox);
    attribLayout->setContentsMargins(3, 1, 3, 2);
    attribLayout->setSpacing(1);
    attribLayout->addWidget(Label(QStringLiteral("属性"), m_attrib, false));
    attribLayout->addWidget(m_attrib);
    // Rows 1 to 3 again, in column 2, which puts the box to the right of the date field.
    times->addWidget(attribBox, 1, 2, 3, 1);
    times->addWidget(Label(QStringLiteral("ｵｰﾅｰ名"), ownerName, false), 4, 0);
    // Two columns wide, so the field runs on under the attributes box.
    times->addWidget(ownerName, 4, 1, 1, 2);
    return times;
}

QHBoxLayout* FileInfoPage::BoxesLayout(QLineEdit* fOwnerName, QLineEdit* fComment)
{
    // Two framed boxes side by side: format and stored fields.
    auto* formatBox = Box(this);
    auto* formatLayout = new QGridLayout(formatBox);
    formatLayout->setContentsMargins(3, 2, 3, 2);
    formatLayout->setSpacing(1);
    formatLayout->addWidget(Label(QStringLiteral("ﾍｯﾀﾞ形式"), m_ver), 0, 0);
    formatLayout->addWidget(m_ver, 0, 1);
    formatLayout->addWidget(Label(QStringLiteral("鍵検査"), m_keyCheck), 1, 0);
    formatLayout->addWidget(m_keyCheck, 1, 1);
    auto* storedBox = Box(this);
    auto* storedLayout = new QGridLayout(storedBox);
    storedLayout->setContentsMargins(3, 2, 3, 2);
    storedLayout->setSpacing(1);
    storedLayout->addWidget(Label(QStringLiteral("ﾌｧｲﾙ名"), m_fFileName), 0, 0);
    storedLayout->addWidget(m_fFileName, 0, 1);
    storedLayout->addWidget(Label(QStringLiteral("ｵｰﾅ名"), fOwnerName, false), 1, 0);
    storedLayout->addWidget(fOwnerName, 1, 1);
    storedLayout->addWidget(Label(QStringLiteral("ｺﾒﾝﾄ"), fComment, false), 2, 0);
    storedLayout->addWidget(fComment, 2, 1);
    auto* boxes = new QHBoxLayout;
    boxes->setSpacing(3);
    // Both boxes have stretch 1 and share the width. Aligned to the top, this one keeps the height
    // of its two rows instead of growing to match the three rows beside it.
    boxes->addWidget(formatBox, 1, Qt::AlignTop);
    boxes->addWidget(storedBox, 1);
    return boxes;
}

QFrame* FileInfoPage::CipherBox()
{
    // The ciphers and the chaining mode.
    auto* cipherBox = Box(this);
    auto* cipherLayout = new QGridLayout(cipherBox);
    cipherLayout->setContentsMargins(3, 2, 3, 2);
    cipherLayout->setSpacing(1);
    cipherLayout->addWidget(new QLabel(QStringLiteral("暗号")), 0, 0);
    cipherLayout->addWidget(new QLabel(QStringLiteral("段数")), 1, 0);
    const std::pair<const char*, QLineEdit*> ciphers[] = {
        {"FEAL", m_feal}, {"DES", m_des}, {"IDEA", m_idea}, {"Resv", m_multi2}};
    // Column 0 holds the two row captions, so the ciphers start at 1: "DES", second in the table,
    // gets its name at row 0, column 2 and its field at row 1, column 2.
    int column = 1;
    for (const auto& [name, field] : ciphers) {
        // The label is greyed for the one field that the constructor disabled.
        auto* label = Label(QString::fromLatin1(name), field, field != m_multi2);
        label->setAlignment(Qt::AlignCenter);
        cipherLayout->addWidget(label, 0, column);
        cipherLayout->addWidget(field, 1, column);
        ++column;
    }
    cipherLayout->addWidget(Label(QStringLiteral("連鎖"), m_chain), 2, 0);
    cipherLayout->addWidget(m_chain, 2, 1);
    return cipherBox;
}

// Writes every field kept as a member, so nothing of the file shown before is left behind.
void FileInfoPage::Show(const container::FileInfoTexts& texts)
{
    m_fileName->setText(ToQString(texts.MemoFileName));
    m_fileSize->setText(ToQString(texts.MemoFileSize));
    m_timeStamp->setPlainText(ToQString(texts.MemoTimeStamp));
    // Cleared whatever `texts` holds; the attributes field never shows a value.
    m_attrib->clear();
    m_ver->setText(ToQString(texts.MemoVer));
    m_keyCheck->setText(ToQString(texts.MemoKeyCheck));
    m_fFileName->setText(ToQString(texts.MemoFFileName));
    m_feal->setText(ToQString(texts.MemoFeal));
    m_des->setText(ToQString(texts.MemoDes));
    m_idea->setText(ToQString(texts.MemoIdea));
    m_multi2->setText(ToQString(texts.MemoMulti2));
    m_chain->setText(ToQString(texts.MemoChain));
}

// Placing a field in a framed box makes it a child of that box, so this relies on findChild
// searching all levels below the page. An unknown name gives a null string, which isEmpty() cannot
// tell from an empty field.
QString FileInfoPage::FieldText(const QString& objectName) const
{
    if (const auto* edit = findChild<QLineEdit*>(objectName)) {
        return edit->text();
    }
    // The time stamp is the one field that is not a QLineEdit, hence the second search.
    if (const auto* memo = findChild<QPlainTextEdit*>(objectName)) {
        return memo->toPlainText();
    }
    return {};
}

} // namespace tessaro::ui
