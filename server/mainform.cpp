/*
 * Shows the presence service's client list in a table and keeps it in step with the service's
 * signals. An added or removed client changes one row when the table matches the list; otherwise
 * the table is rebuilt. m_changeShown then makes the next clientsChanged be skipped once. Every
 * time cell reads one stamp string owned by the form, so refreshing all times is a single
 * dataChanged.
 */
#include "mainform.h"

#include "common/messenger.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
enum Column { ColName, ColAddress, ColPort, ColTime, ColumnCount };

// A time cell: every row shows the same time, the form's stamp, which the
// cell reads when shown. A new stamp changes no item, so stamping costs the
// same for ten rows as for fifty thousand.
class StampItem : public QTableWidgetItem {
public:
    // The item holds a reference to the form's m_stamp, so that string must outlive every such
    // item, and clone() shares it too.
    explicit StampItem(const QString &stamp) : QTableWidgetItem(UserType), m_stamp(stamp) {}
    QVariant data(int role) const override
    {
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return m_stamp;
        // Other roles, such as flags and alignment, come from the base item.
        return QTableWidgetItem::data(role);
    }
    QTableWidgetItem *clone() const override { return new StampItem(m_stamp); }

private:
    const QString &m_stamp;
};
} // namespace

TMainForm::TMainForm(PresenceService &service, QWidget *parent)
    : QWidget(parent), m_service(service)
{
    setWindowTitle(QStringLiteral("岚溪水费收费系统服务器"));

    ListView1 = new QTableWidget(0, ColumnCount, this);
    ListView1->setHorizontalHeaderLabels(
        {QStringLiteral("账号"), QStringLiteral("IP地址"), QStringLiteral("本机端口"), QStringLiteral("更新时间")});
    ListView1->setShowGrid(true);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->verticalHeader()->hide();
    ListView1->horizontalHeader()->setStretchLastSection(true);
    ListView1->setColumnWidth(ColName, 120);
    ListView1->setColumnWidth(ColAddress, 120);
    ListView1->setColumnWidth(ColPort, 80);

    LabelDb = new QLabel(this);
    LabelDb->setWordWrap(true);
    LabelDb->setStyleSheet(QStringLiteral("color: #c00000;"));
    LabelDb->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden until showDatabaseState() is given text.
    LabelDb->hide();

    Edit1 = new QLineEdit(this);
    Edit1->setReadOnly(true);
    SpeedButton2 = new QPushButton(QStringLiteral("结束进程"), this);
    SpeedButton1 = new QPushButton(QStringLiteral("关闭窗口"), this);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("启动时间:"), this));
    bottom->addWidget(Edit1);
    bottom->addStretch();
    bottom->addWidget(SpeedButton2);
    bottom->addWidget(SpeedButton1);
    auto *box = new QVBoxLayout(this);
    box->addWidget(LabelDb);
    box->addWidget(ListView1);
    box->addLayout(bottom);
    resize(560, 360);

    connect(SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(&m_service, &PresenceService::clientAdded, this, [this] { addLastClient(); });
    connect(&m_service, &PresenceService::clientRemoved, this, [this](int row) { removeClientRow(row); });
    // Set after a single-row change or rebuild, the flag swallows one clientsChanged so the table
    // is not rebuilt twice for one change.
    connect(&m_service, &PresenceService::clientsChanged, this, [this] {
        if (m_changeShown)
            m_changeShown = false;
        else
            RefreshClientList();
    });
    connect(&m_service, &PresenceService::expiryChecked, this, [this] { stampTimes(); });
}

TMainForm::~TMainForm()
{
    // The time cells read m_stamp: the list goes first.
    delete ListView1;
}

