// A page's program for tests/web/page_test.sh: writes the settings store's values, or reads them, as the
// services' settings helpers do (SettingsStore on the page's local storage).
//   arguments: write NUMBER TEXT  |  read
#include "platform/SettingsStore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    const platform::SettingsStore store(platform::SettingsStore::defaultFile());
    const char* key = "Software\\Ostrilo";
    if (argc == 4 && std::strcmp(argv[1], "write") == 0)
    {
        const bool written =
            store.writeInt(key, "Volume", std::atoi(argv[2])) && store.writeString(key, "LastScene", argv[3]);
        std::printf("[%s]\n", written ? "written" : "not written");
        return written ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "read") == 0)
    {
        std::int32_t volume = 0;
        char scene[256];
        const bool haveVolume = store.readInt(key, "Volume", volume);
        const bool haveScene = store.readString(key, "LastScene", scene, sizeof scene);
        std::printf("[volume %s%d]\n", haveVolume ? "" : "none ", static_cast<int>(volume));
        // The text as bytes in hex, so that the page shows exactly what came back.
        std::printf("[scene %s", haveScene ? "" : "none");
        for (const char* c = haveScene ? scene : ""; *c; ++c)
            std::printf("%02x", static_cast<unsigned char>(*c));
        std::printf("]\n");
        return 0;
    }
    std::fprintf(stderr, "usage: write NUMBER TEXT | read\n");
    return 2;
}
