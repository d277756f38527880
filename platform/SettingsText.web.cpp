/*
 * Keeps the settings text in the browser's local storage, reached through JavaScript blocks
 * embedded in the C++ code. Each byte is stored as one character with a code from 0 to 255, so
 * reading and writing must convert in the same way. Reading takes two passes, one for the length
 * and one for the bytes, since the buffer is allocated on the C++ side. Exceptions are caught
 * inside each block and become a failure result.
 */
#include "platform/SettingsText.h"

#include <emscripten.h>

#include <vector>

namespace platform
{

std::string defaultSettingsName()
{
    // This is the tail of a storage item's name, not a path, and no folders are involved.
    return "settings";
}

bool readSettingsText(const std::string& name, std::size_t maxSize, std::string& content)
{
    content.clear();
    // The text's length first (-1: none, or not ours: a character above one byte), then its bytes.
    const int length = EM_ASM_INT(
        {
            try
            {
                var text = window.localStorage.getItem("ostrilo-player:" + UTF8ToString($0));
                if (text == null)
                    return -1;
                // A code above 255 would lose its upper bits when stored into a byte, so such a
                // text is refused as a whole.
                for (var i = 0; i < text.length; ++i)
                    if (text.charCodeAt(i) > 255)
                        return -1;
                return text.length;
            }
            catch (e)
            {
                return -1; // no local storage (a page opened as a file, a browser that refuses it)
            }
        },
        name.c_str());
    if (length < 0 || static_cast<std::size_t>(length) > maxSize)
        return false;
    // The extra element keeps the buffer non-empty when the stored text has length zero.
    std::vector<char> bytes(static_cast<std::size_t>(length) + 1);
    const int copied = EM_ASM_INT(
        {
            try
            {
                var text = window.localStorage.getItem("ostrilo-player:" + UTF8ToString($0));
                // Another page of the same site may have changed the item since the first pass. A
                // different length is refused, because the buffer was sized for the old one.
                if (text == null || text.length != $2)
                    return 0;
                for (var i = 0; i < text.length; ++i)
                    HEAPU8[$1 + i] = text.charCodeAt(i);
                return 1;
            }
            catch (e)
            {
                return 0;
            }
        },
        name.c_str(), bytes.data(), length);
    if (!copied)
        return false;
    content.assign(bytes.data(), static_cast<std::size_t>(length));
    return true;
}

bool writeSettingsText(const std::string& name, const std::string& content)
{
    // One setItem replaces the text whole.
    return EM_ASM_INT(
               {
                   try
                   {
                       var text = "";
                       // apply passes each byte as a separate argument, and engines limit how many
                       // a call may take, so the text is built in pieces of 0x8000 = 32768. For
                       // 70000 bytes these are 32768, 32768 and 4464.
                       for (var i = 0; i < $2; i += 0x8000)
                           text += String.fromCharCode.apply(
                               null, HEAPU8.subarray($1 + i, $1 + Math.min($2, i + 0x8000)));
                       // When the quota is exceeded setItem throws and the item keeps its former
                       // text.
                       window.localStorage.setItem("ostrilo-player:" + UTF8ToString($0), text);
                       return 1;
                   }
                   catch (e)
                   {
                       return 0; // no local storage, or full
                   }
               },
               name.c_str(), content.data(), static_cast<int>(content.size())) != 0;
}

} // namespace platform
