// The handshake wait: exactly one outcome, whichever callback comes first, and one that comes
// before the wait begins is not lost.
#include <gtest/gtest.h>

#include <QCoroTask>

#include "cloud/websocket/WebSocketHandshakeDelegate.h"

using quiven::WebSocketHandshakeDelegate;
using quiven::WebSocketTaskError;

namespace {

QCoro::Task<WebSocketHandshakeDelegate::Result> wait(WebSocketHandshakeDelegate& delegate)
{
    co_return co_await delegate.waitUntilOpen();
}

}  // namespace

TEST(HandshakeDelegate, AnErrorBeforeTheWaitEndsItAtOnce)
{
    WebSocketHandshakeDelegate delegate;
    delegate.didComplete(std::nullopt);  // an end without an error says nothing
    delegate.didComplete(WebSocketTaskError{"refused", std::nullopt});
    delegate.didOpen("late");
    const auto result = QCoro::waitFor(wait(delegate));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description, "refused");
    EXPECT_FALSE(QCoro::waitFor(wait(delegate)));  // the outcome stays recorded
}

TEST(HandshakeDelegate, AnOpeningFollowedByAnErrorStillSucceeds)
{
    WebSocketHandshakeDelegate delegate;
    auto waiting = wait(delegate);  // suspends: nothing is recorded yet
    delegate.didOpen(std::nullopt);
    delegate.didComplete(WebSocketTaskError{"closed later", 1000});
    const auto result = QCoro::waitFor(std::move(waiting));
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(*result, std::nullopt);

    WebSocketHandshakeDelegate named;
    auto pending = wait(named);
    named.didOpen("watch.v1");
    EXPECT_EQ(QCoro::waitFor(std::move(pending)).value(), "watch.v1");
}
