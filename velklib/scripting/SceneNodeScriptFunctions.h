#pragma once

#include "velklib/scripting/CSquirrelScriptEngine.h"

#include <string>

namespace velk
{

class CSquirrelScriptEngine;

// Registers the zqb scene-node functions, in their fixed order.
void registerSceneNodeScriptFunctions(CSquirrelScriptEngine& engine);

// The node behind a script's pointer when it is the root of `smgr` or lies below it; null otherwise.
// The pointer is only compared, never followed, until it is found in the tree: a node of another scene
// or one that was removed (and freed) is simply not there.
irr::scene::ISceneNode* findNodeInScene(irr::scene::ISceneManager* smgr, const void* pointer);

// One native call: the engine, the arguments, and readers that convert them the way the engine's
// attributes do. Arguments are read straight from the VM's stack when they already have the type asked
// for; any other conversion goes through the engine's call parameters, made on first need.
class CScriptCall
{
public:
    explicit CScriptCall(HSQUIRRELVM vm);
    ~CScriptCall();
    CScriptCall(const CScriptCall&) = delete;
    CScriptCall& operator=(const CScriptCall&) = delete;

    CSquirrelScriptEngine& engine() const { return *m_engine; }
    irr::u32 count() const { return m_count; }
    // The arguments as the engine's call parameters (getCallParameters); null without a device.
    irr::io::IAttributes* parameters() const;

    irr::s32 integer(irr::u32 index) const;
    irr::f32 number(irr::u32 index) const;
    bool flag(irr::u32 index) const;
    std::string text(irr::u32 index) const;
    void* pointer(irr::u32 index) const;
    // A node of the engine's current scene, or null.
    irr::scene::ISceneNode* node(irr::u32 index) const;

    // The value of an attribute the way scripts receive it; false (nothing pushed) when the index is
    // negative or the type has no script form.
    bool pushAttribute(irr::io::IAttributes* attributes, irr::s32 index) const;

private:
    // The stack slot of argument `index` when it holds a value of `type`; 0 otherwise.
    SQInteger slotOf(irr::u32 index, SQObjectType type) const;

    HSQUIRRELVM m_vm;
    CSquirrelScriptEngine* m_engine;
    // The stack slot of the first argument: the environment table in slot 1 is not one.
    SQInteger m_first = 1;
    irr::u32 m_count = 0;
    mutable irr::io::IAttributes* m_parameters = nullptr;
};

} // namespace velk
