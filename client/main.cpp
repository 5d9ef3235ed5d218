/*
 * Starts the client with Chinese texts. Before the main window runs, it fills the shell's dispatch
 * table with every area's dialogs, pages and tools, plus the update check. runClient receives
 * fillDispatch and hands it the single-instance lock the update's restart hook releases.
 */
#include "client/charging/bank/bank_dlg.h"
#include "client/charging/prepaid/feebills_page.h"
#include "client/charging/prepaid/inmoney_dlg.h"
#include "client/charging/records/records_page.h"
#include "client/charging/statistics/statistics_page.h"
#include "client/charging/special/ts_money_dlg.h"
#include "client/charging/counter/windows_dlg.h"
#include "client/customers/customers_page.h"
#include "client/customers/readingpages.h"
#include "client/foundation/logview/logview.h"
#include "client/foundation/refdata/refdata.h"
#include "client/foundation/shell/dispatch.h"
#include "client/foundation/shell/form1.h"
#include "client/foundation/shell/startup.h"
#include "client/foundation/update/update.h"
#include "client/office/office.h"
#include "common/messenger.h"
#include "common/qttexts.h"

#include <QCoreApplication>
#include <QLockFile>

namespace {

// Every area's entries of the main window's menus, navigation and show steps.
void fillDispatch(QLockFile &lock)
{
    using shell::ActionContext;
    namespace key = shell::key;
    auto &d = shell::dispatch();
    using Open = void (*)(Session &, QWidget *);
    // Each dialog entry pairs a dispatch key with an open function. The loop below wraps each one
    // so it receives the action's session and parent widget.
    const std::pair<const QString &, Open> dialogs[] = {
        {key::Streets, openStreetDialog},
        {key::Workers, openWorkerDialog},
        {key::PriceClasses, openTypeDialog},
        {key::Surcharges, openOtherDialog},
        {key::LateFee, openZnjDialog},
        {key::BasicSettings, openSetupDialog},
        {key::Operators, openManagerDialog},
        {key::OperationLog, openLogViewer},
        {key::UploadClient, openSoftUpload},
    };
    for (const auto &[name, open] : dialogs)
        d.set(name, [open](const ActionContext &c) { open(c.session, c.parent); });
    customers::registerCustomerPage(d);
    readings::registerPages(d);
    charging::registerCounter(d);
    office::registerTools(d);
    charging::registerFeeBills(d);
    charging::registerDeposit(d);
    records::registerRecordsPage(d);
    charging::registerStatistics(d);
    registerSpecialCharging(d);
    registerBankExchange(d);

    // The lock is captured by reference, so it must outlive every run of this entry. The restart
    // hook first closes the main window through its normal close path and then unlocks, so the new
    // image can take the single-instance lock again.
    d.set(key::CheckUpdate, [&lock](const ActionContext &c) {
        TForm1 *form = &c.form;
        CheckUpdate(c.session, QCoreApplication::applicationFilePath(), messenger(),
                    makeRestartHook([form] { form->close(); }, [&lock] { lock.unlock(); }));
    });
}

} // namespace

int main(int argc, char **argv)
{
    qttexts::useChinese();
    return shell::runClient(argc, argv, fillDispatch);
}
