#include "json/Json.h"

#include <gtest/gtest.h>

using namespace quiven::json;

namespace {

struct Port {
    uint16_t cntlid = 0;
    std::optional<std::string> name;
    bool running = false;
    int64_t seen = -1;
    std::optional<std::vector<uint32_t>> lanes;
};

}  // namespace

template <>
struct quiven::json::Coder<Port> {
    static Result<Port> decode(const Node& n)
    {
        QV_TRY(auto obj, ObjectReader::from(n));
        Port p;
        QV_TRY(p.cntlid, obj.required<uint16_t>("cntlid"));
        QV_TRY(p.name, obj.optional<std::string>("name"));
        QV_TRY(p.running, obj.defaulted<bool>("running", false));
        QV_TRY(p.seen, obj.defaulted<int64_t>("seen", -1));
        QV_TRY(p.lanes, obj.optional<std::vector<uint32_t>>("lanes"));
        return p;
    }
    static Value encode(const Port& p)
    {
        ObjectWriter w;
        w.set("cntlid", p.cntlid);
        w.setOptional("name", p.name);
        w.set("running", p.running);
        w.set("seen", p.seen);
        w.setOptional("lanes", p.lanes);
        return w.take();
    }
};

TEST(Json, RequiredOptionalAndDefaultedKeys)
{
    auto full = decode<Port>(R"({"cntlid": 7, "name": "p1", "running": true, "seen": 3, "lanes": [1, 2]})");
    ASSERT_TRUE(full) << full.error().describe();
    EXPECT_EQ(full->cntlid, 7);
    EXPECT_EQ(full->name, "p1");
    EXPECT_TRUE(full->running);
    EXPECT_EQ(full->seen, 3);
    EXPECT_EQ(full->lanes, (std::vector<uint32_t>{1, 2}));

    // Absent and null both read as absent for optional and defaulted keys.
    for (const char* text : {R"({"cntlid": 1})", R"({"cntlid": 1, "name": null, "running": null, "seen": null})"}) {
        auto p = decode<Port>(text);
        ASSERT_TRUE(p) << text;
        EXPECT_EQ(p->name, std::nullopt);
        EXPECT_FALSE(p->running);
        EXPECT_EQ(p->seen, -1);
    }
}

TEST(Json, ErrorsNameTheKeyPath)
{
    struct Case {
        const char* text;
        const char* path;
        const char* message;
    };
    const Case cases[] = {
        {R"({})", "$.cntlid", "required key is missing"},
        {R"({"cntlid": null})", "$.cntlid", "required value is null"},
        {R"({"cntlid": "7"})", "$.cntlid", "expected an integer, found text"},
        {R"({"cntlid": 65536})", "$.cntlid", "integer out of range"},
        {R"({"cntlid": -1})", "$.cntlid", "integer out of range"},
        {R"({"cntlid": 1.5})", "$.cntlid", "expected a whole number, found a fraction"},
        {R"({"cntlid": 1, "running": 1})", "$.running", "expected a Boolean, found an integer"},
        {R"({"cntlid": 1, "name": 5})", "$.name", "expected text, found an integer"},
        {R"({"cntlid": 1, "lanes": [1, "x"]})", "$.lanes[1]", "expected an integer, found text"},
        {R"([1])", "$", "expected an object, found an array"},
        {R"({"cntlid": )", "$", "not valid JSON"},
    };
    for (const auto& c : cases) {
        auto r = decode<Port>(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().path, c.path) << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
    }
}

TEST(Json, WholeFloatsAreAcceptedAsIntegers)
{
    auto r = decode<Port>(R"({"cntlid": 5.0})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cntlid, 5);
}

TEST(Json, SixtyFourBitIntegersStayExact)
{
    auto big = decodeValue<int64_t>(Value::parse("9007199254740993"));  // 2^53 + 1
    ASSERT_TRUE(big);
    EXPECT_EQ(*big, 9007199254740993LL);
    auto umax = decodeValue<uint64_t>(Value::parse("18446744073709551615"));
    ASSERT_TRUE(umax);
    EXPECT_EQ(*umax, UINT64_MAX);
    EXPECT_FALSE(decodeValue<int64_t>(Value::parse("18446744073709551615")));
    EXPECT_EQ(encode(int64_t{9007199254740993LL}), "9007199254740993");
}

TEST(Json, OptionalKeysAreLeftOutWhenWriting)
{
    Port p;
    p.cntlid = 2;
    EXPECT_EQ(encode(p), R"({"cntlid":2,"running":false,"seen":-1})");
    p.name = "x";
    auto back = decode<Port>(encode(p));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "x");
}

TEST(Json, MembersKeepTheirOrder)
{
    Port p;
    p.cntlid = 2;
    p.name = "x";
    p.lanes = std::vector<uint32_t>{4};
    EXPECT_EQ(encode(p), R"({"cntlid":2,"name":"x","running":false,"seen":-1,"lanes":[4]})");
    const char* text = R"({"b":1,"a":{"d":[2],"c":null}})";
    EXPECT_EQ(encode(*decode<Value>(text)), text);
}

TEST(Json, MapsCanDropBadMembersAndKeepTheGoodOnes)
{
    Value v = Value::parse(R"({"a": {"cntlid": 1}, "b": {"cntlid": "x"}, "1pod": {"cntlid": 3}})");
    std::vector<DecodeError> dropped;
    auto m = decodeMapDroppingBad<Port>(Node{v, "$"}, &dropped);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->size(), 2u);
    EXPECT_TRUE(m->contains("a"));
    EXPECT_TRUE(m->contains("1pod"));
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].path, "$.b.cntlid");
    // The strict map fails as a whole, naming the quoted key where it is not an identifier.
    Value bad = Value::parse(R"({"1pod": {"cntlid": "x"}})");
    auto strict = decodeValue<std::map<std::string, Port>>(bad);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().path, R"($["1pod"].cntlid)");
    EXPECT_FALSE(decodeMapDroppingBad<Port>(Node{Value::parse("[]"), "$"}));
}