QString TMainForm::timeText(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void TMainForm::showDatabaseState(const QString &text, const QString &detail)
{
    LabelDb->setText(text);
    LabelDb->setToolTip(detail);
    // An empty text hides the label again.
    LabelDb->setVisible(!text.isEmpty());
}

void TMainForm::FormCreate()
{
    // When the port cannot be bound, the start time stays empty.
    if (!m_service.start()) {
        messenger().show(QStringLiteral("提示"), Messenger::Icon::Error,
                         QStringLiteral("绑定%1端口失败，可能此端口被其他程序占用了.").arg(m_service.requestedPort()),
                         Messenger::Ok, Messenger::Ok);
        return;
    }
    Edit1->setText(timeText(QDateTime::currentDateTime()));
}

void TMainForm::RefreshClientList()
{
    m_changeShown = false;
    const QDateTime at = QDateTime::currentDateTime();
    const QString now = timeText(at);
    const auto &clients = m_service.clients();
    ListView1->clearContents();
    ListView1->setRowCount(int(clients.size()));
    for (int i = 0; i < clients.size(); ++i) {
        const TOnlineClient &c = clients[i];
        ListView1->setItem(i, ColName, new QTableWidgetItem(c.name()));
        ListView1->setItem(i, ColAddress, new QTableWidgetItem(c.address().toString()));
        ListView1->setItem(i, ColPort, new QTableWidgetItem(QString::number(c.Port)));
        // The cell keeps a reference, not a copy, so it shows the value m_stamp is given two lines
        // down.
        ListView1->setItem(i, ColTime, new StampItem(m_stamp));
    }
    m_stamp = now;
    m_stampSecs = at.toSecsSinceEpoch();
}

void TMainForm::restampIfStale()
{
    // The rows show the time to the second: within the second they were
    // stamped in, they stay as they are.
    if (QDateTime::currentSecsSinceEpoch() != m_stampSecs)
        stampTimes();
}

void TMainForm::addLastClient()
{
    const auto &clients = m_service.clients();
    const int row = ListView1->rowCount();
    // A table of 3 rows and a list of 4 gets row 3 appended; a list of 6 forces a rebuild.
    if (clients.isEmpty() || row != clients.size() - 1) {
        RefreshClientList(); // not the list shown plus one: made again
        m_changeShown = true;
        return;
    }
    // Selection is cleared so no stale row stays selected across the change.
    ListView1->selectionModel()->clear();
    restampIfStale();
    const TOnlineClient &c = clients.last();
    ListView1->setRowCount(row + 1);
    ListView1->setItem(row, ColName, new QTableWidgetItem(c.name()));
    ListView1->setItem(row, ColAddress, new QTableWidgetItem(c.address().toString()));
    ListView1->setItem(row, ColPort, new QTableWidgetItem(QString::number(c.Port)));
    ListView1->setItem(row, ColTime, new StampItem(m_stamp));
    m_changeShown = true;
}

void TMainForm::removeClientRow(int row)
{
    // A single removal fits only when the table still has exactly one row more than the service's
    // list.
    if (row < 0 || row >= ListView1->rowCount() || ListView1->rowCount() != m_service.clients().size() + 1) {
        RefreshClientList(); // not the list shown less one: made again
        m_changeShown = true;
        return;
    }
    ListView1->selectionModel()->clear();
    ListView1->removeRow(row);
    restampIfStale();
    m_changeShown = true;
}

void TMainForm::stampTimes()
{
    const QDateTime at = QDateTime::currentDateTime();
    const QString now = timeText(at);
    m_stampSecs = at.toSecsSinceEpoch();
    m_stamp = now;
    // The time cells show m_stamp: the view hears of the whole column at once.
    QAbstractItemModel *model = ListView1->model();
    const int rows = ListView1->rowCount();
    // With no rows, index(rows - 1) would be invalid, so nothing is signalled.
    if (rows > 0)
        emit model->dataChanged(model->index(0, ColTime), model->index(rows - 1, ColTime));
}

void TMainForm::SpeedButton2Click()
{
    const auto selected = ListView1->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    // Single selection: the first selected row is the only one.
    const int row = selected.constFirst().row();
    if (row < 0 || row >= m_service.clients().size())
        return;
    // The entry as shown: the list may change while the question is open.
    const TOnlineClient shown = m_service.clients().at(row);
    if (!messenger().ask(QStringLiteral("提示"), QStringLiteral("你确定要结束当前所选的客户端进程吗?"),
                         Messenger::Icon::Information))
        return;
    try {
        m_service.terminateClient(shown.UserName, shown.IP, shown.Port);
    } catch (...) {
        // swallowed: the list keeps what it had reached
    }
}

void TMainForm::SpeedButton1Click()
{
    // Only the window goes; nothing here stops the service.
    hide();
}
