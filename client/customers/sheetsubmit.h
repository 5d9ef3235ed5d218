#pragma once
// Submitting reading sheets to billing from a listed page: one sheet through
// ly_watch, or the whole list through ly_watch_all in chunks.
//
// The whole list goes from its last row to its first, a chunk of rows per
// transaction: one statement (prepared once for the list) bills the chunk's
// sheets by a ly_watch_all call and writes the operation-log rows of those it
// billed, then the chunk is committed.
// A sheet the catalog refuses writes nothing and stays listed with its
// reason; a chunk whose call fails as a whole is tried again sheet by sheet
// through ly_watch. The billed rows of a chunk leave the list in one change.
// The operator may cancel between chunks.
#include "readings.h"

#include <QList>
#include <QString>

#include <memory>

class ReportList;
class Session;
namespace report {
class Progress;
}

namespace readings {

// What the pages say when a sheet cannot be submitted for a fault of the
// data rather than a refusal of the catalog.
inline const QString kSubmitDataError = QStringLiteral("数据异常错误,提交可能失败,请刷新数据.");

// A sheet the submission left listed, with the reason.
struct Refusal {
    QString usernum;
    QString username;
    QString date;
    QString reason;
};

struct SubmitResult {
    int submitted = 0;
    QList<Refusal> refused;
    bool cancelled = false;   // stopped by the operator before the last chunk
};

// The answer of ly_watch for one sheet.
struct SingleResult {
    QString errs;             // "0": billed
    qint64 hid = 0;           // the latest meter change the bill carried, 0: none
    qint64 lastnum = 0;       // the volume carried
    bool ok() const { return errs == QLatin1String("0"); }
};

class SheetSubmitter {
public:
    SheetSubmitter(Session &session, ReportList &list);
    ~SheetSubmitter();

    // Sheets per ly_watch_all call.
    int chunkSize = 500;
    // Told of the rows done after every chunk; nullptr: nothing shown.
    report::Progress *progress = nullptr;

    // The whole list under the loaded tables.
    SubmitResult submitAll(const TariffTables &tables);

    // One sheet through ly_watch; on "0" the log row is written. Throws
    // DbError when the call fails.
    SingleResult submitOne(const SheetBill &bill, const TLateFeeRule &rule);

    // The log row's detail of a billed sheet.
    static QString logText(const SheetBill &bill, qint64 hid, qint64 carried);

private:
    struct Pending {
        int row;
        SheetBill bill;
    };
    // Bills the chunk; fills gone with the rows billed and result's refusals.
    void submitChunk(const std::vector<Pending> &items, const TLateFeeRule &rule, std::vector<int> &gone,
                     SubmitResult &result);
    bool submitChunkAtOnce(const std::vector<Pending> &items, const TLateFeeRule &rule, std::vector<int> &gone,
                           SubmitResult &result);

    Session &m_session;
    ReportList &m_list;
};

// The message after "提交全部": "提交完成:成功N条,失败M条", and for refused
// sheets a table of customer number, name, reading day and reason (the first
// maxLines of them, then how many more).
QString submitSummary(const SubmitResult &result, int maxLines = 20);

} // namespace readings
