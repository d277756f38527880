#pragma once

#include <irrString.h>
#include <irrTypes.h>

namespace velk
{

// A named presentation variable holding a text, an integer or a float, converted on demand.
// The player owns every variable it hands out; holders of this interface use it but never release it,
// which is why the destructor is not public.
class IZQVariable
{
protected:
    virtual ~IZQVariable() = default;

public:
    virtual const char* getName() const = 0;

    // The name as a string object, for comparisons without regard to letter case.
    virtual const irr::core::stringc& getNameString() const = 0;

    virtual bool isString() const = 0;

    // Takes over the other variable's value and kind, keeping this name; null does nothing.
    virtual void setValueFrom(IZQVariable* other) = 0;

    // The value as text. The pointer stays valid until the variable is changed or asked again.
    virtual const char* getValueAsString() = 0;

    virtual irr::s32 getValueAsInt() const = 0;
    virtual irr::f32 getValueAsFloat() const = 0;

    // Makes the variable a text; null is stored as the empty text.
    virtual void setValueAsString(const char* text) = 0;
    virtual void setValueAsInt(irr::s32 value) = 0;
    virtual void setValueAsFloat(irr::f32 value) = 0;

    // Null is stored as the empty name.
    virtual void setName(const char* name) = 0;
};

} // namespace velk
