/*
 * Turns the outcome of a capture into one alert and one follow-up action. processLogs reduces the
 * uploaded logs to their names and showResult picks the message from two facts: whether sending
 * was asked for and whether anything went out. The first button then leads through
 * performResultAction to either the support mail or the logs folder, and a mail that cannot be
 * opened leads to a second alert. The only state is a workspace pointer that is not owned, so the
 * workspace must outlive the processor and its alerts.
 */
#include "telemetry/logs/LogProcessor.h"

#include "alert/UserAlert.h"
#include "foundation/host/AppLog.h"
#include "foundation/L10n.h"
#include "foundation/support/SupportMail.h"
#include "platform/workspace/Workspace.h"
#include "security/links/HelpLinkConstants.h"

#include <QtCore/QUrl>

namespace quiven {

namespace {

// Gives one line for the application log: "save_a" and "send_b" become "save_a,send_b", and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& entries)
{
    std::string out;
    for (const auto& entry : entries) {
        if (!out.empty())
            out += ',';
        out += entry;
    }
    return out;
}

// The mailbox the support mail goes to: the address of the support mail link.
std::string supportMailbox()
{
    // In a mailto URL the path is the bare address, without the scheme or any query, so it can be
    // shown to the user as it is.
    return CONTACT_SUPPORT_BASE_URL().path().toStdString();
}

}  // namespace

LogProcessor::LogProcessor() : workspace_(&platform::workspace::Workspace::shared()) {}

// Passes on only the names, so the alert does not hold the logs' data, which can be large.
void LogProcessor::processLogs(const std::string& deviceName, const std::string& fguid, bool sendToSupport,
                               const std::string& correlationID, const std::vector<Log>& uploadedLogs,
                               const std::vector<std::string>& errors, const std::string& logFolder)
{
    std::vector<std::string> names;
    names.reserve(uploadedLogs.size());
    for (const auto& log : uploadedLogs)
        names.push_back(log.name);
    showResult(deviceName, fguid, sendToSupport, correlationID, errors, names, logFolder);
}

// Sending not asked for gives "saved", sending with at least one upload gives "sent", and sending
// with none gives "failed". Entries in `errors` do not change that choice; they only alter the
// Logs ID line. With four logs sent and one failed the user still reads "uploaded", with the note
// that some logs are missing.
void LogProcessor::showResult(const std::string& deviceName, const std::string& fguid, bool sendToSupport,
                              const std::string& correlationID, const std::vector<std::string>& errors,
                              const std::vector<std::string>& uploadedNames, const std::string& logFolder)
{
    // All three messages are looked up before the choice is made, and only one of them is used.
    const std::string sent = L10n::text(
        "ALERT_CAPTURE_LOGS_DONE_SENT_MSG",
        "Diagnostic logs for device \u201c%@\u201d have been uploaded to quiven.\n\nPlease send the Logs ID to quiven Support.",
        "Log capture result: uploaded; the device's name", {deviceName});
    const std::string saved = L10n::text(
        "ALERT_CAPTURE_LOGS_DONE_SAVED_MSG",
        "Diagnostic logs for device \u201c%@\u201d have been saved to this computer.\n\nPlease contact quiven Support for further assistance.",
        "Log capture result: saved only; the device's name", {deviceName});
    const std::string failed = L10n::text(
        "ALERT_CAPTURE_LOGS_DONE_FAILED_MSG",
        "Diagnostic logs for device \u201c%@\u201d failed to upload to quiven.\n\nPlease contact quiven Support for further assistance.",
        "Log capture result: nothing uploaded; the device's name", {deviceName});

    std::string logsIDText;
    if (errors.empty()) {
        logsIDText = L10n::text("ALERT_CAPTURE_LOGS_CORRELATION_ID_FMT", "Logs ID: %@", "Log capture result; the Logs ID",
                                {correlationID});
    } else {
        logsIDText = L10n::text("ALERT_CAPTURE_LOGS_CORRELATION_ID_ERR_FMT", "Some logs could not be collected.\nLogs ID: %@",
                                "Log capture result with missing logs; the Logs ID", {correlationID});
        // The alert says only that something is missing; which logs those were is found in the
        // application log alone, under the same id.
        appLog().log("captured logs missing (correlation id: " + correlationID + ") : " + joined(errors));
    }

    UserAlert::Parameters alert;
    alert.title = L10n::text("ALERT_CAPTURE_LOGS_DONE_TITLE", "Logs Captured", "Title of the log capture result");
    // This test comes first because a capture that was not sent has no uploaded names and would
    // otherwise be shown as a failed upload.
    if (!sendToSupport) {
        alert.message = saved;
        alert.information = logsIDText;
        alert.firstButton.title =
            L10n::text("ALERT_CAPTURE_LOGS_OPEN_LOGS_DIR_ACTION", "Show in File Manager", "Log capture result button");
        alert.style = AlertStyle::informational;
    } else if (!uploadedNames.empty()) {
        alert.message = sent;
        alert.information = logsIDText;
        alert.firstButton.title = L10n::text("ALERT_CONTACT_SUPPORT_ACTION", "Contact Support", "Log capture result button");
        alert.style = AlertStyle::informational;
    } else {
        // This alert shows no Logs ID line. The id still reaches the user through the action, in
        // the body of the support mail or in the alert shown when the mail fails.
        alert.message = failed;
        alert.firstButton.title = L10n::text("ALERT_CONTACT_SUPPORT_ACTION", "Contact Support", "Log capture result button");
        alert.style = AlertStyle::critical;
    }
    alert.secondButton.title = L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel button");
    // The action outlives this call only until the modal alert has been answered; the workspace
    // is the processor's, which the caller keeps.
    platform::workspace::Workspace* workspace = workspace_;
    // Everything is captured by value and a new processor is built over the same workspace, so the
    // action depends neither on this object nor on the references passed to showResult.
    alert.firstAction = [workspace, sendToSupport, fguid, correlationID, logsIDText, logFolder] {
        LogProcessor processor(*workspace);
        // These two lambdas may refer to the locals around them because performResultAction runs
        // one of them before it returns and keeps neither.
        processor.performResultAction(
            sendToSupport, [&] { processor.contactSupport(fguid, correlationID, logsIDText); },
            [&] { processor.revealLogsFolder(logFolder); });
    };
    UserAlert::show(std::move(alert));
}

// Runs exactly one of the two: `contact` for a capture that was to be sent, even if nothing went
// out, else `reveal`.
void LogProcessor::performResultAction(bool sendToSupport, const std::function<void()>& contact,
                                       const std::function<void()>& reveal)
{
    if (sendToSupport)
        contact();
    else
        reveal();
}

// The mail holds the device's id in the subject and the plain correlation id in the body. The
// localized `logsIDText` is not part of the mail; it is kept for the alert shown when the mail
// cannot be opened.
void LogProcessor::contactSupport(const std::string& fguid, const std::string& correlationID, const std::string& logsIDText)
{
    const std::string subject = "quiven Logs Captured for " + fguid;
    const std::string body = "Logs ID: " + correlationID;
    openSupportMail(
        subject, body,
        [this, logsIDText](std::optional<SupportTicketError> error) {
            // Success needs no message, so only an error leads to an alert.
            if (error)
                showContactFailedAlert(localizedDescription(*error), logsIDText);
        },
        *workspace_);
}

// Gives the user what is needed to write by hand: the support mailbox in the message and the Logs
// ID below it. The cause goes only to the application log.
void LogProcessor::showContactFailedAlert(const std::string& error, const std::string& logsIDText)
{
    appLog().log("failed to open the support mail: " + error);
    UserAlert::Parameters alert;
    alert.title = L10n::text("ALERT_CAPTURE_LOGS_CONTACT_TITLE", "Can't Send Logs", "Title of the support mail failure");
    alert.message = L10n::text("ALERT_CAPTURE_LOGS_CONTACT_MSG",
                               "Problem opening mail client.\n\nSend the Logs ID below to %@.",
                               "Support mail failure; the support e-mail address", {supportMailbox()});
    alert.information = logsIDText;
    alert.firstButton.title = L10n::text("ALERT_CONFIRM_OK", "OK", "OK button");
    alert.style = AlertStyle::critical;
    UserAlert::show(std::move(alert));
}

void LogProcessor::revealLogsFolder(const std::string& logFolder)
{
    // A folder that cannot be shown is only logged; the user gets no second alert.
    if (!workspace_->reveal(logFolder))
        appLog().log("failed to reveal the logs folder " + logFolder);
}

}  // namespace quiven
