// A menu entry that carries the device and container it acts on, so that one handler serves the
// same entry for every device and container: the menu builder stores the GUIDs, the handler
// reads them back from the item that was triggered. All three start absent.
#pragma once

#include <QtGui/QAction>
#include <QtGui/QKeySequence>

#include <optional>
#include <string>

namespace quiven {

class ActionMenuItem : public QAction {
public:
    explicit ActionMenuItem(const QString& title, const QKeySequence& keyEquivalent = {}, QObject* parent = nullptr);

    const std::optional<std::string>& fguid() const { return fguid_; }
    void setFguid(std::optional<std::string> fguid) { fguid_ = std::move(fguid); }
    const std::optional<std::string>& nguid() const { return nguid_; }
    void setNguid(std::optional<std::string> nguid) { nguid_ = std::move(nguid); }
    const std::optional<bool>& force() const { return force_; }
    void setForce(std::optional<bool> force) { force_ = force; }

private:
    std::optional<std::string> fguid_;
    std::optional<std::string> nguid_;
    std::optional<bool> force_;
};

// The item whose submenu holds the action, when that item is an ActionMenuItem; else none (also
// for no action, or an action in no submenu).
ActionMenuItem* parentItem(const QObject* action);

}  // namespace quiven
