#pragma once

#include "tools/common/CVelkJsonWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// The text that a streaming writer gives for what `describe` writes; the tests hold it against the
// formatted text of the whole object, which must be the same byte for byte.
inline std::string streamedText(const std::function<void(vlkdtools::CVelkJsonWriter&)>& describe)
{
    std::string text;
    vlkdtools::CVelkJsonWriter writer;
    writer.streamTo(
        [&](const char* piece, size_t size)
        {
            text.append(piece, size);
            return true;
        });
    describe(writer);
    EXPECT_TRUE(writer.finishStream());
    return text;
}
