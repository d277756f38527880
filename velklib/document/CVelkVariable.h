#pragma once

#include "velklib/document/IZQVariable.h"

#include <IReferenceCounted.h>

#include <cstddef>
#include <string>
#include <vector>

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

// The player's variables in creation order, found by name in constant time. Names compare with ASCII
// letters folded to lower case (other bytes exactly, lengths must match). The list holds the only
// reference to each of its variables and releases them all when cleared or destroyed.
class CVelkVariableList
{
public:
    CVelkVariableList() = default;
    CVelkVariableList(const CVelkVariableList&) = delete;
    CVelkVariableList& operator=(const CVelkVariableList&) = delete;
    ~CVelkVariableList() { clear(); }

    // The variable whose name matches name; when there is none and create is set, a new variable
    // holding the integer 0, named as asked and appended. Null for a null name or a missing variable
    // without create.
    IZQVariable* findOrCreate(const char* name, bool create);

    irr::u32 size() const { return static_cast<irr::u32>(m_inOrder.size()); }
    IZQVariable* operator[](irr::u32 i) const { return m_inOrder[i]; }

    // Releases every variable and empties the list.
    void clear();

private:
    // A slot of the table by name: the name with ASCII letters folded to lower case, as it was when
    // the variable was created, and its hash. An empty slot has no variable.
    struct SSlot
    {
        std::size_t hash = 0;
        std::string folded;
        CVelkVariable* variable = nullptr;
    };
    // The slot that holds name, or the empty slot where it would go.
    SSlot& slotFor(const char* name, std::size_t length, std::size_t hash);
    void grow();

    std::vector<CVelkVariable*> m_inOrder;
    // Open addressing with linear probing; the size is a power of two, at most half of it used.
    std::vector<SSlot> m_slots;
};

// The first variable of list whose name equals name with ASCII letters folded to lower case; when there
// is none and create is set, a new variable holding the integer 0, named as asked and appended.
// Null for a null name or a missing variable without create.
inline IZQVariable* findOrCreateVariable(CVelkVariableList& list, const char* name, bool create)
{
    return list.findOrCreate(name, create);
}

// Releases every variable of a list filled by findOrCreateVariable and empties the list.
inline void dropVariables(CVelkVariableList& list)
{
    list.clear();
}

} // namespace velk
