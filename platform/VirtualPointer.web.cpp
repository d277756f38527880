// The SDL device that draws into the page keeps the pointer its cursor control is given, from the
// page's mouse events or from a capture's replay; what is kept here is the state a capture reports, as on
// Windows.
#include "platform/VirtualPointer.windows.cpp"
