#include "office.h"

#include "myinfo_dlg.h"
#include "remember_dlg.h"
#include "selmap_dlg.h"

#include "client/foundation/sessiondialog.h"
#include "client/foundation/shell/dispatch.h"
#include "client/foundation/shell/form1.h"

#include <QLabel>
#include <QStackedWidget>

namespace office {

void registerTools(shell::Dispatch &d)
{
    using shell::ActionContext;
    namespace key = shell::key;
    d.set(key::Notebook, [](const ActionContext &c) {
        execSessionDialog<TRemember_Dlg>(c.session, c.parent, static_cast<QWidget *>(c.form.PageControl1));
    });
    d.set(key::AddressBook, [](const ActionContext &c) { execSessionDialog<TMyInfo_Dlg>(c.session, c.parent); });
    d.set(key::BackgroundPicture, [](const ActionContext &c) {
        execSessionDialog<TSelMap_Dlg>(c.session, c.parent, c.form.services().configPath(), c.form.Image1);
    });
    // The home page starts with its own picture; the show handler puts the
    // chosen one in its place when it reads.
    d.addCreateHook([](TForm1 &f) { f.Image1->setPixmap(builtinHomePicture()); });
    d.set(key::LoadHomePicture,
          [](const ActionContext &c) { loadHomePicture(c.form.services().configPath(), c.form.Image1); });
}

} // namespace office
