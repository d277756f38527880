// What variable actions cost as the number of variables grows: a list of 10,000 "add" actions run once
// a frame, all on one variable (the baseline) and then each on a variable of its own (10,000
// variables), measured in turns in the same run. Prints the CPU time per frame of each and their
// ratio; a look-up that does not depend on the number of variables keeps the ratio near 1.
//
// usage: variable_bench [FRAMES]

#include "BenchSupport.h"
#include "velklib/actions/CZQActionHandler.h"
#include "velklib/actions/FlowActions.h"
#include "velklib/document/CVelkVariable.h"
#include "velklib/services/CStrovServices.h"
#include "velklib/services/IZQControlInterface.h"

#include <irrlicht.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace irr;

namespace
{
constexpr int ACTIONS = 10000;
constexpr int ROUNDS = 7;

// The player's side of what the actions call: its variables, nothing else.
class CVariablesOnly : public velk::IZQControlInterface
{
public:
    ~CVariablesOnly() override { velk::dropVariables(variables); }
    void switchToScene(const char*) override {}
    void setActiveCamera(scene::ISceneNode*) override {}
    velk::IZQVariable* getVariable(const char* name, bool create) override
    {
        return velk::findOrCreateVariable(variables, name, create);
    }

    velk::CVelkVariableList variables;
};

// ACTIONS actions adding 1, on one variable or on a variable each.
velk::CZQActionHandler* addingList(bool oneVariable)
{
    velk::CZQActionHandler* list = new velk::CZQActionHandler(nullptr, nullptr);
    for (int i = 0; i < ACTIONS; ++i)
    {
        auto* add = new velk::CZQActionSetOrChangeAVariable();
        // Names of one length, so that both lists hash and compare as many letters.
        char name[16];
        std::snprintf(name, sizeof name, "Counter%05d", oneVariable ? 0 : i);
        add->variableName = name;
        add->operation = velk::CZQActionSetOrChangeAVariable::EO_ADD;
        add->value = "1";
        list->addAction(add);
        add->drop();
    }
    return list;
}

double timeFrames(velk::CZQActionHandler* list, scene::ISceneManager* smgr, int frames)
{
    const double began = bench::cpuNow();
    for (int f = 0; f < frames; ++f)
        list->run(nullptr, smgr);
    return (bench::cpuNow() - began) / frames;
}
} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 20;
    IrrlichtDevice* device = bench::createNullDevice();
    if (!device || frames < 1)
        return 1;
    strov::CStrovServices* services = new strov::CStrovServices(device, nullptr);
    CVariablesOnly control;
    services->setControlInterface(&control);
    scene::ISceneManager* smgr = device->getSceneManager();

    velk::CZQActionHandler* one = addingList(true);
    velk::CZQActionHandler* many = addingList(false);
    // The first run creates the variables; the rounds time only finding and changing them.
    one->run(nullptr, smgr);
    many->run(nullptr, smgr);

    std::vector<double> oneTimes, manyTimes;
    for (int round = 0; round < ROUNDS; ++round)
    {
        oneTimes.push_back(timeFrames(one, smgr, frames));
        manyTimes.push_back(timeFrames(many, smgr, frames));
    }
    const double oneMedian = bench::median(oneTimes);
    const double manyMedian = bench::median(manyTimes);
    std::printf("%d add actions a frame, median of %d rounds of %d frames\n", ACTIONS, ROUNDS, frames);
    std::printf("  on 1 variable:       %8.3f ms a frame (baseline)\n", oneMedian * 1000.0);
    std::printf("  on %d variables: %8.3f ms a frame\n", ACTIONS, manyMedian * 1000.0);
    std::printf("  ratio %.2f (target: at most 1.5)\n", manyMedian / oneMedian);
    const bool checked = control.getVariable("counter00000", false)->getValueAsInt() > 0 &&
                         control.getVariable("COUNTER09999", false)->getValueAsInt() > 0;

    one->drop();
    many->drop();
    services->setControlInterface(nullptr);
    services->drop();
    device->drop();
    return checked ? 0 : 1;
}
