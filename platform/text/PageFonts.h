#pragma once

#include <string>
#include <vector>

namespace platform
{

// The fonts a published page may carry: those a Debian desktop draws the usual faces with (the
// Liberation families, metric twins of Arial, Times New Roman and Courier New, and DejaVu Sans, the
// default face), picked by a face's name as fontconfig's aliases pick them. The web player's font lookup
// and vlkd-publish --web, which carries only the files a document can pick, share this choice.

struct SPageFont
{
    std::string file;     // the file's name, e.g. "LiberationSans-Bold.ttf"
    std::string fallback; // the family's upright regular face, drawn when `file` is not there
    std::string family;   // the family the name picked
};

SPageFont pageFontOf(const std::string& face, bool bold, bool italic);

// Every file a page may carry, each once.
std::vector<std::string> allPageFontFiles();

} // namespace platform
