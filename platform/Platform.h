#pragma once

#include <string>

namespace platform
{

// Absolute path of the running program (the published presentation reads itself); empty on failure.
std::string executablePath();

// A directory only the current user can enter, under $TMPDIR (or /tmp), for files such as font bitmaps.
// The usual place is "<tmp>/ostrilo-player-<uid>". It is used only when it is a real directory owned by
// this user with mode 0700; otherwise (a symlink, someone else's, wider permissions) a fresh unique
// directory is made with mkdtemp and used for the rest of the process. Empty on failure.
std::string privateTempDirectory();

// Opens (creating or truncating) a plain file of the private temp directory for writing.
// The name is a bare file name: empty names and names with a '/' or ".." are refused. The last
// path component is never followed if it is a link; a new file gets mode 0600. Returns the file
// descriptor (close-on-exec), or -1 on failure. When path is given it receives the full file name, for
// reading the file back through the engine.
int openPrivateTempFile(const std::string& name, std::string* path = nullptr);

} // namespace platform
