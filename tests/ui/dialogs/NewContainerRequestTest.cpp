// The New Container sheet's arithmetic and checks without widgets: size conversions and their
// rendering, the progress duration, block sizes from LBA formats, every refusal in its order with
// its text, the request the device gets and where its password is kept.
#include "ui/dialogs/NewContainerRequest.h"

#include "deviceapi/DriverError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nc = quiven::newcontainer;
using nc::SizeUnit;

namespace {

constexpr int64_t k32TB = 3'200'000'000'000;

// A form that passes every check: the device's RAID-6 format of 4096-byte blocks, 1 TB of 3.2 TB
// free, APFS, no password on a protected device.
nc::Form passing()
{
    nc::Form f;
    f.fguid = "5A10C3E2D4B60001-00A0B1-0000DE0001";
    f.typeTag = 0;
    f.name = "Quarterly";
    f.flbas = 0;
    f.formats = std::vector<nvme_identify_lbaf>{nvme_lbaf_make(0, 12, 0), nvme_lbaf_make(0, 9, 0), nvme_lbaf_make(0, 12, 0)};
    f.currentFree = k32TB;
    f.capacity = 1'000'000'000'000;
    f.protectionTag = 2;
    return f;
}

std::string refusal(const nc::Form& f)
{
    auto type = nc::checkedType(f);
    if (!type)
        return type.error();
    auto request = nc::checkedRequest(f, *type);
    return request ? std::string("passes") : request.error();
}

}  // namespace

