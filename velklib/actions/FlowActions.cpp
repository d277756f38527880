/*
 * Carries out the actions that steer a running program: conditional lists, variable changes,
 * behaviour restarts, scene and camera switches, and quitting. An action's settings travel two
 * ways, through `describe` for the stored record and through the attribute pair for the editing
 * tool, and `execute` then acts on them. Variables, scene switches and the active camera are
 * reached through `controlInterface()`, and without one those actions do nothing. The If and the
 * variable action share `operandOf` for their right-hand side. Reading an If can lead back into
 * its own `describe` through the nested list, and `readDepth` counts that recursion.
 */
#include "velklib/actions/FlowActions.h"

#include "velklib/actions/ActionSupport.h"
#include "velklib/actions/CZQActionHandler.h"
#include "velklib/behaviours/IVelkBehaviour.h"
#include "velklib/document/CVelkDocument.h"
#include "velklib/document/CVelkScene.h"
#include "velklib/document/CVelkVariable.h"
#include "velklib/services/IZQControlInterface.h"
#include "velklib/services/StrovServices.h"

#include <cmath>
#include <string>

using namespace irr;

namespace velk
{
namespace
{

// Each value has an entry here for the text form and one in the matching TEXTS table for the
// editing tool. The TEXTS tables follow the numeric order of the values: EC_BIGGER is 2 and its
// text stands at index 2. Both kinds of table end with a null entry, so a new value goes before
// it.
const CVelkArchive::SNamedValue COMPARISON_NAMES[] = {
    {CZQActionIf::EC_EQUAL, "equal"},
    {CZQActionIf::EC_NOT_EQUAL, "notEqual"},
    {CZQActionIf::EC_BIGGER, "bigger"},
    {CZQActionIf::EC_SMALLER, "smaller"},
    {0, nullptr},
};
const c8* const COMPARISON_TEXTS[] = {"Is equal to (=)", "Is not equal to (<>)", "Is bigger than (>)",
                                      "Is smaller than (<)", nullptr};

const CVelkArchive::SNamedValue VALUE_TYPE_NAMES[] = {
    {ZQVT_VALUE, "value"},
    {ZQVT_VARIABLE, "variable"},
    {0, nullptr},
};
const c8* const VALUE_TYPE_TEXTS[] = {"Value", "Variable", nullptr};

const CVelkArchive::SNamedValue OPERATION_NAMES[] = {
    {CZQActionSetOrChangeAVariable::EO_SET, "set"},
    {CZQActionSetOrChangeAVariable::EO_ADD, "add"},
    {CZQActionSetOrChangeAVariable::EO_SUBTRACT, "subtract"},
    {CZQActionSetOrChangeAVariable::EO_DIVIDE, "divide"},
    {CZQActionSetOrChangeAVariable::EO_DIVIDE_INTEGER, "divideInteger"},
    {CZQActionSetOrChangeAVariable::EO_MULTIPLY, "multiply"},
    {CZQActionSetOrChangeAVariable::EO_MULTIPLY_INTEGER, "multiplyInteger"},
    {0, nullptr},
};
const c8* const OPERATION_TEXTS[] = {"Set (=)",
                                     "Add (+)",
                                     "Substract (-)",
                                     "Divide (/)",
                                     "Divide integer ((int)/)",
                                     "Multiply (*)",
                                     "Multiply integer ((int)*)",
                                     nullptr};

// Float equality of the product.
constexpr f32 EQUALITY_TOLERANCE = 0.000001f;

// The operand of a variable action: another variable (never created here), or a constant held by
// `constant` as text. Null when the other variable does not exist.
IZQVariable* operandOf(IZQControlInterface* control, s32 valueType, const core::stringc& value,
                       CVelkVariable& constant)
{
    // A missing variable gives null here, on which both callers give up instead of working with a
    // made-up zero.
    if (valueType == ZQVT_VARIABLE)
        return control->getVariable(value.c_str(), false);
    // The result points at the caller's own object, so it is valid only as long as that local
    // lives.
    constant.setValueAsString(value.c_str());
    return &constant;
}

// A float truncated toward zero; beyond the integer range the nearest integer, NaN as 0.
s32 truncated(f32 value)
{
    // NaN compares false with everything, so it would slip past both range tests below and reach
    // the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    if (value <= -2147483648.0f)
        return -2147483647 - 1;
    // 2147483647 has no exact float; the nearest is 2147483648, so the limit is tested with >=.
    // The largest float below it, 2147483520, still converts.
    if (value >= 2147483648.0f)
        return 2147483647;
    return static_cast<s32>(value);
}

// How deep If records are being read inside If records at this moment (reading runs on one thread).
u32 readDepth = 0;

} // namespace

bool isCameraNode(const scene::ISceneNode* node)
{
    // The camera target action casts to ICameraSceneNode on the strength of this answer, so only
    // types that really are such nodes may be added.
    return node && (node->getType() == scene::ESNT_CAMERA || node->getType() == VNT_CAMERA);
}

// If

CZQActionIf::CZQActionIf(const CZQActionIf& other)
    : CZQActionBase(other), variableName(other.variableName), comparison(other.comparison),
      valueType(other.valueType), value(other.value)
{
    // The copy gets a list of its own, so editing one If leaves the other alone. The clone arrives
    // with its creating reference, which m_actions keeps; a grab here would leak the list.
    if (other.m_actions)
        m_actions = other.m_actions->clone();
}

CZQActionIf::~CZQActionIf()
{
    setActions(nullptr);
}

void CZQActionIf::setActions(IZQActionHandler* actions)
{
    // Grabbing before dropping matters when the same list is set again: with a single reference
    // left, the drop would destroy it first.
    if (actions)
        actions->grab();
    if (m_actions)
        m_actions->drop();
    m_actions = actions;
}

bool CZQActionIf::holds(IZQControlInterface* control) const
{
    if (!control || variableName.empty())
        return false;
    // Testing a variable creates it when it does not exist yet. This comes before the operand
    // lookup, so an If that compares a new variable with itself finds it on both sides.
    IZQVariable* tested = control->getVariable(variableName.c_str(), true);
    CVelkVariable constant;
    IZQVariable* other = operandOf(control, valueType, value, constant);
    // A missing operand fails every comparison, "not equal" included.
    if (!tested || !other)
        return false;
    switch (comparison)
    {
    case EC_EQUAL:
    case EC_NOT_EQUAL:
    {
        bool equal;
        // Text is compared only when both sides are strings; otherwise both are read as numbers.
        // Wrapping one side in a stringc makes == compare characters, not pointers.
        if (tested->isString() && other->isString())
            equal = core::stringc(tested->getValueAsString()) == other->getValueAsString();
        else
            equal = core::equals(tested->getValueAsFloat(), other->getValueAsFloat(), EQUALITY_TOLERANCE);
        return comparison == EC_EQUAL ? equal : !equal;
    }
    // The ordering tests use no tolerance, so they can overlap with equality: 1.0000005 against 1
    // is both equal and bigger.
    case EC_BIGGER:
        return tested->getValueAsFloat() > other->getValueAsFloat();
    case EC_SMALLER:
        return tested->getValueAsFloat() < other->getValueAsFloat();
    default:
        return false;
    }
}

void CZQActionIf::execute(scene::ISceneNode* node, scene::ISceneManager* smgr)
{
    // The condition is evaluated before the list is checked, so even an If without a list creates
    // its variable.
    if (!holds(controlInterface()) || !m_actions)
        return;
    // The list is kept alive by its run, even if an action replaces it here.
    m_actions->run(node, smgr);
}

void CZQActionIf::serializeAttributes(io::IAttributes* out, scene::ISceneManager*) const
{
    out->addString("VariableName", variableName.c_str());
    out->addEnum("If", enumerationText(COMPARISON_TEXTS, comparison), COMPARISON_TEXTS);
    out->addEnum("ValueType", enumerationText(VALUE_TYPE_TEXTS, valueType), VALUE_TYPE_TEXTS);
    out->addString("Value", value.c_str());
    out->addUserPointer("Action", m_actions);
}

void CZQActionIf::deserializeAttributes(io::IAttributes* in, scene::ISceneManager*)
{
    // An absent attribute leaves the current text as it is, so a partial set of properties can be
    // applied.
    if (in->existsAttribute("VariableName"))
        variableName = in->getAttributeAsString("VariableName");
    comparison = importEnumeration(in, "If", COMPARISON_TEXTS, comparison);
    valueType = importEnumeration(in, "ValueType", VALUE_TYPE_TEXTS, valueType);
    if (in->existsAttribute("Value"))
        value = in->getAttributeAsString("Value");
    // The type is checked first because the value is about to be used as an address.
    if (in->existsAttribute("Action") && in->getAttributeType("Action") == io::EAT_USER_POINTER)
    {
        // The pointer must have been stored as an IZQActionHandler*, as the export above does; a
        // void* made from another base class could hold a different address. A null pointer keeps
        // the present list, so this path cannot clear it.
        if (void* list = in->getAttributeAsUserPointer("Action"))
            setActions(static_cast<IZQActionHandler*>(list));
    }
}

void CZQActionIf::describe(CVelkArchive& ar)
{
    // The same calls read and write, so their order is the order of the fields in the record.
    ar.ioReserved("reserved");
    ar.io("variable", variableName);
    ar.ioNamedValue("comparison", comparison, COMPARISON_NAMES);
    ar.ioNamedValue("valueType", valueType, VALUE_TYPE_NAMES);
    ar.io("value", value);
    // The outermost If sees readDepth 0 and the one 31 levels further in sees 31; 31 + 1 reaches
    // the limit of 32, so that one gets its comparison but no list. Writing is not limited.
    if (ar.isReading() && readDepth + 1 >= ZQ_MAX_ACTION_LIST_DEPTH)
    {
        // Deeper nesting is damage or an attack on the stack; the If keeps no list.
        setActions(nullptr);
        ar.reportBadValue("actions",
                          "If actions nest at most " + std::to_string(ZQ_MAX_ACTION_LIST_DEPTH) + " deep");
        return;
    }
    IVelkActionList* list = m_actions;
    // The local pointer carries a reference of its own through the call, which may put another
    // list in its place; the drop at the end releases whichever list it then holds.
    if (list)
        list->grab();
    // Ifs inside the list see the raised count. Any return added between these two lines would
    // leave it too high for later reads.
    ++readDepth;
    describeActionListField(ar, "actions", list);
    --readDepth;
    // A list of another class casts to null and leaves the If without one. The If takes its own
    // reference here, before the local one is dropped.
    if (ar.isReading())
        setActions(dynamic_cast<IZQActionHandler*>(list));
    if (list)
        list->drop();
}

// Set or change a variable

void CZQActionSetOrChangeAVariable::execute(scene::ISceneNode*, scene::ISceneManager*)
{
    IZQControlInterface* control = controlInterface();
    if (!control || variableName.empty())
        return;
    IZQVariable* target = control->getVariable(variableName.c_str(), true);
    CVelkVariable constant;
    IZQVariable* operand = operandOf(control, valueType, value, constant);
    // The target may already have been created by now; without an operand it stays but is not
    // changed.
    if (!target || !operand)
        return;
    // Both numbers are read before anything is written, so a variable can be its own operand: 3
    // multiplied by itself gives 9.
    const f32 a = target->getValueAsFloat();
    const f32 b = operand->getValueAsFloat();
    switch (operation)
    {
    case EO_SET:
        // Setting passes the operand itself, not the float `b`, so it does not go through a number
        // as the other operations do.
        target->setValueFrom(operand);
        break;
    case EO_ADD:
        target->setValueAsFloat(a + b);
        break;
    case EO_SUBTRACT:
        target->setValueAsFloat(a - b);
        break;
    case EO_DIVIDE:
        // Division by zero gives 0 instead of infinity or NaN, which would spread into later
        // calculations.
        target->setValueAsFloat(b == 0 ? 0.0f : a / b);
        break;
    case EO_DIVIDE_INTEGER:
        // The quotient is truncated, not the operands: 7 / 2 gives 3 and -7 / 2 gives -3.
        target->setValueAsInt(b == 0 ? 0 : truncated(a / b));
        break;
    case EO_MULTIPLY:
        target->setValueAsFloat(a * b);
        break;
    case EO_MULTIPLY_INTEGER:
        // Again only the result is cut: 2.5 * 3 gives 7. A product of 100000 * 100000 ends at
        // 2147483647 instead of wrapping.
        target->setValueAsInt(truncated(a * b));
        break;
    default:
        break;
    }
}

void CZQActionSetOrChangeAVariable::serializeAttributes(io::IAttributes* out, scene::ISceneManager*) const
{
    out->addString("VariableName", variableName.c_str());
    out->addEnum("Operation", enumerationText(OPERATION_TEXTS, operation), OPERATION_TEXTS);
    out->addEnum("ValueType", enumerationText(VALUE_TYPE_TEXTS, valueType), VALUE_TYPE_TEXTS);
    out->addString("Value", value.c_str());
}

void CZQActionSetOrChangeAVariable::deserializeAttributes(io::IAttributes* in, scene::ISceneManager*)
{
    if (in->existsAttribute("VariableName"))
        variableName = in->getAttributeAsString("VariableName");
    operation = importEnumeration(in, "Operation", OPERATION_TEXTS, operation);
    valueType = importEnumeration(in, "ValueType", VALUE_TYPE_TEXTS, valueType);
    if (in->existsAttribute("Value"))
        value = in->getAttributeAsString("Value");
}

void CZQActionSetOrChangeAVariable::describe(CVelkArchive& ar)
{
    ar.ioReserved("reserved");
    ar.io("variable", variableName);
    ar.ioNamedValue("operation", operation, OPERATION_NAMES);
    ar.ioNamedValue("valueType", valueType, VALUE_TYPE_NAMES);
    ar.io("value", value);
}

// Restart behaviours

void CZQActionRestartBehaviors::execute(scene::ISceneNode* node, scene::ISceneManager* smgr)
{
    // The node is looked up on each run and no pointer is kept, so the action never holds on to a
    // removed node.
    restartBehaviours(target.resolve(node, smgr));
}

void CZQActionRestartBehaviors::serializeAttributes(io::IAttributes* out, scene::ISceneManager* smgr) const
{
    target.exportAttribute(out, "Change which SceneNode", smgr);
}

void CZQActionRestartBehaviors::deserializeAttributes(io::IAttributes* in, scene::ISceneManager* smgr)
{
    target.importAttribute(in, "Change which SceneNode", smgr);
}

void CZQActionRestartBehaviors::describe(CVelkArchive& ar)
{
    target.describe(ar);
    ar.ioReserved("reserved");
}

// Switch scene

void CZQActionSwitchToScene::execute(scene::ISceneNode* node, scene::ISceneManager* smgr)
{
    // The node serves only as a condition: a run without one does not switch.
    if (!node || !smgr)
        return;
    if (IZQControlInterface* control = controlInterface())
        control->switchToScene(sceneName.c_str());
}

void CZQActionSwitchToScene::serializeAttributes(io::IAttributes* out, scene::ISceneManager*) const
{
    strov::StrovServices* services = strov::getServices();
    CVelkDocument* document = services ? services->getDocument() : nullptr;
    // With no scenes to choose from, the name is offered as plain text so that it can still be
    // seen and edited.
    if (!document || document->getSceneCount() == 0)
    {
        out->addString("Scene", sceneName.c_str());
        return;
    }
    core::array<const c8*> literals;
    // Stays empty when no scene bears the stored name, so the tool then shows no choice.
    const c8* selected = "";
    for (u32 i = 0; i < document->getSceneCount(); ++i)
    {
        const CVelkScene* scene = document->getScene(static_cast<s32>(i));
        const c8* name = scene ? scene->getName().c_str() : "";
        literals.push_back(name);
        if (sceneName == name)
            selected = name;
    }
    // The enumeration has no separate count; this null ends it.
    literals.push_back(nullptr);
    out->addEnum("Scene", selected, literals.const_pointer());
}

void CZQActionSwitchToScene::deserializeAttributes(io::IAttributes* in, scene::ISceneManager*)
{
    // Works for both exported forms, since an enumeration attribute also yields its selected text
    // as a string.
    if (in->existsAttribute("Scene"))
        sceneName = in->getAttributeAsString("Scene");
}

void CZQActionSwitchToScene::describe(CVelkArchive& ar)
{
    ar.io("scene", sceneName);
    ar.ioReserved("reserved");
}

// Active camera

void CZQActionSetActiveCamera::execute(scene::ISceneNode* node, scene::ISceneManager* smgr)
{
    if (!node || !smgr || cameraId == -1)
        return;
    scene::ISceneNode* camera = smgr->getSceneNodeFromId(cameraId);
    // The id may belong to a node of any kind, or to none; both end here.
    if (!isCameraNode(camera))
        return;
    if (IZQControlInterface* control = controlInterface())
        control->setActiveCamera(camera);
}

void CZQActionSetActiveCamera::serializeAttributes(io::IAttributes* out, scene::ISceneManager* smgr) const
{
    // A temporary reference borrows the shared node property. The last argument leaves out the
    // current-node choice, because this action stores only an id.
    SNodeReference reference{cameraId, false};
    reference.exportAttribute(out, "New active Camera", smgr, false);
}

void CZQActionSetActiveCamera::deserializeAttributes(io::IAttributes* in, scene::ISceneManager* smgr)
{
    // Starting from the present id lets the import recognise the name of the camera already chosen
    // and keep it.
    SNodeReference reference{cameraId, false};
    reference.importAttribute(in, "New active Camera", smgr, false);
    cameraId = reference.id;
}

void CZQActionSetActiveCamera::describe(CVelkArchive& ar)
{
    ar.ioNodeReference("camera", cameraId);
    ar.ioReserved("reserved");
}

// Camera target

void CZQActionSetCameraTarget::execute(scene::ISceneNode* node, scene::ISceneManager* smgr)
{
    scene::ISceneNode* t = change.target.resolve(node, smgr);
    // Rejects null as well as other node types, and must stay ahead of the cast.
    if (!isCameraNode(t))
        return;
    scene::ICameraSceneNode* camera = static_cast<scene::ICameraSceneNode*>(t);
    // The move starts from the point the camera looks at now; its position is passed separately,
    // for goals given as an offset from the camera.
    const core::vector3df start = camera->getTarget();
    const core::vector3df goal = change.goal(start, camera->getPosition(), node, smgr);
    if (change.movesInTime())
        startTimedMove(camera, start, goal, static_cast<u32>(change.duration), true);
    else
        camera->setTarget(goal);
}

// Quit

void CZQActionQuitApplication::execute(scene::ISceneNode*, scene::ISceneManager*)
{
    // The device is null when none was supplied. Closing only asks the engine's main loop to end,
    // so the actions after this one in the list still run.
    if (m_device)
        m_device->closeDevice();
}

} // namespace velk
