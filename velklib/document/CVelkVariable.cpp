#include "velklib/document/CVelkVariable.h"

#include "platform/AsciiCase.h"

#include <fast_atof.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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

// A float outside the integer range has no truncated integer; the nearest one is the sound answer.
irr::s32 truncateToInt(irr::f32 value)
{
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<irr::f32>(INT_MIN))
        return INT_MIN;
    if (value >= static_cast<irr::f32>(INT_MAX))
        return INT_MAX;
    return static_cast<irr::s32>(value);
}

} // namespace

void CVelkVariable::setValueFrom(IZQVariable* other)
{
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
        if (fraction >= -wholeNumberTolerance && fraction <= wholeNumberTolerance)
            // Adding 0.0 turns the -0 of a small negative value into 0.
            std::snprintf(buffer, sizeof(buffer), "%.0f", std::trunc(value) + 0.0);
        else
            std::snprintf(buffer, sizeof(buffer), "%f", value);
        textValue = buffer;
    }
    return textValue.c_str();
}

irr::s32 CVelkVariable::getValueAsInt() const
{
    switch (kind)
    {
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

IZQVariable* findOrCreateVariable(irr::core::array<IZQVariable*>& list, const char* name, bool create)
{
    if (!name)
        return nullptr;
    for (irr::u32 i = 0; i < list.size(); ++i)
        if (platform::equalsIgnoringAsciiCase(list[i]->getNameString().c_str(),
                                              list[i]->getNameString().size(), name))
            return list[i];
    if (!create)
        return nullptr;
    // The list takes over the reference the new variable starts with.
    CVelkVariable* variable = new CVelkVariable();
    variable->setName(name);
    list.push_back(variable);
    return variable;
}

void dropVariables(irr::core::array<IZQVariable*>& list)
{
    for (irr::u32 i = 0; i < list.size(); ++i)
        static_cast<CVelkVariable*>(list[i])->drop();
    list.clear();
}

} // namespace velk
