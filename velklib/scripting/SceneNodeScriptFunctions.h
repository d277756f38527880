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
// attributes do.
class CScriptCall
{
public:
    explicit CScriptCall(HSQUIRRELVM vm);
    ~CScriptCall();
    CScriptCall(const CScriptCall&) = delete;
    CScriptCall& operator=(const CScriptCall&) = delete;

    CSquirrelScriptEngine& engine() const { return *m_engine; }
    irr::u32 count() const { return m_parameters ? m_parameters->getAttributeCount() : 0; }
    irr::io::IAttributes* parameters() const { return m_parameters; }

    irr::s32 integer(irr::u32 index) const;
    irr::f32 number(irr::u32 index) const;
    bool flag(irr::u32 index) const;
    std::string text(irr::u32 index) const;
    // A node of the engine's current scene, or null.
    irr::scene::ISceneNode* node(irr::u32 index) const;

    // The value of an attribute the way scripts receive it; false (nothing pushed) when the index is
    // negative or the type has no script form.
    bool pushAttribute(irr::io::IAttributes* attributes, irr::s32 index) const;

private:
    CSquirrelScriptEngine* m_engine;
    irr::io::IAttributes* m_parameters;
};

} // namespace velk
