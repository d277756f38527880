#pragma once

#include <cstdio>
#include <string>

namespace platform
{

// Absolute path of the running program (the published presentation reads itself); empty on failure.
std::string executablePath();

// A directory only the current user can enter, for files such as font bitmaps. Empty on failure.
// Linux: under $TMPDIR (or /tmp), usually "<tmp>/ostrilo-player-<uid>". It is used only when it is a real
// directory owned by this user with mode 0700; otherwise (a symlink, someone else's, wider permissions)
// a fresh unique directory is made with mkdtemp and used for the rest of the process.
// Windows: "ostrilo-player" in the user's temporary folder (GetTempPathW, which only that user may
// enter), used only when it is a real folder and not a link or junction; otherwise a fresh uniquely
// named one beside it.
std::string privateTempDirectory();

// Opens (creating or truncating) a plain file of the private temp directory for writing.
// The name is a bare file name: empty names and names with a '/' (or a '\\' or ':' on Windows) or ".."
// are refused. The last path component is never followed if it is a link; a new file gets mode 0600
// on Linux. Returns the file descriptor (close-on-exec on Linux, binary on Windows), or -1 on failure.
// When path is given it receives the full file name, for reading the file back through the engine.
int openPrivateTempFile(const std::string& name, std::string* path = nullptr);

// What a path names.
enum class EPathKind
{
    MISSING,
    DIRECTORY,
    OTHER
};
// MISSING also when the path cannot be examined; reason then receives why.
EPathKind pathKind(const std::string& path, std::string* reason = nullptr);

// Makes one directory; false with the reason when that fails.
bool makeDirectory(const std::string& path, std::string& reason);

// Opens a file as std::fopen does, with a UTF-8 path (UTF-16 at the Windows boundary); files are
// always opened in binary mode.
std::FILE* openFile(const std::string& path, const char* mode);

// Renames a file (UTF-8 names) over another one in one step, replacing it when it exists; false when
// that fails.
bool renameReplacing(const std::string& from, const std::string& to);

// Deletes a file of a UTF-8 name; false when that fails.
bool removeFile(const std::string& path);

// Why no window could be opened, in the window system's own terms (Linux: the X display and DISPLAY;
// Windows: the desktop), after the video drivers named in `triedDrivers` all failed.
std::string noWindowReason(const std::string& triedDrivers);

// The reason of the last failed system call of this thread, as the system words it.
std::string lastErrorText();

// The value of an environment variable, which is then removed from the environment; empty when unset.
std::string takeEnvironmentVariable(const char* name);

} // namespace platform
