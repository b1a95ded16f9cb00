/*
 * Runs each alert in a dialog on the stack, so runModal() blocks until it closes and returns
 * exec()'s result unchanged.
 */
#include "ui/kit/DialogAlertPresenter.h"

#include "alert/UserAlert.h"
#include "ui/kit/AlertDialog.h"

namespace quiven::kit {

long DialogAlertPresenter::runModal(const Alert& alert)
{
    AlertDialog dialog(alert);
    return dialog.exec();
}

void DialogAlertPresenter::install() { UserAlert::setPresenter(std::make_shared<DialogAlertPresenter>()); }

}  // namespace quiven::kit
