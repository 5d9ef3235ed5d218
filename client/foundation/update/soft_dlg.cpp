/*
 * Dialog that stores the running client program as the release in bx_soft. On show, it fills the
 * left group from the stored row and the right group from the running program and the operator.
 * Upload signs the program file with an administrator's secret key and writes it with an upsert
 * that keeps a higher stored version; clear deletes the stored release. Both actions log a
 * description made by releaseText from the field texts before they are overwritten, so the order
 * of field updates in the handlers matters.
 */
#include "soft_dlg.h"

#include "signing.h"
#include "update.h"

#include "client/foundation/report/filechooser.h"
#include "client/foundation/session.h"
#include "client/foundation/sessiondialog.h"
#include "common/messenger.h"
#include "common/text.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <sodium.h>

namespace {

const QString kMandatory = QStringLiteral("必须升级");
const QString kOffered = QStringLiteral("选择升级");
const QString kKB = QStringLiteral(" KB");

QString requirement(bool mandatory)
{
    return mandatory ? kMandatory : kOffered;
}

// A release as the log describes it: version, uploader, size, upload time
// and what the workstations are asked to do.
QString releaseText(const QString &version, const QString &man, const QString &size, const QString &time,
                    const QString &demand)
{
    // The fields are joined with fixed labels and commas; for example, version "1.2000" and size
    // "1500 KB" give "1.2000,上传人:…,软件大小:1500 KB,…".
    return version + QStringLiteral(",上传人:") + man + QStringLiteral(",软件大小:") + size
        + QStringLiteral(",上传时间:") + time + u',' + demand;
}

QLineEdit *display(QFormLayout *form, const QString &label)
{
    auto *e = new QLineEdit;
    e->setReadOnly(true);
    form->addRow(label, e);
    return e;
}

// Wide enough for a whole time "yyyy-MM-dd hh:mm:ss" in its font: a line
// edit is made for 17 'x' by default, which the digits of a time outgrow.
void fitTime(QLineEdit *e)
{
    const QFontMetrics fm(e->font());
    // around is the width the edit adds beyond its text room: the default hint minus 17 'x'
    // advances. With a 150 px hint and a 7 px 'x', around is 150 - 119 = 31, and the minimum width
    // is 31 plus the width of a time with one spare digit.
    const int around = e->sizeHint().width() - 17 * fm.horizontalAdvance(u'x');
    // With a digit's room to spare, so that the last one does not touch the
    // frame.
    const int text = fm.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00 0"));
    e->setMinimumWidth(around + text);
}

} // namespace

TSoft_Dlg::TSoft_Dlg(Session &session, QWidget *parent, QString programPath)
    : QDialog(parent), m_session(session), m_programPath(std::move(programPath))
{
    setWindowTitle(QStringLiteral("上传客户端软件"));

    auto *stored = new QGroupBox(QStringLiteral("数据库里的客户端软件"));
    auto *storedForm = new QFormLayout(stored);
    Edit1 = display(storedForm, QStringLiteral("软件版本"));
    Edit2 = display(storedForm, QStringLiteral("上 传 人"));
    Edit3 = display(storedForm, QStringLiteral("软件大小"));
    Edit4 = display(storedForm, QStringLiteral("上传时间"));
    Edit9 = display(storedForm, QStringLiteral("升级要求"));
    // Disabling a group box disables its read-only edits too, so the values are shown but cannot
    // be focused.
    stored->setEnabled(false);

    auto *current = new QGroupBox(QStringLiteral("当前软件信息"));
    auto *currentForm = new QFormLayout(current);
    Edit5 = display(currentForm, QStringLiteral("软件版本"));
    Edit6 = display(currentForm, QStringLiteral("上 传 人"));
    Edit7 = display(currentForm, QStringLiteral("软件大小"));
    Edit8 = display(currentForm, QStringLiteral("当前时间"));
    current->setEnabled(false);
    fitTime(Edit4);
    fitTime(Edit8);

    CheckBox2 = new QCheckBox(QStringLiteral("客户端必须升级"));
    BitBtn1 = new QPushButton(QStringLiteral("上传"));
    BitBtn2 = new QPushButton(QStringLiteral("取消"));
    BitBtn3 = new QPushButton(QStringLiteral("清除已上传软件"));
    connect(BitBtn1, &QPushButton::clicked, this, &TSoft_Dlg::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TSoft_Dlg::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TSoft_Dlg::BitBtn3Click);

    auto *groups = new QHBoxLayout;
    groups->addWidget(stored);
    groups->addWidget(current);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(CheckBox2);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn3);
    buttons->addWidget(BitBtn2);
    auto *top = new QVBoxLayout(this);
    top->addLayout(groups);
    top->addLayout(buttons);
}

