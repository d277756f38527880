#include "player/CommandLine.linux.cpp"
