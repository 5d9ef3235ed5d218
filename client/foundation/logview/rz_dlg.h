#pragma once
// TRZ_Dlg "日志管理": searches the operation log, shows the detail of one
// entry, prints and exports the list found. It only reads the log.
#include <QDialog>
#include <optional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class ReportList;
class Session;
class TDayEdit;

class TRZ_Dlg : public QDialog {
    Q_OBJECT
public:
    TRZ_Dlg(Session &session, QWidget *parent = nullptr);

    // Every showing: reloads the operator numbers, empties the text filter.
    void FormShow();
    // "查询"
    void BitBtn1Click();
    // The detail box follows the selected row (row -1: none).
    void ListView1SelectItem(int row);
    // "打印"
    void BitBtn2Click();
    // "导出"
    void BitBtn19Click();
    // "退出"
    void BitBtn3Click();
    // The report's value callback: Cell1 the entry number, Cell2 to Cell6 the
    // time, operator, class, action and detail of list row `record`; names
    // compared without regard to case; nullopt for other names.
    std::optional<QString> frReport1GetValue(const QString &name, int record) const;

    Session &session() { return m_session; }

    TDayEdit *Date1, *Date2;
    QComboBox *ComboBox1, *ComboBox2;
    QLineEdit *Edit1;
    ReportList *ListView1;
    QPlainTextEdit *RichEdit1;
    QPushButton *BitBtn1, *BitBtn2, *BitBtn19, *BitBtn3;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();

    Session &m_session;
};
