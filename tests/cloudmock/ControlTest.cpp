// The control commands are found by their names: each answers as itself, and a name the service
// does not know, a mistyped name or one that only looks like a family's gets the one refusal.
#include "CloudTest.h"

using nlohmann::json;

namespace {

TEST_F(CloudTest, EveryControlCommandIsFoundByItsName)
{
    // "stop" is left out: it would end the service under the test.
    for (const char* op : {"events.verdicts", "state", "log", "mail", "device.add", "project.set-cover", "device.set",
                           "user.add", "activate", "inject", "images", "firmware.keys", "release", "tokens", "tls",
                           "clock", "kelvora.revoke", "kelvora.expire", "org.add-key", "org.rotate-key",
                           "org.drop-keys", "org.expire-key", "org.spoil-key", "grant.revoke", "watch"}) {
        SCOPED_TRACE(op);
        const json answer = control({{"op", op}});
        EXPECT_FALSE(answer.value("error", "").starts_with("unknown command")) << answer.dump();
    }
}

TEST_F(CloudTest, ControlRefusesWhatItCannotDo)
{
    struct Case {
        json request;
        std::string error;
    };
    const Case cases[] = {
        {{{"op", "reboot"}}, "unknown command \"reboot\""},
        {json::object(), "unknown command \"\""},
        {{{"op", "org."}}, "unknown command \"org.\""},
        {{{"op", "grant.add"}}, "unknown command \"grant.add\""},
        {{{"op", "kelvora.revoke"}, {"id", "nowhere"}}, "no Kelvora nowhere"},
        {{{"op", "org.drop-keys"}, {"org", "nowhere"}}, "no organisation nowhere"},
        {{{"op", "org.spoil-key"}, {"org", kAcme}, {"how", "badly"}}, "how is other or off-curve"},
        {{{"op", "grant.revoke"}}, "grant.revoke needs \"sub\""},
        {{{"op", "device.set"}, {"fguid", "nowhere"}}, "no device nowhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.dump());
        EXPECT_EQ(control(c.request).value("error", ""), c.error);
    }
    // A value of the wrong type, the name's own included, is refused as such.
    for (const json& wrong : {json{{"op", 7}}, json{{"op", "clock"}, {"set", "soon"}}}) {
        SCOPED_TRACE(wrong.dump());
        EXPECT_TRUE(control(wrong).value("error", "").starts_with("a value of the request has the wrong type"));
    }
}

}  // namespace
