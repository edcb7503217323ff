/*
 * Checks that the filter drivers' presence follows the plugged mice, and that text requests reach
 * the drivers and the sensor behind them. Each test builds its own DriverHost and plugs products
 * into it. Ask runs one request directly on that host's drivers and recorder, and turns a missing
 * reply into a fixed marker text that a test can compare.
 */
#include <gtest/gtest.h>

#include "emulator/drivers/driver_commands.h"
#include "emulator/drivers/driver_host.h"
#include "emulator/products.h"

namespace {

std::string Ask(emu::DriverHost& host, std::vector<std::string> args, bool* ok) {
    auto text = emu::ExecuteDriverCommand(host.Drivers(), host.Recorder(), args, ok);
    return text ? *text : std::string("<not a driver request>");
}

TEST(DriverCommandsTest, DriversOpenOnlyWhileAFilterDriverMouseIsPlugged) {
    emu::DriverHost host;
    host.Devices().Plug("mouse-1215");  // answers commands itself: no filter drivers
    EXPECT_FALSE(host.Drivers().Present());
    auto ids = host.Devices().Plug("mouse-1193");
    ASSERT_FALSE(ids.empty());
    EXPECT_TRUE(host.Drivers().Present());
    host.Devices().Unplug(ids[0]);
    EXPECT_FALSE(host.Drivers().Present());
    host.Devices().Replug(ids[0]);
    EXPECT_TRUE(host.Drivers().Present());
}

// Goes through the whole product table, so a product added later is held to the same rule.
TEST(DriverCommandsTest, TheDefaultSetHasAFilterDriverMouse) {
    // The filter-driver products are the mice that keep no settings behind their command collection.
    for (const auto& p : emu::Products())
        EXPECT_EQ(emu::IsFilterDriverMouse(p.name), p.kind == emu::kKindMouse && !p.answersCommands && p.vid != 0) << p.name;
    emu::DriverHost host;
    host.Devices().PlugDefaults();
    EXPECT_TRUE(host.Drivers().Present());
}

TEST(DriverCommandsTest, RequestsPressThroughTheTablesAndShowTheState) {
    emu::DriverHost host;
    host.Devices().Plug("keyboard-1205");
    bool ok = true;
    // A keyboard alone does not open the drivers; the same request is accepted below once a mouse
    // is plugged.
    EXPECT_EQ(Ask(host, {"button", "0x1"}, &ok), "no filter-driver mouse is plugged");
    EXPECT_FALSE(ok);

    host.Devices().Plug("mouse-1204");
    // No table set yet: an all-zero table passes everything.
    EXPECT_EQ(Ask(host, {"button", "0x1"}, &ok), "passed 0x0001");
    EXPECT_TRUE(ok);
    EXPECT_EQ(Ask(host, {"key", "0x1d"}, &ok), "passed");
    EXPECT_TRUE(ok);
    EXPECT_NE(Ask(host, {"tables"}, &ok).find("scale 1, preset"), std::string::npos);
    EXPECT_NE(Ask(host, {"sensor"}, &ok).find("0x7f: "), std::string::npos);
    host.Drivers().Sensor().SetStatusRegister(0xF8);
    EXPECT_EQ(Ask(host, {"stage", "3"}, &ok), "stage 3");
    // 0xF8 has its low three bits clear, so stage 3 gives 0xF8 | 3 = 0xFB.
    EXPECT_EQ(host.Drivers().Sensor().StatusRegister(), 0xFB) << "only the stage bits change";
    EXPECT_EQ(Ask(host, {"stage", "5"}, &ok), "stage needs a stage 0 to 4");
    EXPECT_FALSE(ok);

    struct Bad {
        std::vector<std::string> args;
    };
    // In order: a missing argument, a negative number, one argument too many and a word that is no
    // number.
    for (const Bad& bad : std::vector<Bad>{{{"button"}}, {{"button", "-1"}}, {{"key", "0x1d", "9"}}, {{"key", "x"}}}) {
        Ask(host, bad.args, &ok);
        EXPECT_FALSE(ok) << bad.args[0];
    }
    EXPECT_EQ(Ask(host, {"list"}, &ok), "<not a driver request>");
}

}  // namespace
