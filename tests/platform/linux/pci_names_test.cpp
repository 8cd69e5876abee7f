// The PCI ID lookup with a tiny pci.ids of our own: an id the database does
// not hold gives no name (it used to crash the program), a known one its name.
#include "platform/pci_names.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace velmora::platform {
namespace {

TEST(PciNames, TinyDatabase) {
    test::TempDir dir;
    // Vendor fffd is unassigned, so no system database (hwdb) knows it either.
    test::write_file(dir / "pci.ids", "# our own\nfffd  Velmora Test Vendor\n\t0001  Test Adapter One\n");
    struct Case {
        unsigned vendor, device;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {0xfffd, 0x0001, "Test Adapter One"},
        {0xfffd, 0x0002, std::nullopt},  // vendor known, device newer than the database
        {0xfffe, 0x1234, std::nullopt},  // neither known
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(pci_device_name(c.vendor, c.device, dir / "pci.ids"), c.name);
    }
}

TEST(PciNames, MissingDatabaseGivesNoName) {
    test::TempDir dir;
    EXPECT_EQ(pci_device_name(0xfffd, 0x0001, dir.path() / "no-such-pci.ids"), std::nullopt);
}

}  // namespace
}  // namespace velmora::platform
