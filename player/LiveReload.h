#pragma once

#include <irrTypes.h>

#include <cstdint>
#include <string>
#include <vector>

namespace player
{

// Tells when files change. A file is known by what stat says of it (device, inode, size, times) and,
// while its modification time is too recent for a later write in the same clock tick to show in it, by
// a digest of its bytes. A file that is missing is watched too: it changes when it appears.
class CFileWatch
{
public:
    // Watches exactly these files from now on, as they are now.
    void watch(const std::vector<std::string>& files);
    // The first watched file that changed since it was recorded (and records it anew), or empty.
    std::string findChange();
    // The modification time of the file findChange last named, in seconds of the system clock (0 for a
    // file that went away).
    double changeTime() const { return m_changeTime; }
    size_t size() const { return m_files.size(); }

private:
    struct SStamp
    {
        bool exists = false;
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modified = 0, changed = 0; // nanoseconds
        std::uint64_t digest = 0;
        bool hasDigest = false;
    };
    struct SWatched
    {
        std::string path;
        SStamp stamp;
    };
    static SStamp stampOf(const std::string& path);
    static bool recent(const SStamp& stamp);
    static bool digestOf(const std::string& path, std::uint64_t& digest);

    std::vector<SWatched> m_files;
    double m_changeTime = 0;
};

// What the player plays with --watch: a scene description, built in this process with the build code
// of vlkd-build (loaded as a module the first time), or a document file, read again as it changes.
class CLiveReload
{
public:
    explicit CLiveReload(const std::string& path);
    ~CLiveReload();

    CLiveReload(const CLiveReload&) = delete;
    CLiveReload& operator=(const CLiveReload&) = delete;

    const std::string& getPath() const { return m_path; }
    bool isDescription() const { return m_description; }

    // Builds the description (or reads the document) into `document` and watches the files it took.
    // False with `error` in the words of a build error ("FILE: JSON.PATH: message"); the files stay
    // watched, so that the next change tries again. Warnings go to `warnings`, one line each.
    bool produce(std::vector<irr::u8>& document, std::string& error, std::vector<std::string>& warnings);

    // Whether a watched file changed. Outside capture mode the files are looked at no more often than
    // every POLL_MILLISECONDS of real time; `now` looks at once (capture mode, at every frame).
    bool changed(bool now);
    // The system clock time of the change that changed() last reported, in seconds.
    double changeTime() const { return m_watch.changeTime(); }
    // The file of that change.
    const std::string& changedFile() const { return m_changedFile; }

    static constexpr irr::u32 POLL_MILLISECONDS = 50;

private:
    bool loadModule(std::string& error);

    std::string m_path;
    bool m_description;
    CFileWatch m_watch;
    std::string m_changedFile;
    double m_lastPoll = 0;
    void* m_module = nullptr;
    void* m_build = nullptr;
};

// Seconds of the system clock (the clock of file times).
double systemClockSeconds();

} // namespace player
