/*
 * Checks how services objects are published, counted and released, and how their registry helpers
 * store and read back values. The fixture gives each test a fresh null-driver device; the tests
 * build services objects on it and drop them again, because the current object and the instance
 * count are shared by the whole process. The Registry fixture adds a services object and a clean
 * store: keys of the current user on Windows, a settings file under a temporary XDG_CONFIG_HOME
 * elsewhere. Its tests write through the helpers and read back, often from the same object, to pin
 * down conversions, sizes and failures.
 */
#include "velklib/services/CStrovServices.h"
#include "velklib/services/IZQControlInterface.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif
#include <irrlicht.h>

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using irr::strov::CStrovServices;
using irr::strov::getServices;

namespace
{

irr::IrrlichtDevice* createNullDevice()
{
    // The null driver opens no window and draws nothing, so the tests also run where there is no
    // display.
    irr::SIrrlichtCreationParameters parameters;
    parameters.DriverType = irr::video::EDT_NULL;
    parameters.LoggingLevel = irr::ELL_NONE;
    return irr::createDeviceEx(parameters);
}

class Services : public ::testing::Test
{
protected:
    Services() : device(createNullDevice()) {}
    // Gives up the fixture's reference only. A services object still alive would keep the device
    // alive through its own.
    ~Services() override { device->drop(); }

    irr::IrrlichtDevice* device;
};

TEST_F(Services, TheLatestLiveObjectIsTheCurrentOne)
{
    ASSERT_NE(device, nullptr);
    // Holds only if the tests that ran before in this process dropped all their services objects.
    EXPECT_EQ(getServices(), nullptr);
    EXPECT_EQ(CStrovServices::getInstanceCount(), 0);

    CStrovServices* first = new CStrovServices(device, nullptr);
    EXPECT_EQ(getServices(), first);
    CStrovServices* second = new CStrovServices(device, nullptr);
    EXPECT_EQ(getServices(), second);
    EXPECT_EQ(CStrovServices::getInstanceCount(), 2);

    // Dropping the older object lowers the count from 2 to 1 but leaves the current pointer alone,
    // as that one belongs to `second`.
    first->drop();
    EXPECT_EQ(getServices(), second);
    EXPECT_EQ(CStrovServices::getInstanceCount(), 1);
    second->drop();
    EXPECT_EQ(getServices(), nullptr);
    EXPECT_EQ(CStrovServices::getInstanceCount(), 0);
}

TEST_F(Services, DestroyingTheCurrentObjectNeverLeavesItReachable)
{
    CStrovServices* first = new CStrovServices(device, nullptr);
    CStrovServices* second = new CStrovServices(device, nullptr);
    second->drop();
    // The first object is still alive, as the count of 1 shows, yet it does not become current
    // again: the pointer is cleared, not handed back.
    EXPECT_EQ(getServices(), nullptr);
    EXPECT_EQ(CStrovServices::getInstanceCount(), 1);
    first->drop();
    EXPECT_EQ(CStrovServices::getInstanceCount(), 0);
}

TEST_F(Services, HoldsTheDeviceForItsLifetime)
{
    // Compared with a starting count, so the test does not depend on how many references the new
    // device begins with.
    const irr::s32 before = device->getReferenceCount();
    CStrovServices* services = new CStrovServices(device, nullptr);
    EXPECT_EQ(device->getReferenceCount(), before + 1);
    EXPECT_EQ(services->getDevice(), device);
    EXPECT_EQ(services->getSoundEngine(), nullptr);
    services->drop();
    EXPECT_EQ(device->getReferenceCount(), before);
}

// Notes the scene name it is asked for; the other calls do nothing or answer null.
class SceneSwitchRecorder : public velk::IZQControlInterface
{
public:
    void switchToScene(const char* name) override { lastScene = name; }
    void setActiveCamera(irr::scene::ISceneNode*) override {}
    velk::IZQVariable* getVariable(const char*, bool) override { return nullptr; }

