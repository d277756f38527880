#pragma once

#include "velklib/document/IZQVariable.h"

#include <IReferenceCounted.h>
#include <irrArray.h>

namespace velk
{

// The variable of the player's variable list and of the constant operands of variable actions.
// A new variable holds the integer 0. Only the field matching the kind is the value; the text field
// doubles as the buffer of getValueAsString, so it keeps the last text produced.
class CVelkVariable : public IZQVariable, public irr::IReferenceCounted
{
public:
    enum EKind
    {
        EK_TEXT = 0,
        EK_INTEGER = 1,
        EK_FLOAT = 2
    };

    CVelkVariable() = default;
    ~CVelkVariable() override = default;

    const char* getName() const override { return name.c_str(); }
    const irr::core::stringc& getNameString() const override { return name; }
    bool isString() const override { return kind == EK_TEXT; }
    void setValueFrom(IZQVariable* other) override;
    const char* getValueAsString() override;
    irr::s32 getValueAsInt() const override;
    irr::f32 getValueAsFloat() const override;
    void setValueAsString(const char* text) override;
    void setValueAsInt(irr::s32 value) override;
    void setValueAsFloat(irr::f32 value) override;
    void setName(const char* newName) override;

private:
    irr::core::stringc name;
    EKind kind = EK_INTEGER;
    irr::core::stringc textValue;
    irr::s32 intValue = 0;
    irr::f32 floatValue = 0.0f;
};

// The first variable of list whose name equals name with ASCII letters folded to lower case; when there
// is none and create is set, a new variable holding the integer 0, named as asked and appended.
// Null for a null name or a missing variable without create. The list holds the only reference to each
// of its variables; the owner releases them all with dropVariables.
IZQVariable* findOrCreateVariable(irr::core::array<IZQVariable*>& list, const char* name, bool create);

// Releases every variable of a list filled by findOrCreateVariable and empties the list.
void dropVariables(irr::core::array<IZQVariable*>& list);

} // namespace velk