TEST(NewContainerRequest, SizesConvertBetweenUnitsAsTheFieldShowsThem)
{
    // 100 percent of 3.2 TB, then TB, GB and back to percent.
    const uint64_t all = *nc::sizeInBytes(100, SizeUnit::percent, k32TB);
    EXPECT_EQ(all, uint64_t(k32TB));
    EXPECT_EQ(nc::sizeText(nc::sizeValue(all, SizeUnit::percent, k32TB), 0), "100");
    EXPECT_EQ(nc::sizeText(nc::sizeValue(all, SizeUnit::tb, k32TB), 3), "3.2");
    EXPECT_EQ(nc::sizeText(nc::sizeValue(all, SizeUnit::gb, k32TB), 0), "3200");
    // Half a byte is dropped.
    EXPECT_EQ(nc::sizeInBytes(50, SizeUnit::percent, 1'000'000'000'001), 500'000'000'000u);
    EXPECT_EQ(nc::sizeText(nc::sizeValue(*nc::sizeInBytes(1.5, SizeUnit::tb, k32TB), SizeUnit::gb, k32TB), 0), "1500");
    // A known free space of 0 makes everything 0.
    for (SizeUnit u : {SizeUnit::percent, SizeUnit::tb, SizeUnit::gb}) {
        EXPECT_EQ(nc::sizeInBytes(5, u, 0), 0u);
        EXPECT_EQ(nc::sizeValue(5'000'000'000'000, u, 0), 0);
    }
    // An unknown free space: TB and GB still convert; a share of nothing is nothing.
    EXPECT_EQ(nc::sizeInBytes(2, SizeUnit::tb, std::nullopt), 2'000'000'000'000u);
    EXPECT_EQ(nc::sizeInBytes(50, SizeUnit::percent, std::nullopt), 0u);
    EXPECT_EQ(nc::sizeValue(1'000, SizeUnit::percent, std::nullopt), 0);
    // A unit the sheet does not know.
    EXPECT_EQ(nc::sizeInBytes(7, SizeUnit::other, k32TB), 0u);
    EXPECT_EQ(nc::sizeValue(7, SizeUnit::other, k32TB), 0);
}

TEST(NewContainerRequest, SizesWithoutA64BitByteCountAreRefused)
{
    // Half a byte below zero is no byte; a whole one has no count.
    EXPECT_EQ(nc::sizeInBytes(-0.5e-9, SizeUnit::gb, k32TB), 0u);
    for (double v : {-1.0, 1e30, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_FALSE(nc::sizeInBytes(v, SizeUnit::tb, k32TB).has_value()) << v;
    // The largest count below 2^64 bytes in GB passes.
    EXPECT_TRUE(nc::sizeInBytes(18'000'000'000, SizeUnit::gb, k32TB).has_value());
    nc::Form f = passing();
    f.capacity = std::nullopt;
    EXPECT_EQ(refusal(f), "the container size is out of range");
}

TEST(NewContainerRequest, TextsRoundHalfToEvenWithoutTrailingZeros)
{
    struct Case {
        double value;
        int digits;
        const char* text;
    } cases[] = {{33.3, 0, "33"}, {2.5, 0, "2"}, {3.5, 0, "4"}, {3.2, 3, "3.2"}, {1.2345, 3, "1.234"},
                 {1.0, 3, "1"}, {0, 0, "0"}, {3200, 0, "3200"}};
    for (const Case& c : cases)
        EXPECT_EQ(nc::sizeText(c.value, c.digits), c.text) << c.value;
    EXPECT_EQ(nc::sizeText(3.25, 3, ','), "3,25");
    EXPECT_EQ(nc::shownValue(33.3, 0), 33);
}

TEST(NewContainerRequest, TheProgressDurationFollowsTheSize)
{
    struct Case {
        uint64_t bytes;
        double seconds;
    } cases[] = {{0, 9.53091}, {10 * nc::kBytesPerTB, 12.94621}, {30 * nc::kBytesPerTB, 20}, {100 * nc::kBytesPerTB, 230}};
    for (const Case& c : cases)
        EXPECT_NEAR(nc::durationEstimate(c.bytes), c.seconds, 1e-9) << c.bytes;
}

TEST(NewContainerRequest, BlockSizesComeFromTheFormatsLBADS)
{
    EXPECT_EQ(nvme_lbaf_block_size(nvme_lbaf_make(8, 9, 0)), 512u);
    EXPECT_EQ(nvme_lbaf_block_size(nvme_lbaf_make(0, 12, 2)), 4096u);
    EXPECT_EQ(nvme_lbaf_block_size(nvme_lbaf_make(0, 64, 0)), 0u);
    EXPECT_EQ(nvme_lbaf_block_size(nvme_lbaf_make(0, 255, 0)), 0u);
}

TEST(NewContainerRequest, EachCheckRefusesWithItsTextInOrder)
{
    using Edit = void (*)(nc::Form&);
    struct Case {
        const char* what;
        Edit edit;
        std::string text;
    } cases[] = {
        {"no device", [](nc::Form& f) { f.fguid.clear(); }, "there was a problem getting the device name"},
        {"another device selected", [](nc::Form& f) { f.deviceSelectionMatches = false; },
         "there was a problem getting the device name"},
        {"no type", [](nc::Form& f) { f.typeTag.reset(); }, "there was a problem getting the volume type"},
        {"type 4", [](nc::Form& f) { f.typeTag = 4; }, "the volume type is out of range"},
        {"type -1", [](nc::Form& f) { f.typeTag = -1; }, "the volume type is out of range"},
        {"ExFAT 12 bytes", [](nc::Form& f) { f.typeTag = 2; f.name = "TwelveBytes!"; },
         "The container name “TwelveBytes!” is too long for type ExFAT."},
        {"ExFAT six é", [](nc::Form& f) { f.typeTag = 2; f.name = "éééééé"; },
         "The container name “éééééé” is too long for type ExFAT."},
        {"device refuses the name", [](nc::Form& f) {
             f.nameRefusal = [](const std::string&, const std::string&) -> std::optional<std::string> { return "taken"; };
         }, "taken"},
        {"RAID 255", [](nc::Form& f) { f.flbas = 255; }, "there was a problem setting the RAID level"},
        {"no formats entry", [](nc::Form& f) { f.formats.reset(); }, "there was a problem setting the RAID level"},
        {"no unit", [](nc::Form& f) { f.unitSelected = false; }, "there was a problem setting the container size"},
        {"free 0 before size 0", [](nc::Form& f) { f.currentFree = 0; f.capacity = 0; }, "no free space on the device"},
        {"size 0", [](nc::Form& f) { f.capacity = 0; }, "size cannot be 0"},
        {"rule", [](nc::Form& f) { f.protectionTag = 1; f.password = "Sh0rt"; f.confirmation = "Sh0rt"; },
         quiven::DriverError::invalidPassword.localizedDescription()},
        {"mismatch", [](nc::Form& f) { f.protectionTag = 1; f.password = "Quarter1y-pass"; f.confirmation = "Quarter1y-pasS"; },
         quiven::DriverError::mismatchPassword.localizedDescription()},
        {"inherit with the field empty", [](nc::Form& f) { f.protectionTag = 0; },
         quiven::DriverError::invalidPassword.localizedDescription()},
        {"passkey without projects", [](nc::Form& f) { f.protectionTag = 3; f.projects = quiven::LogProject{}; },
         quiven::DriverError::projectDNE.localizedDescription()},
    };
    for (const Case& c : cases) {
        nc::Form f = passing();
        c.edit(f);
        EXPECT_EQ(refusal(f), c.text) << c.what;
    }
    EXPECT_EQ(quiven::DriverError::invalidPassword.localizedDescription(),
              "The password does not meet the complexity requirements.");
    EXPECT_EQ(quiven::DriverError::mismatchPassword.localizedDescription(), "Passwords do not match.");
    EXPECT_EQ(quiven::DriverError::projectDNE.localizedDescription(), "The required project is not present.");
    // An unknown free space does not refuse; eleven ExFAT bytes pass.
    nc::Form f = passing();
    f.currentFree.reset();
    EXPECT_EQ(refusal(f), "passes");
    f.typeTag = 2;
    f.name = "ElevenBytes";
    EXPECT_EQ(refusal(f), "passes");
}

TEST(NewContainerRequest, TheRequestCarriesTheProtectionTheDeviceNeeds)
{
    nc::Form f = passing();
    f.name.clear();
    auto r = nc::checkedRequest(f, *nc::checkedType(f));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->container.name, "untitled");
    EXPECT_EQ(r->container.type, "apfsi");
    EXPECT_EQ(r->container.blksize, 4096u);
    EXPECT_EQ(r->container.capacity, 1'000'000'000'000u);
    // No password: none on a protected device, inherited on an unprotected one; never a password.
    EXPECT_EQ(r->container.state, quiven::StoragePasswordState::none);
    EXPECT_FALSE(r->container.pwd);
    f.deviceUnprotected = true;
    r = nc::checkedRequest(f, *nc::checkedType(f));
    EXPECT_EQ(r->container.state, quiven::StoragePasswordState::inherited);
    EXPECT_FALSE(nc::passwordAccount(*r, "N"));
    // A name is never trimmed.
    f.name = "  spaced ";
    EXPECT_EQ(nc::checkedRequest(f, *nc::checkedType(f))->container.name, "  spaced ");

    // Inherit: the stored device password wins over the field; without one the field is the
    // device password, and the backup covers all of the device's containers.
    f = passing();
    f.protectionTag = 0;
    f.password = "Typed-in-1";
    f.currentDevPwd = "Stored-pw-1";
    r = nc::checkedRequest(f, *nc::checkedType(f));
    EXPECT_EQ(r->container.pwd, "Stored-pw-1");
    EXPECT_EQ(r->container.state, quiven::StoragePasswordState::inherited);
    EXPECT_FALSE(r->devicePasswordEntered);
    EXPECT_EQ(nc::passwordAccount(*r, "N"), f.fguid);
    EXPECT_TRUE(r->container.opensWithDevicePassword());
    f.currentDevPwd.reset();
    r = nc::checkedRequest(f, *nc::checkedType(f));
    EXPECT_EQ(r->container.pwd, "Typed-in-1");
    EXPECT_TRUE(r->devicePasswordEntered);

    // Custom: its own account.
    f = passing();
    f.protectionTag = 1;
    f.password = f.confirmation = "Quarter1y-pass";
    r = nc::checkedRequest(f, *nc::checkedType(f));
    EXPECT_EQ(r->container.state, quiven::StoragePasswordState::custom);
    EXPECT_EQ(nc::passwordAccount(*r, "N"), "N");
    EXPECT_FALSE(r->container.opensWithDevicePassword());

    // Passkey: the first project, the device password travelling along, kept nowhere new.
    f = passing();
    f.protectionTag = 3;
    f.currentDevPwd = "Stored-pw-1";
    quiven::LogProject projects;
    projects.projects.emplace();
    (*projects.projects)["c0ffee00-0000-4000-8000-000000000001"] = {};
    f.projects = projects;
    r = nc::checkedRequest(f, *nc::checkedType(f));
    EXPECT_EQ(r->container.state, quiven::StoragePasswordState::passkey);
    EXPECT_EQ(r->container.projid, "c0ffee00-0000-4000-8000-000000000001");
    EXPECT_EQ(r->container.pwd, "Stored-pw-1");
    EXPECT_FALSE(nc::passwordAccount(*r, "N"));
    EXPECT_TRUE(r->container.opensWithDevicePassword());
}
