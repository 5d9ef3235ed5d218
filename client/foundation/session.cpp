#include "session.h"

#include "common/messenger.h"

Session::Session(QString connectionName) : m_db(std::move(connectionName)) {}

QDateTime Session::ServerNow()
{
    try {
        return m_db.serverNow();
    } catch (const DbError &) {
        return QDateTime::currentDateTime();
    }
}

QString Session::ServerNowText()
{
    return ServerNow().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void Session::WriteLog(const QString &types, const QString &doin, const QString &texts)
{
    try {
        const QString dts = ServerNowText();
        m_db.exec(QStringLiteral("insert into wa_record (dts, mnum, types, doin, texts) values (?, ?, ?, ?, ?)"),
                  {dts, OperatorNum, types, doin, texts});
    } catch (const DbError &) {
        messenger().error(QStringLiteral("提示"), QStringLiteral("日志记录失败!"));
    }
}

bool Session::LoadSetup()
{
    try {
        const auto row = m_db.queryOne(QStringLiteral(
            "select homename, bk1, userzt, text1 from bx_setup order by sid limit 1"));
        if (!row)
            return false;
        UnitName = row->text(QStringLiteral("homename"));
        UserNumDigits = int(row->integer(QStringLiteral("bk1"))) + 3;
        UserNumPrefix = row->text(QStringLiteral("userzt"));
        NoticeText = row->raw(QStringLiteral("text1"));
        return true;
    } catch (const DbError &) {
        return false;
    }
}
