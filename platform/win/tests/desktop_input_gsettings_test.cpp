/*
 * Drives the desktop backend against GSettings' memory store and reads the keys back through
 * separate GSettings objects. The environment is set before MakeDesktopBackend runs, since that
 * call decides from it whether there is a backend: a Wayland display with a session bus address
 * gives one, the same display without the address gives none.
 */
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <cstdlib>
#include <memory>

#include "platform/win/desktop_input.h"

namespace {

bool HasSchema(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // TRUE carries the search on into the parent sources, so a schema from any installed data
    // directory counts.
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
    if (schema) g_settings_schema_unref(schema);
    return schema != nullptr;
}

// The desktop's own settings, kept in GSettings' in-memory store of this process, never the user's.
TEST(DesktopInputGSettings, TheDesktopsSettingsTakeTheValuesWhereItsSchemaIsInstalled) {
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // g_settings_new aborts the process when its schema is missing, so both are looked up first.
    if (!HasSchema("org.gnome.desktop.peripherals.mouse") || !HasSchema("org.gnome.desktop.peripherals.keyboard"))
        GTEST_SKIP() << "no desktop schema installed";
    unsetenv("DISPLAY");
    setenv("WAYLAND_DISPLAY", "pyr-test", 1);
    // Nothing listens at this address; the variable only has to be set.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    std::unique_ptr<desktop::Backend> backend = desktop::MakeDesktopBackend();
    ASSERT_NE(backend, nullptr);
    backend->SetDoubleClickTime(321);
    backend->SetRepeatDelay(3);
    backend->SetRepeatRate(31);
    backend->SetPointer(20, 0);
    backend->SetWheelLines(7);  // kept by no installed schema: nothing to check, nothing breaks

    GSettings* mouse = g_settings_new("org.gnome.desktop.peripherals.mouse");
    GSettings* keyboard = g_settings_new("org.gnome.desktop.peripherals.keyboard");
    EXPECT_EQ(g_settings_get_int(mouse, "double-click"), 321);
    EXPECT_DOUBLE_EQ(g_settings_get_double(mouse, "speed"), 1.0);
    gchar* profile = g_settings_get_string(mouse, "accel-profile");
    EXPECT_STREQ(profile, "flat");
    g_free(profile);
    EXPECT_EQ(g_settings_get_uint(keyboard, "delay"), 1000u);
    EXPECT_EQ(g_settings_get_uint(keyboard, "repeat-interval"), 33u);
    backend->SetPointer(5, 1);
    // Both expected speeds fit (speed - 10) / 10: 20 gives 1.0 and 5 gives -0.5.
    EXPECT_DOUBLE_EQ(g_settings_get_double(mouse, "speed"), -0.5);
    profile = g_settings_get_string(mouse, "accel-profile");
    EXPECT_STREQ(profile, "adaptive");
    g_free(profile);
    g_object_unref(mouse);
    g_object_unref(keyboard);
}

TEST(DesktopInputGSettings, WithoutASessionBusTheDesktopsSettingsAreLeftAlone) {
    setenv("GSETTINGS_BACKEND", "memory", 1);
    unsetenv("DISPLAY");
    setenv("WAYLAND_DISPLAY", "pyr-test", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(desktop::MakeDesktopBackend(), nullptr);
}

}  // namespace
