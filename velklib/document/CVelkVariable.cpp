/*
 * Implements a variable that holds text, an integer or a float and converts between them on
 * request, and the list that finds such variables by name. The list keeps two views of the same
 * objects: a vector in creation order, which owns the references, and a hash table of bare
 * pointers keyed by the folded name. A lookup hashes the name, probes the table and, if asked to,
 * creates what is missing in both views, so the two must change together.
 */
#include "velklib/document/CVelkVariable.h"

#include "platform/AsciiCase.h"
#include "velklib/engine/FiniteVectors.h"

#include <cstdint>
#include <fast_atof.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velk
{

namespace
{

// Values that differ from a whole number by no more than this read as that whole number.
const double wholeNumberTolerance = 0.000001;

irr::s32 clampToInt(long long value)
{
    if (value < INT_MIN)
        return INT_MIN;
    if (value > INT_MAX)
        return INT_MAX;
    return static_cast<irr::s32>(value);
}

} // namespace

void CVelkVariable::setValueFrom(IZQVariable* other)
{
    // A null pointer or another implementation of the interface leaves this variable unchanged.
    // The name is not copied.
    const CVelkVariable* source = dynamic_cast<CVelkVariable*>(other);
    if (!source)
        return;
    kind = source->kind;
    textValue = source->textValue;
    intValue = source->intValue;
    floatValue = source->floatValue;
}

const char* CVelkVariable::getValueAsString()
{
    // Room enough for the largest float, which prints as 39 digits and a sign.
    char buffer[64];
    if (kind == EK_INTEGER)
    {
        std::snprintf(buffer, sizeof(buffer), "%d", intValue);
        textValue = buffer;
    }
    else if (kind == EK_FLOAT)
    {
        const double value = floatValue;
        const double fraction = std::fmod(value, 1.0);
        // 3.0 gives "3" and 2.5 gives "2.500000". Infinity and NaN have a NaN fraction, fail both
        // comparisons and take the "%f" branch.
        if (fraction >= -wholeNumberTolerance && fraction <= wholeNumberTolerance)
            // Adding 0.0 turns the -0 of a small negative value into 0.
            std::snprintf(buffer, sizeof(buffer), "%.0f", std::trunc(value) + 0.0);
        else
            std::snprintf(buffer, sizeof(buffer), "%f", value);
        textValue = buffer;
    }
    // The pointer refers to this variable's own buffer, so it holds only until the text changes.
    // The kind stays as it was: a number remains a number after being read as text.
    return textValue.c_str();
}

irr::s32 CVelkVariable::getValueAsInt() const
{
    switch (kind)
    {
    // "12abc" gives 12, text without leading digits gives 0, and "99999999999" gives 2147483647.
    case EK_TEXT:
        // atoi's reading, but a number beyond the integer range gives the nearest integer.
        return clampToInt(std::strtoll(textValue.c_str(), nullptr, 10));
    case EK_INTEGER:
        return intValue;
    case EK_FLOAT:
        return truncateToInt(floatValue);
    }
    return 0;
}

irr::f32 CVelkVariable::getValueAsFloat() const
{
    switch (kind)
    {
    case EK_TEXT:
        return irr::core::fast_atof(textValue.c_str());
    case EK_INTEGER:
        // Integers beyond 2^24 may be rounded: 16777217 becomes 16777216.
        return static_cast<irr::f32>(intValue);
    case EK_FLOAT:
        return floatValue;
    }
    return 0.0f;
}

void CVelkVariable::setValueAsString(const char* text)
{
    kind = EK_TEXT;
    textValue = text ? text : "";
}

void CVelkVariable::setValueAsInt(irr::s32 value)
{
    kind = EK_INTEGER;
    intValue = value;
}

void CVelkVariable::setValueAsFloat(irr::f32 value)
{
    kind = EK_FLOAT;
    floatValue = value;
}

void CVelkVariable::setName(const char* newName)
{
    name = newName ? newName : "";
}

namespace
{

// FNV-1a (64-bit, on every system) over the name with ASCII letters folded to lower case.
std::size_t foldedHash(const char* name, std::size_t length)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < length; ++i)
    {
        hash ^= static_cast<unsigned char>(platform::asciiToLower(name[i]));
        hash *= 1099511628211ull;
    }
    // The table index uses only the low bits, so the high half is mixed into them.
    return static_cast<std::size_t>(hash ^ (hash >> 32));
}

bool equalsFolded(const std::string& folded, const char* name, std::size_t length)
{
    if (folded.size() != length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
    {
        if (folded[i] != platform::asciiToLower(name[i]))
            return false;
    }
    return true;
}

} // namespace

// Needs a table that is not empty and has a free slot, or the probing would never end; grow and
// the half-full limit see to that. The reference is invalid once the table grows.
CVelkVariableList::SSlot& CVelkVariableList::slotFor(const char* name, std::size_t length, std::size_t hash)
{
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask)
    {
        SSlot& slot = m_slots[i];
        if (!slot.variable || (slot.hash == hash && equalsFolded(slot.folded, name, length)))
            return slot;
    }
}

void CVelkVariableList::grow()
{
    std::vector<SSlot> old;
    old.swap(m_slots);
    m_slots.resize(old.empty() ? 16 : old.size() * 2);
    for (SSlot& slot : old)
    {
        if (!slot.variable)
            continue;
        // The stored hash is reused, and since the folded names are all different, each one ends
        // up in an empty slot.
        SSlot& moved = slotFor(slot.folded.data(), slot.folded.size(), slot.hash);
        moved = std::move(slot);
    }
}

IZQVariable* CVelkVariableList::findOrCreate(const char* name, bool create)
{
    if (!name)
        return nullptr;
    const std::size_t length = std::strlen(name);
    const std::size_t hash = foldedHash(name, length);
    if (!m_slots.empty())
    {
        SSlot& slot = slotFor(name, length, hash);
        if (slot.variable)
            return slot.variable;
    }
    if (!create)
        return nullptr;
    // Grows before the table would be more than half full: the first variable makes 16 slots, and
    // the ninth, as 18 exceeds 16, makes 32.
    if ((m_inOrder.size() + 1) * 2 > m_slots.size())
        grow();
    // The list takes over the reference the new variable starts with.
    CVelkVariable* variable = new CVelkVariable();
    variable->setName(name);
    m_inOrder.push_back(variable);
    // The slot is looked up again because growing may have moved everything.
    SSlot& slot = slotFor(name, length, hash);
    slot.hash = hash;
    slot.folded.assign(name, length);
    for (char& c : slot.folded)
        c = platform::asciiToLower(c);
    slot.variable = variable;
    return variable;
}

void CVelkVariableList::clear()
{
    for (CVelkVariable* variable : m_inOrder)
        variable->drop();
    m_inOrder.clear();
    // The slots point to the variables just released, so they must go too.
    m_slots.clear();
}

} // namespace velk
