// A second program of the suite on the shared keychain, as the status application is beside the
// desktop application: restores the development environment's signed-in account (refreshing an
// expired access token on the way) and prints "ok" and a digest of the access token it ends
// with, or "failed" and why. Exits 0 on "ok", 1 otherwise. Nothing secret is printed.
#include "account/UserAccountManager.h"
#include "platform/dispatch/QtMainExecutor.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    platform::dispatch::installQtMainExecutor();
    quiven::UserAccountManager::Options options;
    options.env = quiven::NetworkEnvironment::development;
    auto manager = quiven::UserAccountManager::create(options);
    const auto account = QCoro::waitFor(manager->authorizedAccount());
    if (!account) {
        std::printf("failed %s\n", account.error().localizedDescription().c_str());
        return 1;
    }
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(account->accessToken()), QCryptographicHash::Sha256).toHex();
    std::printf("ok %s\n", digest.left(16).constData());
    return 0;
}