void TSoft_Dlg::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TSoft_Dlg::clearStored()
{
    Edit1->setText(QStringLiteral("0.0000"));
    Edit2->clear();
    Edit3->clear();
    Edit4->clear();
    Edit9->clear();
}

void TSoft_Dlg::FormShow()
{
    // The fields are cleared first, so a missing row or a failed query leaves version "0.0000" and
    // empty fields.
    clearStored();
    try {
        const auto row = m_session.db().queryOne(QStringLiteral(
            "select about::text as about, sizes, man, dts, isdown from bx_soft order by id limit 1"));
        if (row) {
            const auto v = clientversion::parse(row->text(QStringLiteral("about")));
            // A stored version that clientversion::parse rejects is shown as its raw text, and
            // BitBtn1Click then stops through failed().
            Edit1->setText(v ? clientversion::shortText(*v) : row->text(QStringLiteral("about")));
            Edit2->setText(row->text(QStringLiteral("man")));
            Edit3->setText(row->text(QStringLiteral("sizes")) + kKB);
            Edit4->setText(row->text(QStringLiteral("dts")));
            Edit9->setText(requirement(row->flag(QStringLiteral("isdown"))));
        }
    } catch (const DbError &) {
        // The stored release stays shown as none.
    }
    Edit5->setText(QLatin1String(clientversion::kClientVersionText));
    Edit6->setText(m_session.OperatorName);
    const QFileInfo program(m_programPath);
    // A missing program file reads as size -1, shown as 0 KB.
    const qint64 bytes = program.isFile() ? program.size() : -1;
    // Integer division truncates toward zero: 1536000 bytes shows as 1500 KB, and the missing-file
    // -1 shows as 0 KB.
    Edit7->setText(QString::number(bytes / 1024) + kKB);
    // BitBtn1Click stores this text as the upload time, so the time recorded is when the dialog
    // was shown, not when the button was clicked.
    Edit8->setText(m_session.LocalNow().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

void TSoft_Dlg::BitBtn1Click()
{
    auto failed = [] {
        messenger().error(QStringLiteral("提示"), QStringLiteral("异常错误,升级失败!"));
    };
    auto refused = [] {
        messenger().error(QStringLiteral("错误"),
                          QStringLiteral("当前软件版本低于与数据库内的版本,不允许升级!"));
    };

    const auto running = clientversion::parse(Edit5->text());
    const auto stored = clientversion::parse(Edit1->text());
    if (!running || !stored)
        return failed();
    // This is checked before any prompt. A running version lower than the stored one is refused;
    // an equal version may be uploaded again.
    if (*running < *stored)
        return refused();
    if (!messenger().ask(QStringLiteral("提示"), QStringLiteral("你确定要上传新的客户端软件吗?"),
                         Messenger::Icon::Information))
        return;
    // The administrator's secret key, kept off the workstations.
    const QString keyFile = fileChooser().openFileName(this, QStringLiteral("选择签名私钥文件"),
                                                       QStringLiteral("所有文件 (*)"));
    if (keyFile.isEmpty())
        return;

    QFile program(m_programPath);
    if (!program.open(QIODevice::ReadOnly))
        return failed();
    const QByteArray image = program.readAll();
    program.close();
    if (image.isEmpty())
        return failed();
    auto secretKey = release::readSecretKeyFile(keyFile);
    if (!secretKey)
        return failed();
    const QByteArray signature = release::sign(*running, image, *secretKey);
    // The secret key is wiped from memory as soon as the signature exists, before any later
    // failure return.
    sodium_memzero(secretKey->data(), size_t(secretKey->size()));
    if (signature.isEmpty())
        return failed();

    // The size shown and stored is the size of the bytes stored.
    const qint64 sizes = image.size() / 1024;
    const QString newSize = QString::number(sizes) + kKB;
    const bool mandatory = CheckBox2->isChecked();
    try {
        // One row at most; a release stored meanwhile with a higher version
        // is not overwritten.
        const auto saved = m_session.db().query(
            QStringLiteral(
                "insert into bx_soft as s (id, about, sizes, man, dts, isdown, soft, digest, signature) "
                "values (1, cast(? as numeric), ?, ?, ?, ?, ?, ?, ?) "
                "on conflict (id) do update set about = excluded.about, sizes = excluded.sizes, "
                "man = excluded.man, dts = excluded.dts, isdown = excluded.isdown, soft = excluded.soft, "
                "digest = excluded.digest, signature = excluded.signature "
                "where s.about <= excluded.about returning 1 as rt"),
            {clientversion::text(*running), sizes, Edit6->text(), Edit8->text(), mandatory ? 1 : 0,
             image, text::md5HexBytes(image), signature});
        // The where clause leaves a stored row with a higher version untouched, and returning then
        // gives no row. An empty result therefore means a higher version was stored meanwhile, and
        // it is reported as a refusal. The fixed id 1 with on conflict keeps this upload to a
        // single row.
        if (saved.empty())
            return refused();
    } catch (const DbError &) {
        // A failed statement leaves the displayed fields as they were.
        return failed();
    }
    Edit7->setText(newSize);

    // This is built before Edit9 and Edit1 to Edit4 are overwritten, so 原版本 describes the release
    // that was replaced.
    const QString detail = QStringLiteral("原版本:")
        + releaseText(Edit1->text(), Edit2->text(), Edit3->text(), Edit4->text(), Edit9->text())
        + QStringLiteral("\r\n新版本:")
        + releaseText(Edit5->text(), Edit6->text(), Edit7->text(), Edit8->text(), requirement(mandatory));
    Edit9->setText(requirement(mandatory));
    messenger().info(QStringLiteral("提示"), QStringLiteral("本次升级完成!"));
    m_session.WriteLog(QStringLiteral("软件升级"), QStringLiteral("上传软件"), detail);
    Edit1->setText(Edit5->text());
    Edit2->setText(Edit6->text());
    Edit3->setText(Edit7->text());
    Edit4->setText(Edit8->text());
}

void TSoft_Dlg::BitBtn2Click()
{
    reject();
}

void TSoft_Dlg::BitBtn3Click()
{
    if (!messenger().ask(QStringLiteral("提示"), QStringLiteral("你确定要清除数据库内保存的客户端软件吗?"),
                         Messenger::Icon::Information))
        return;
    try {
        // This removes every row of the table.
        m_session.db().exec(QStringLiteral("delete from bx_soft"));
    } catch (const DbError &) {
        // On a database error nothing is logged, and the fields keep showing the stored release.
        return;
    }
    // The log is built from the fields before clearStored resets them.
    m_session.WriteLog(QStringLiteral("软件升级"), QStringLiteral("清除上传"),
                       QStringLiteral("清除数据库上传软件,版本:")
                           + releaseText(Edit1->text(), Edit2->text(), Edit3->text(), Edit4->text(),
                                         Edit9->text()));
    clearStored();
}

// The running executable's path becomes the program file that BitBtn1Click reads and signs, and
// whose size the dialog shows.
void openSoftUpload(Session &session, QWidget *parent)
{
    // One dialog per session for the whole run: the mandatory box keeps its
    // state between showings.
    execSessionDialog<TSoft_Dlg>(session, parent, QCoreApplication::applicationFilePath());
}