    std::string lastScene;
};

TEST_F(Services, ReachesTheControlInterfaceOnlyOnceItIsSet)
{
    CStrovServices* services = new CStrovServices(device, nullptr);
    EXPECT_EQ(getServices()->getControlInterface(), nullptr);
    EXPECT_EQ(getServices()->getDocument(), nullptr);

    // Lives on the stack, so the services object must be dropped before the end of the test, while
    // the pointer it was given still holds.
    SceneSwitchRecorder player;
    services->setControlInterface(&player);
    getServices()->getControlInterface()->switchToScene("Intro");
    EXPECT_EQ(player.lastScene, "Intro");
    services->drop();
}

TEST_F(Services, NoPhysicsWhenNoneIsAskedFor)
{
    CStrovServices* services = new CStrovServices(device, nullptr);
    EXPECT_EQ(services->createPhysicsSimulation(true), nullptr);
    services->drop();
}

#ifdef _WIN32
// On Windows the helpers work on the current user's registry itself (wine's, under test): the keys the
// tests write are removed before and after each.
class Registry : public Services
{
protected:
    Registry()
    {
        // Clears what an interrupted run may have left, before the services object exists.
        removeKeys();
        services = new CStrovServices(device, nullptr);
    }
    ~Registry() override
    {
        services->drop();
        removeKeys();
    }
    static void removeKeys()
    {
        // The results are ignored, since a key that is not there is as good as a deleted one. A
        // test that writes under another key has to add it here.
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Ostrilo");
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Key");
    }
    static bool stored()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Ostrilo", 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    CStrovServices* services;
};
#else
class Registry : public Services
{
protected:
    Registry()
    {
        std::string pattern = (fs::temp_directory_path() / "ostrilo-config-XXXXXX").string();
        // mkdtemp fills in the X's in place, which is why it gets a writable string and not a
        // literal.
        configHome = mkdtemp(pattern.data());
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // The old value is copied before setenv, which may invalidate the pointer from getenv. The
        // flag tells a variable that was unset from one that was set but empty.
        if (old)
            oldConfigHome = old;
        hadConfigHome = old != nullptr;
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        services = new CStrovServices(device, nullptr);
    }
    ~Registry() override
    {
        // Dropped while the variable still points to the temporary directory, so that nothing it
        // does at its end can reach the user's own settings.
        services->drop();
        if (hadConfigHome)
            setenv("XDG_CONFIG_HOME", oldConfigHome.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(configHome);
    }

    std::string settingsFile() const { return configHome + "/ostrilo-player/settings"; }
    bool stored() const { return fs::exists(settingsFile()); }

    std::string configHome;
    std::string oldConfigHome;
    bool hadConfigHome;
    CStrovServices* services;
};
#endif

TEST_F(Registry, ValuesRoundTripAcrossServicesObjects)
{
    ASSERT_TRUE(services->writeRegistryInt("Software\\Ostrilo", "Volume", -12));
    ASSERT_TRUE(services->writeRegistryString("Software\\Ostrilo", "LastScene", "Hall of fame"));
    EXPECT_TRUE(stored());

    // A second object reads what the first one wrote, so the values must have gone through the
    // store they share.
    CStrovServices* later = new CStrovServices(device, nullptr);
    irr::s32 volume = 0;
    EXPECT_TRUE(later->readRegistryInt("Software\\Ostrilo", "Volume", volume));
    EXPECT_EQ(volume, -12);
    char scene[32];
    EXPECT_TRUE(later->readRegistryString("Software\\Ostrilo", "LastScene", scene, sizeof(scene)));
    EXPECT_STREQ(scene, "Hall of fame");
    later->drop();
}

TEST_F(Registry, KeyAndValueNamesIgnoreLetterCase)
{
    ASSERT_TRUE(services->writeRegistryInt("Software\\Ostrilo", "Volume", 1));
    // Another spelling of the same key and value name overwrites the 1 instead of adding a second
    // entry, so the third spelling reads 2.
    ASSERT_TRUE(services->writeRegistryInt("SOFTWARE\\ostrilo", "VOLUME", 2));
    irr::s32 volume = 0;
    EXPECT_TRUE(services->readRegistryInt("software\\OSTRILO", "volume", volume));
    EXPECT_EQ(volume, 2);
}

TEST_F(Registry, StringNeedsRoomForItsTerminatingZero)
{
    ASSERT_TRUE(services->writeRegistryString("Key", "Text", "abcde"));
    char buffer[6];
    // The filling makes a partial write visible. "abcde" takes 5 + 1 = 6 bytes: a size of 5 fails
    // and leaves all six x's, 6 succeeds, and 0 fails.
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_FALSE(services->readRegistryString("Key", "Text", buffer, 5));
    EXPECT_EQ(std::string(buffer, sizeof(buffer)), "xxxxxx");
    EXPECT_TRUE(services->readRegistryString("Key", "Text", buffer, 6));
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_FALSE(services->readRegistryString("Key", "Text", buffer, 0));
}

TEST_F(Registry, FailedReadsLeaveTheOutputUnchanged)
{
    irr::s32 value = 99;
    char buffer[8] = "keep";
    EXPECT_FALSE(services->readRegistryInt("Key", "Missing", value));
    EXPECT_FALSE(services->readRegistryString("Key", "Missing", buffer, sizeof(buffer)));

    // Nothing is converted between kinds: the text "12" does not read as a number, nor the number
    // 12 as text.
    ASSERT_TRUE(services->writeRegistryString("Key", "Text", "12"));
    ASSERT_TRUE(services->writeRegistryInt("Key", "Number", 12));
    EXPECT_FALSE(services->readRegistryInt("Key", "Text", value));
    EXPECT_FALSE(services->readRegistryString("Key", "Number", buffer, sizeof(buffer)));
    EXPECT_EQ(value, 99);
    EXPECT_STREQ(buffer, "keep");
}

TEST_F(Registry, WritingChangesTheKindOfAValue)
{
    ASSERT_TRUE(services->writeRegistryString("Key", "Value", "text"));
    ASSERT_TRUE(services->writeRegistryInt("Key", "Value", 7));
    // Reading an int from a stored string fails, so success here shows that the second write
    // replaced the kind as well as the content.
    irr::s32 value = 0;
    EXPECT_TRUE(services->readRegistryInt("Key", "Value", value));
    EXPECT_EQ(value, 7);
}

TEST_F(Registry, NullArgumentsFail)
{
    irr::s32 value = 0;
    char buffer[4];
    // Each call has exactly one null argument and must report failure by its result.
    EXPECT_FALSE(services->writeRegistryString("Key", "Value", nullptr));
    EXPECT_FALSE(services->writeRegistryInt(nullptr, "Value", 1));
    EXPECT_FALSE(services->readRegistryInt("Key", nullptr, value));
    EXPECT_FALSE(services->readRegistryString("Key", "Value", nullptr, 4));
    EXPECT_FALSE(services->readRegistryString(nullptr, "Value", buffer, sizeof(buffer)));
}

#ifndef _WIN32
TEST_F(Registry, CorruptFileReadsAsEmpty)
{
    ASSERT_TRUE(services->writeRegistryInt("Key", "Value", 7));
    {
        // Appending keeps the valid entry for 7 in front of the broken line. The read fails all
        // the same, so one malformed line makes the whole file count as empty.
        std::FILE* file = std::fopen(settingsFile().c_str(), "ab");
        ASSERT_NE(file, nullptr);
        std::fputs("half a line", file);
        std::fclose(file);
    }
    irr::s32 value = 0;
    EXPECT_FALSE(services->readRegistryInt("Key", "Value", value));
    EXPECT_EQ(value, 0);
}

#endif

} // namespace
