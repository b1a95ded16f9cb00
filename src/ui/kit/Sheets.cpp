/*
 * Keeps one session for each shown sheet, in a map keyed by the dialog. beginSheet fills in the
 * session and opens the dialog; an explicit endSheet and the dialog's own finish both end in
 * endSheet, which removes the session and then runs the completion. A sheet destroyed while shown
 * only loses its session, and its completion does not run.
 */
#include "ui/kit/Sheets.h"

#include "foundation/logger/Logger.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <map>

namespace quiven::kit {

namespace {

struct SheetSession {
    QPointer<QWidget> parent;
    SheetCompletion completion;
    QMetaObject::Connection finished;
    QMetaObject::Connection destroyed;
};

// Main thread only, like the widgets.
std::map<const QDialog*, SheetSession>& sheetSessions()
{
    static std::map<const QDialog*, SheetSession> sessions;
    return sessions;
}

}  // namespace

void beginSheet(QWidget* parent, QDialog* sheet, SheetCompletion completion)
{
    if (parent == nullptr || sheet == nullptr) {
        Logger::shared().logError("beginSheet: no parent window or no sheet", LogCategory::default_);
        return;
    }
    auto& sessions = sheetSessions();
    if (sessions.count(sheet) != 0) {
        Logger::shared().logError("beginSheet: the sheet is already shown", LogCategory::default_);
        return;
    }
    QWidget* window = parent->window();
    // Passing the flags keeps the sheet a window of its own; setParent without them would embed it
    // in the parent.
    sheet->setParent(window, sheet->windowFlags() | Qt::Dialog);
    sheet->setWindowModality(Qt::WindowModal);
    SheetSession session{window, std::move(completion), {}, {}};
    session.finished = QObject::connect(sheet, &QDialog::finished, sheet, [sheet](int r) { endSheet(sheet, r); });
    session.destroyed = QObject::connect(sheet, &QObject::destroyed, [sheet] { sheetSessions().erase(sheet); });
    sessions.emplace(sheet, std::move(session));
    sheet->open();
}

void endSheet(QDialog* sheet, int response)
{
    auto& sessions = sheetSessions();
    auto it = sessions.find(sheet);
    if (it == sessions.end())
        return;
    // The session leaves the map and its connections are cut before done(), whose finished signal
    // would otherwise come back here.
    SheetSession session = std::move(it->second);
    sessions.erase(it);
    QObject::disconnect(session.finished);
    QObject::disconnect(session.destroyed);
    // A dialog that finished by itself is already hidden.
    if (sheet->isVisible())
        sheet->done(response);
    if (session.completion)
        session.completion(response);
}

QWidget* sheetParent(const QDialog* sheet)
{
    auto& sessions = sheetSessions();
    auto it = sessions.find(sheet);
    return it == sessions.end() ? nullptr : it->second.parent.data();
}

}  // namespace quiven::kit
