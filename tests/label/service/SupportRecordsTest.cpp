// The label's support records: layouts equal by name, aligned buffers for the renderer, the
// editor's switch in the Info, and the element kinds.
#include "label/service/EPDLayout.h"
#include "label/service/EPDWidgetKind.h"
#include "label/service/Environment.h"
#include "label/service/SimplePointerHandler.h"
#include "platform/bundle/Bundle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <unordered_set>

using namespace quiven;

// The two "Device" layouts differ in every grid, while "Classic" reuses the grids of the first, so
// a comparison that looked at grids would get both results wrong.
TEST(Layouts, EqualAndHashedByNameAlone)
{
    auto device = EPDLayout::make("Device", {EPDGrid::make("0", EPDGridID::idle)});
    auto other = EPDLayout::make("Device", {EPDGrid::make("2", EPDGridID::busy), EPDGrid::make("3", EPDGridID::lost)});
    auto classic = EPDLayout::make("Classic", device->grids);
    EXPECT_EQ(*device, *other);
    // Equal layouts must hash alike, or a hashed container could keep both.
    EXPECT_EQ(std::hash<EPDLayout>{}(*device), std::hash<EPDLayout>{}(*other));
    EXPECT_FALSE(*device == *classic);

    // Shared pointers hash and compare by address by default, so the set needs the layout's own
    // Hash and Equal. Here device goes in, other is dropped as its duplicate and classic is new,
    // which leaves 2.
    std::unordered_set<std::shared_ptr<EPDLayout>, EPDLayout::Hash, EPDLayout::Equal> set{device, other, classic};
    EXPECT_EQ(set.size(), 2u);

    // The grids keep their order, and a layout shares its grids with every other holder.
    ASSERT_EQ(other->grids.size(), 2u);
    EXPECT_EQ(other->grids[0]->fileName, "2");
    EXPECT_EQ(other->grids[1]->fileName, "3");
    // The grids are held by pointer and classic was made from device's list, so a write through
    // one layout shows in the other.
    classic->grids[0]->layout = "{}";
    EXPECT_EQ(device->grids[0]->layout, "{}");
}

TEST(PointerHandlers, LoadCopiesIntoAnAlignedBuffer)
{
    SimplePointerHandler handler;
    EXPECT_EQ(handler.rawPointer(), nullptr);
    EXPECT_EQ(handler.size(), 0u);
    EXPECT_FALSE(handler.dataOwner());

    const QByteArray first("font bytes", 10);
    ASSERT_TRUE(handler.load(first, 64));
    ASSERT_NE(handler.rawPointer(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(handler.rawPointer()) % 64, 0u);
    EXPECT_EQ(handler.size(), 10u);
    // The ten bytes carry no terminator that the handler promises to copy, so they are compared by
    // length.
    EXPECT_EQ(std::memcmp(handler.rawPointer(), "font bytes", 10), 0);
    EXPECT_EQ(handler.dataOwner(), first);

    // A second load releases the first buffer and describes the second data.
    const QByteArray second(5000, 'x');
    ASSERT_TRUE(handler.load(second, 4096));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(handler.rawPointer()) % 4096, 0u);
    EXPECT_EQ(handler.size(), 5000u);
    EXPECT_EQ(handler.dataOwner(), second);
    // The last byte, index 4999 of 5000, shows that the copy runs to the end.
    EXPECT_EQ(static_cast<const char*>(handler.rawPointer())[4999], 'x');

    // Empty data gives an empty buffer that still has an address.
    ASSERT_TRUE(handler.load(QByteArray(), 1));
    EXPECT_NE(handler.rawPointer(), nullptr);
    EXPECT_EQ(handler.size(), 0u);
    // An owner that is empty differs from no owner: a fresh or freed handler has none.
    EXPECT_EQ(handler.dataOwner(), QByteArray());
}

TEST(PointerHandlers, AllocateZeroFillsAndFreeEmpties)
{
    SimplePointerHandler handler;
    // Loading first gives allocate an owner and old bytes to get rid of; on a fresh handler the
    // owner check below would prove nothing.
    ASSERT_TRUE(handler.load(QByteArray("abc"), 1));
    ASSERT_TRUE(handler.allocate(4096, 4096));
    EXPECT_FALSE(handler.dataOwner());
    EXPECT_EQ(handler.size(), 4096u);
    EXPECT_EQ(handler.mutablePointer(), handler.rawPointer());
    const auto* bytes = static_cast<const unsigned char*>(handler.rawPointer());
    for (size_t i = 0; i < 4096; ++i)
        ASSERT_EQ(bytes[i], 0) << i;

    handler.free();
    EXPECT_EQ(handler.rawPointer(), nullptr);
    EXPECT_EQ(handler.size(), 0u);
    EXPECT_FALSE(handler.dataOwner());
    handler.free();  // again: nothing
    EXPECT_EQ(handler.rawPointer(), nullptr);

    SimplePointerHandler fresh;
    fresh.free();
    EXPECT_EQ(fresh.size(), 0u);
}

