#pragma once

#include "velklib/document/CVelkArchive.h"
#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkSerializer.h"

namespace velk
{

// What every stored object offers the document: its type payload, written and read. The payload is
// described once, in `describe`, which both directions run.
class IVelkSerializationSupport
{
public:
    virtual ~IVelkSerializationSupport() = default;

    // Writes the type payload (the content of the node payload chunk, without its header).
    virtual void serialize(CVelkSerializer& out) { describe(out); }
    // Reads the type payload from the current position up to the end of the payload chunk.
    virtual void deserialize(CVelkDeserializer& in) { describe(in); }

    // The payload's fields in stored order, for reading and writing alike.
    virtual void describe(CVelkArchive& ar) = 0;

    // Whether the node record carries the node's materials after the payload.
    virtual bool storesMaterials() const { return true; }
};

} // namespace velk
