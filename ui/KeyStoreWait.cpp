#include "KeyStoreWait.h"

#include <QProgressDialog>
#include <QWidget>

namespace tessaro::ui {

KeyStoreWait::KeyStoreWait(QWidget& window) : m_window(window)
{
    m_delay.setSingleShot(true);
    QObject::connect(&m_delay, &QTimer::timeout, [this] { ShowBox(); });
}

KeyStoreWait::~KeyStoreWait()
{
    delete m_box;
}

void KeyStoreWait::Begin(std::function<void()> giveUp)
{
    m_giveUp = std::move(giveUp);
    // No click or key reaches the window while the store works: the close
    // under way decides what happens to it.
    m_wasEnabled = m_window.isEnabled();
    m_window.setEnabled(false);
    m_delay.start(kBoxDelayMs);
}

void KeyStoreWait::End()
{
    m_delay.stop();
    if (m_box) {
        m_box->hide();
        m_box->deleteLater();
        m_box = nullptr;
    }
    m_window.setEnabled(m_wasEnabled);
    m_giveUp = nullptr;
}

void KeyStoreWait::ShowBox()
{
    // A window of its own: as a child of the disabled window it would be
    // disabled too.
    auto* box = new QProgressDialog(nullptr);
    box->setObjectName(QStringLiteral("KeyStoreWait"));
    box->setWindowTitle(QStringLiteral("Tessaro"));
    box->setLabelText(
        QStringLiteral("鍵(ﾃｷｽﾄ)を鍵の保存先に保存しています．\n"
                       "鍵の保存先がﾊﾟｽﾜｰﾄﾞを求めているときは，その画面で答えてください．"));
    box->setCancelButtonText(QStringLiteral("中止"));
    box->setRange(0, 0); // no end known: a busy bar
    box->setMinimumDuration(0);
    box->setAutoClose(false);
    box->setAutoReset(false);
    box->setWindowModality(Qt::NonModal);
    QObject::connect(box, &QProgressDialog::canceled, box, [this] {
        if (m_giveUp) {
            m_giveUp();
        }
    });
    m_box = box;
    box->adjustSize();
    box->move(m_window.frameGeometry().center() - box->rect().center());
    box->show();
}

} // namespace tessaro::ui