TEST(PointerHandlers, AnAlignmentThatIsNoPowerOfTwoIsRefused)
{
    SimplePointerHandler handler;
    ASSERT_TRUE(handler.load(QByteArray("abc"), 8));
    // 48 is a multiple of 16 but has two bits set (32 + 16), so a check for multiples alone would
    // let it through.
    for (size_t alignment : {size_t(0), size_t(3), size_t(48)}) {
        EXPECT_FALSE(handler.load(QByteArray("abc"), alignment)) << alignment;
        // In the first round the handler still holds the "abc" loaded above, so a null pointer
        // here means that a refused load also drops the earlier buffer.
        EXPECT_EQ(handler.rawPointer(), nullptr);
        EXPECT_EQ(handler.size(), 0u);
        EXPECT_FALSE(handler.allocate(16, alignment)) << alignment;
    }
}

TEST(PointerHandlers, MovingHandsTheBufferOver)
{
    SimplePointerHandler a;
    ASSERT_TRUE(a.load(QByteArray("abc"), 64));
    const void* buffer = a.rawPointer();
    SimplePointerHandler b(std::move(a));
    // The same address means the block was handed over rather than copied, so its alignment holds
    // too. The source must end up null, or both destructors would free one block.
    EXPECT_EQ(b.rawPointer(), buffer);
    EXPECT_EQ(a.rawPointer(), nullptr);
    SimplePointerHandler c;
    c = std::move(b);
    EXPECT_EQ(c.rawPointer(), buffer);
    EXPECT_EQ(c.size(), 3u);
}

TEST(EditorSwitch, OnlyTheTextYesInAnyCase)
{
    // The value has to be a JSON string: the boolean true and the number 1 leave the editor off,
    // as do a leading space and a missing key.
    const struct {
        nlohmann::json info;
        bool enabled;
    } cases[] = {
        {{{"EPD_EDITOR_ENABLED", "YES"}}, true},
        {{{"EPD_EDITOR_ENABLED", "Yes"}}, true},
        {{{"EPD_EDITOR_ENABLED", "yes"}}, true},
        {{{"EPD_EDITOR_ENABLED", "true"}}, false},
        {{{"EPD_EDITOR_ENABLED", "1"}}, false},
        {{{"EPD_EDITOR_ENABLED", " yes"}}, false},
        {{{"EPD_EDITOR_ENABLED", true}}, false},
        {{{"EPD_EDITOR_ENABLED", 1}}, false},
        {nlohmann::json::object(), false},
    };
    for (const auto& c : cases) {
        platform::bundle::installMain({.identifier = "com.quiven.test", .info = c.info});
        EXPECT_EQ(Environment::isEPDEditorEnabled(), c.enabled) << c.info.dump();
    }
    // The installed bundle outlives the test, so an empty one replaces the last case's.
    platform::bundle::installMain({});
}

TEST(ElementKinds, ExactTextsOnly)
{
    // The round trip also shows that no two kinds share a text, since one of them would come back
    // as the other.
    for (EPDWidgetKind kind : allEPDWidgetKinds())
        EXPECT_EQ(epdWidgetKind(rawValue(kind)), kind) << rawValue(kind);
    // A misspelt text would survive the round trip, so a few are spelled out.
    EXPECT_EQ(rawValue(EPDWidgetKind::wText), "wText");
    EXPECT_EQ(rawValue(EPDWidgetKind::wHBar), "wHBar");
    EXPECT_EQ(rawValue(EPDWidgetKind::wNull), "wNull");
    EXPECT_EQ(allEPDWidgetKinds().size(), 9u);
    // The renderer's own kinds, empty text and other letter case are no kind here.
    for (const char* text : {"wPBar", "wRect", "", "wtext", "WTEXT", "wText "})
        EXPECT_EQ(epdWidgetKind(text), std::nullopt) << text;
}
