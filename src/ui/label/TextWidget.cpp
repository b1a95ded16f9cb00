/*
 * Connects a text element with its editor. Typing and confirming both go through updateText, which
 * differs only in whether it previews or commits, and in whether it reaches one state's grid or
 * all of them. The element's JSON changes at once; the renderer and the hosting view follow in a
 * queued task. Closing the editor commits as well, so previewed text is kept however the popover
 * goes away.
 */
#include "ui/label/TextWidget.h"

#include "label/service/EPDGridID.h"
#include "label/service/EPDLayoutService.h"
#include "ui/kit/CustomPopoverPresenter.h"
#include "ui/label/EPDGridContainerView.h"
#include "ui/label/EPDTextEditorMenuView.h"
#include "ui/label/GridWidget.h"

#include <memory>
#include <vector>

namespace quiven {

void TextWidget::showMenu(QPointF)
{
    if (!parentView())
        return;
    auto self = std::static_pointer_cast<TextWidget>(shared_from_this());
    // The editor's callbacks and the close hook hold the widget: a commit's work finishes even
    // after the grid editor has replaced it.
    auto* editor = new EPDTextEditorMenuView(
        std::make_shared<EPDTextEditorMenuView::ViewModel>(), kindDisplayName(),
        [self](const std::string& text, bool changeAll) { self->updateText(text, false, changeAll); },
        [self](const std::string& text, bool changeAll) { self->updateText(text, true, changeAll); });
    // The flag is cleared before the commit, so the grid no longer counts this editor as open when
    // the view takes the change.
    presentEditor(editor, [self] {
        self->setPopoverIsPresented(false);
        self->commitChange();
    });
}

std::optional<QString> TextWidget::kindDisplayName() const
{
    const auto* members = epdElement().dictionaryValue();
    if (!members)
        return std::nullopt;
    auto it = members->find("kind");
    if (it == members->end() || !it->second.stringValue())
        return std::nullopt;
    QString name = QString::fromStdString(*it->second.stringValue());
    // One leading lowercase "w" is dropped for display: "wText" becomes "Text", and a name without
    // it stays as it is.
    if (name.startsWith(QLatin1Char('w')))
        name.remove(0, 1);
    return name;
}

void TextWidget::updateText(const std::string& text, bool commit, bool changeAll)
{
    EPDJSONValue element = epdElement();
    if (auto* members = element.dictionaryValue()) {
        (*members)["text"] = EPDJSONValue::string(text);
        // Stored before anything is queued, so a commit that runs earlier than the queued task
        // already carries the new text.
        setEpdElement(std::move(element));
        auto self = std::static_pointer_cast<TextWidget>(shared_from_this());
        changeInGrid(
            [self, text, changeAll](EPDLayoutService& service, EPDGridID gridID) {
                if (changeAll)
                    service.setWidgetTextInAllGrids(text, self->name());
                else
                    service.setWidgetText(text, self->name(), gridID);
            },
            [self, text, commit, changeAll] {
                // The renderer's grids were changed above; this gives the view's side the same
                // text for every state, before the commit or redraw that follows.
                if (changeAll) {
                    const auto& all = allEPDGridIDs();
                    EPDGridContainerView::setWidgetText(text, self->name(), std::vector<EPDGridID>(all.begin(), all.end()));
                }
                if (commit)
                    self->commitChange();
                else
                    self->previewChange();
            });
    }
    // Also reached when the element is no dictionary, so confirming closes the editor in either
    // case. The queued work above holds its own copy of the text and does not need the editor.
    if (commit) {
        CustomPopoverPresenter::shared().closeAll();
        setPopoverIsPresented(false);
    }
}

}  // namespace quiven
