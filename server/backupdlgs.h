#pragma once
// The backup dialog "备份数据库" and the restore dialog "数据库还原".
#include "catalogtools.h"
#include "serversettings.h"
#include "serviceconnection.h"
#include "services.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TBack_Dlg : public QDialog {
    Q_OBJECT
public:
    // Backs up the catalog of the service connection, as the owner login of
    // the saved settings.
    TBack_Dlg(const SettingsFile &settings, ServiceConnection &service, CatalogTools &tools, FileChooser &chooser,
              LocalClock &clock, QWidget *parent = nullptr);

    QPushButton *SpeedButton1; // "备份"
    QPushButton *SpeedButton2; // "取消"
    static const QString Filter;

    void SpeedButton1Click();
    void SpeedButton2Click();

    // Shown when Server.ini names no owner login (backup, restore).
    static const QString NoOwnerBackup;
    static const QString NoOwnerRestore;

private:
    const SettingsFile &m_settings;
    ServiceConnection &m_service;
    CatalogTools &m_tools;
    FileChooser &m_chooser;
    LocalClock &m_clock;
};

class TReset_Dlg : public QDialog {
    Q_OBJECT
public:
    // Restores the catalog named by the saved settings.
    TReset_Dlg(const SettingsFile &settings, ServiceConnection &service, CatalogTools &tools,
               FileChooser &chooser, QString catalog = QString::fromLatin1(connstring::kCatalog),
               QWidget *parent = nullptr);

    QPlainTextEdit *Memo1;     // the notes
    QPushButton *SpeedButton1; // "还原"
    QPushButton *SpeedButton2; // "取消"

    void SpeedButton1Click();
    void SpeedButton2Click();

    // Shown when other programs hold sessions on the catalog.
    static const QString InUse;

signals:
    // The catalog was replaced: the server ends.
    void restored();

private:
    const SettingsFile &m_settings;
    ServiceConnection &m_service;
    CatalogTools &m_tools;
    FileChooser &m_chooser;
    QString m_catalog;
};
