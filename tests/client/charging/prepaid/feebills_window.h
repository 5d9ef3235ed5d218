#pragma once
// The main window on a test's catalog with the fee-bills page's entries, the
// workstation clock of the test and the rights asked for.
#include "client/charging/prepaid/feebills_page.h"
#include "client/foundation/shell/dispatch.h"
#include "client/foundation/shell/form1.h"
#include "feebills_env.h"

#include <QTemporaryDir>
#include <memory>

namespace fixture {

struct Window {
    explicit Window(Env &env, const QList<int> &rights = {10, 11, 18, 24})
    {
        shell::dispatch().clear();
        charging::registerFeeBills(shell::dispatch());
        shell::Services s;
        s.clock = &env.clock;
        s.programDir = dir.path();
        s.endProgram = [] {};
        form = std::make_unique<TForm1>(s);
        QString err;
        if (!testsupport::openBound(form->db(), env.cat.params(), &err))
            throw DbError(err);
        for (int r : rights)
            form->Rights[size_t(r)] = true;
        form->FormShow();
        form->OperatorNum = env.session.OperatorNum;
        form->OperatorName = env.session.OperatorName;
        form->UnitName = env.session.UnitName;
        page = charging::TFeeBillsPage::of(*form);
    }
    ~Window() { shell::dispatch().clear(); }

    // The page set up for a navigation code, then "查询".
    bool list(int code)
    {
        return form->clickNavCode(code) && form->PageCode == code && page->P3_BResetClick();
    }
    ReportList &rows() { return *form->ListView3; }

    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    charging::TFeeBillsPage *page = nullptr;
};

} // namespace fixture
