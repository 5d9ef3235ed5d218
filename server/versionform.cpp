/*
 * A frameless banner window that shows at start, hides itself after a delay when a tray icon
 * exists, and holds the menu whose entries emit signals for other windows to act on. FormCreate
 * must run after the constructor: it sets the window flags and creates either the tray icon or,
 * without a notification area, a menu button and a right-click menu on the window, then starts the
 * hide timer. A close is refused unless closeServer has set m_closing, so only the exit entry or a
 * direct closeServer call ends the server through serverClosing.
 */
#include "versionform.h"

#include "common/messenger.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A water drop on blue: the icon of the tray and of the windows.
QPixmap dropPicture()
{
    QPixmap pm(32, 32);
    // Filled transparent first, so the corners outside the rounded square stay see-through.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1e, 0x6f, 0xc8));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(0, 0, 32, 32, 6, 6);
    QPainterPath drop;
    // The drop runs from its tip at (16,4) down the right side to (26,21), then along the lower
    // half of the circle centred at (16,21) with radius 10 to (6,21), then back up to the tip;
    // start angle 0 is the circle's right end and the negative sweep turns through the bottom.
    drop.moveTo(16, 4);
    drop.cubicTo(24, 14, 26, 18, 26, 21);
    drop.arcTo(6, 11, 20, 20, 0, -180);
    drop.cubicTo(6, 18, 8, 14, 16, 4);
    p.setBrush(Qt::white);
    p.drawPath(drop);
    return pm;
}

} // namespace

TForm1::TForm1(bool trayAvailable, int hideAfterMs, QWidget *parent)
    : QWidget(parent), m_trayAvailable(trayAvailable)
{
    setWindowTitle(QStringLiteral("服务器"));
    Image2 = dropPicture();
    setWindowIcon(QIcon(Image2));

    Label1 = new QLabel(QStringLiteral("岚溪水费收费系统服务器"), this);
    QFont banner = Label1->font();
    banner.setPointSize(banner.pointSize() + 6);
    banner.setBold(true);
    Label1->setFont(banner);
    Label1->setAlignment(Qt::AlignCenter);
    Label2 = new QLabel(QStringLiteral("软件版本:1.10"), this);
    Label2->setAlignment(Qt::AlignRight);
    auto *box = new QVBoxLayout(this);
    box->addWidget(Label1);
    box->addWidget(Label2);

    Menu1 = new QMenu(this);
    N1 = Menu1->addAction(QStringLiteral("显示主窗口"), this, [this] { N1Click(); });
    SQL1 = Menu1->addAction(QStringLiteral("SQL参数设置"), this, [this] { SQL1Click(); });
    Menu1->addSeparator();
    N3 = Menu1->addAction(QStringLiteral("备份数据库"), this, [this] { N3Click(); });
    N5 = Menu1->addAction(QStringLiteral("还原数据库"), this, [this] { N5Click(); });
    Menu1->addSeparator();
    N2 = Menu1->addAction(QStringLiteral("版本"), this, [this] { N2Click(); });
    N7 = Menu1->addAction(QStringLiteral("退出"), this, [this] { N7Click(); });

    Timer1 = new QTimer(this);
    // Single shot: the window hides once after FormCreate; a later show through N2 lasts until it
    // is clicked or closed.
    Timer1->setSingleShot(true);
    Timer1->setInterval(hideAfterMs);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TForm1::FormCreate()
{
    // No title bar, a thin border.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // The selector names this class, and WA_StyledBackground is needed for a plain QWidget
    // subclass to paint its style-sheet border.
    setStyleSheet(QStringLiteral("TForm1 { border: 1px solid #5a6f8a; }"));
    setAttribute(Qt::WA_StyledBackground);
    resize(360, 120);

    // The choice is made once from the constructor argument; hasTray later tests TrayIcon, which
    // only this branch sets.
    if (m_trayAvailable) {
        TrayIcon = new QSystemTrayIcon(QIcon(Image2), this);
        TrayIcon->setToolTip(QStringLiteral("岚溪软件-水费收费系统服务器"));
        TrayIcon->setContextMenu(Menu1);
        connect(TrayIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason r) { trayActivated(int(r)); });
        TrayIcon->show();
    } else {
        // Without a notification area the menu lives on this window, which
        // therefore stays on screen.
        MenuButton = new QPushButton(QStringLiteral("菜单"), this);
        MenuButton->setMenu(Menu1);
        // layout() is the vertical box built in the constructor, so the button goes below the
        // version label.
        layout()->addWidget(MenuButton);
        setContextMenuPolicy(Qt::CustomContextMenu);
        connect(this, &QWidget::customContextMenuRequested, this,
                [this](const QPoint &pos) { Menu1->popup(mapToGlobal(pos)); });
    }
    // Started in both branches, but Timer1Timer hides the window only with a tray, so without one
    // the window stays up.
    Timer1->start();
}

void TForm1::trayActivated(int reason)
{
    try {
        // A left press opens the menu too; a right press opens it through the
        // icon's context menu.
        if (reason == QSystemTrayIcon::Trigger) {
            if (isVisible())
                activateWindow();
            // The menu opens at the cursor whether or not the window is visible; activateWindow
            // applies only when it is.
            Menu1->popup(QCursor::pos());
        }
    } catch (...) {
    }
}

void TForm1::Timer1Timer()
{
    Timer1->stop();
    if (hasTray())
        hide();
}

void TForm1::Label1Click()
{
    if (hasTray())
        hide();
}

void TForm1::mousePressEvent(QMouseEvent *e)
{
    // Any left press on the window, banner included, counts as Label1Click, which hides only when
    // a tray exists; the base handler still runs.
    if (e->button() == Qt::LeftButton)
        Label1Click();
    QWidget::mousePressEvent(e);
}

void TForm1::N1Click()
{
    emit showServiceWindow();
}

void TForm1::SQL1Click()
{
    emit openSettings();
}

void TForm1::N3Click()
{
    emit openBackup();
}

void TForm1::N5Click()
{
    emit openRestore();
}

void TForm1::N2Click()
{
    // Shows and raises the window again; Timer1 is not restarted, so it stays until clicked.
    show();
    raise();
}

void TForm1::N7Click()
{
    // Only an explicit No keeps the server running; any other answer closes it.
    if (messenger().show(QStringLiteral("提示"), Messenger::Icon::Information, QStringLiteral("你确定要退出吗?"),
                         Messenger::Yes | Messenger::No, Messenger::Yes)
        == Messenger::No)
        return;
    closeServer();
}

void TForm1::closeServer()
{
    // Set before close() so that closeEvent accepts; the tray icon is hidden first.
    m_closing = true;
    if (TrayIcon)
        TrayIcon->hide();
    close();
}

void TForm1::closeEvent(QCloseEvent *e)
{
    if (!m_closing) {
        // Only "退出" (or a restore) ends the server.
        e->ignore();
        // With a tray this hides the window; without one the window stays as it was, so the
        // window's close button never ends the server.
        Label1Click();
        return;
    }
    QWidget::closeEvent(e);
    // Emitted after the base handler, and only for a close that m_closing let through.
    emit serverClosing();
}
